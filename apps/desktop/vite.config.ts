import { resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";
import { pageLicenses } from "./build-tools/page-licenses.ts";
import { isReactFacade, reactFacades } from "./build-tools/react-facades.ts";

const here = fileURLToPath(new URL(".", import.meta.url));

/** The five pages, named by their window labels. */
export const pages = ["cage", "tray", "indicator", "blade-details", "update"] as const;

const inSource = (id: string, path: string) => id.startsWith(resolve(here, "src", path));
const inPackage = (id: string, name: string) => id.includes(`${sep}node_modules${sep}${name}${sep}`);

/**
 * Shared chunks. The library chunk `jsx-runtime` takes React with its
 * facades, the native page interface, the class-name merger, the variant helper
 * (`cva`, of more than one component), the theme, the base style sheet and the
 * card style shared by the cage and the blade-details card;
 * every shared component and hook module is a chunk of its own name. The
 * bundler's runtime helpers join the library chunk because it is the only chunk
 * that calls them (see build-tools/react-facades.ts).
 */
const sharedChunks: { name: string; test: (id: string) => boolean; priority: number }[] = [
  {
    name: "jsx-runtime",
    priority: 30,
    test: (id) =>
      isReactFacade(id) ||
      (id.includes(`${sep}node_modules${sep}`) && !inPackage(id, "@base-ui") && !inPackage(id, "@floating-ui")) ||
      inSource(id, "lib") ||
      inSource(id, "styles"),
  },
  {
    name: "button",
    priority: 20,
    test: (id) =>
      inPackage(id, "@base-ui") ||
      inPackage(id, "@floating-ui") ||
      inSource(id, "components/button"),
  },
  { name: "StateLabel", priority: 10, test: (id) => inSource(id, "components/state-label") },
  { name: "StateLight", priority: 10, test: (id) => inSource(id, "components/state-light") },
  { name: "WorkingDirectory", priority: 10, test: (id) => inSource(id, "components/working-directory") },
  { name: "use-sessions", priority: 10, test: (id) => inSource(id, "hooks/use-sessions") },
  { name: "use-steady-sessions", priority: 10, test: (id) => inSource(id, "hooks/use-steady-sessions") },
  { name: "use-update-offer", priority: 10, test: (id) => inSource(id, "hooks/use-update-offer") },
];

const assetTag = /[ \t]*<(?:script type="module"[^>]*><\/script>|link rel="(?:modulepreload|stylesheet)"[^>]*>)\n?/g;

/**
 * Puts the head of every built page in one order: the entry module, the
 * preloaded shared modules, then the style sheets with the base sheet first,
 * the shared components' next and the page's own last.
 */
function pageDocumentOrder(): Plugin {
  return {
    name: "bladecage-page-document-order",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        const page = context.filename.split(sep).pop()!.replace(/\.html$/, "");
        const tags = html.match(assetTag)?.map((tag) => tag.trim()) ?? [];
        const href = (tag: string) => /(?:href|src)="([^"]+)"/.exec(tag)?.[1] ?? "";
        const module = (name: string) => href(name).split("/").pop()!;
        const scripts = tags.filter((tag) => tag.startsWith("<script"));
        const preloads = tags.filter((tag) => tag.includes('rel="modulepreload"'));
        const sheets = tags.filter((tag) => tag.includes('rel="stylesheet"'));
        const rank = (tag: string) =>
          module(tag).startsWith("jsx-runtime-") ? 0 : module(tag).startsWith(`${page}-`) ? 2 : 1;
        const ordered = [
          ...scripts,
          ...preloads.sort((a, b) => (module(b).startsWith("jsx-runtime-") ? 1 : 0) - (module(a).startsWith("jsx-runtime-") ? 1 : 0)),
          ...sheets.sort((a, b) => rank(a) - rank(b)),
        ];
        const stripped = html.replace(assetTag, "");
        return stripped.replace(/(<\/title>\n)/, `$1${ordered.map((tag) => `    ${tag}\n`).join("")}`);
      },
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [
    reactFacades(),
    react(),
    tailwindcss(),
    pageDocumentOrder(),
    pageLicenses({
      root: here,
      output: resolve(here, "dist-licenses", "page-libraries.txt"),
      // Tailwind inlines these into the base style sheet (src/styles/base.css).
      cssPackages: ["tailwindcss", "tw-animate-css"],
    }),
  ],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: Object.fromEntries(pages.map((page) => [page, resolve(here, "windows", `${page}.html`)])),
      output: {
        codeSplitting: { groups: sharedChunks },
      },
    },
  },
});
