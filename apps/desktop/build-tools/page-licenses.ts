// Writes dist-licenses/page-libraries.txt: the licences of the npm packages
// whose code, styles or fonts end up in the built pages.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { dirname, join, sep } from "node:path";
import type { Plugin } from "vite";

interface PackageNotice {
  name: string;
  version: string;
  license: string;
  text: string;
}

const marker = `${sep}node_modules${sep}`;

/** The folder of the package that holds `file`, or undefined for a file outside node_modules. */
export function packageFolder(file: string): string | undefined {
  const clean = file.replace(/^\0/, "").split("?")[0];
  const at = clean.lastIndexOf(marker);
  if (at < 0) return undefined;
  const rest = clean.slice(at + marker.length).split(sep);
  const parts = rest[0].startsWith("@") ? 2 : 1;
  if (rest.length <= parts) return undefined;
  return clean.slice(0, at + marker.length) + rest.slice(0, parts).join(sep);
}

function readNotice(folder: string): PackageNotice {
  const manifest = JSON.parse(readFileSync(join(folder, "package.json"), "utf8"));
  const license =
    typeof manifest.license === "string" ? manifest.license : (manifest.license?.type ?? "see the licence text");
  const file = readdirSync(folder)
    .filter((entry) => /^licen[cs]e/i.test(entry))
    .sort()[0];
  const text = file
    ? readFileSync(join(folder, file), "utf8").trim()
    : `The package ships no licence file; its manifest names the licence ${license}.`;
  return { name: manifest.name, version: manifest.version, license, text };
}

export function formatNotices(notices: PackageNotice[]): string {
  const rule = "=".repeat(72);
  const blocks = [...notices]
    .sort((a, b) => a.name.localeCompare(b.name))
    .map((n) => `${rule}\n${n.name} ${n.version}\nLicence: ${n.license}\n${"-".repeat(72)}\n${n.text}\n`);
  return `Libraries in the BladeCage pages and their licences\n\n${blocks.join("\n")}`;
}

/**
 * @param cssPackages packages whose style sheets are pulled into the base
 *   style sheet by the CSS tool chain itself and so never show as modules.
 */
export function pageLicenses(options: { root: string; output: string; cssPackages: string[] }): Plugin {
  return {
    name: "bladecage-page-licenses",
    apply: "build",
    generateBundle(_output, bundle) {
      const folders = new Set<string>();
      for (const item of Object.values(bundle)) {
        const files = item.type === "chunk" ? item.moduleIds : (item.originalFileNames ?? []);
        for (const file of files) {
          const folder = packageFolder(file.startsWith("/") || file.startsWith("\0") ? file : join(options.root, file));
          if (folder) folders.add(folder);
        }
      }
      for (const name of options.cssPackages) folders.add(join(options.root, "node_modules", name));
      const notices = [...folders].filter((f) => existsSync(join(f, "package.json"))).map(readNotice);
      mkdirSync(dirname(options.output), { recursive: true });
      writeFileSync(options.output, formatNotices(notices));
    },
  };
}
