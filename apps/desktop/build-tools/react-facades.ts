// ES-module facades of React for the page build.
//
// React and React DOM ship as CommonJS. A chunk that imports a CommonJS module
// from another chunk calls the bundler's interop helpers itself, and helpers
// that several chunks call are put into a runtime chunk of their own, which
// every page then has to load. With the page modules and the ES-module
// packages importing React through these facades instead, and the facades in
// the library chunk next to React, only the library chunk calls the helpers,
// so the bundler keeps them inside it.
import type { Plugin } from "vite";

/** The CommonJS packages that are reached through a facade. */
const commonJsPackages = ["react", "react-dom"];
/** Packages that require() React themselves and keep their own imports. */
const commonJsFolders = /[\\/]node_modules[\\/](?:react|react-dom|scheduler)[\\/]/;

const facadePrefix = "\0react-facade:";

/** Whether a module id names a facade (for the chunk groups). */
export const isReactFacade = (id: string) => id.startsWith(facadePrefix);

const reachedThroughFacade = (source: string) =>
  commonJsPackages.some((name) => source === name || source.startsWith(`${name}/`));

export function reactFacades(): Plugin {
  return {
    name: "bladecage-react-facades",
    apply: "build",
    enforce: "pre",
    resolveId(source, importer) {
      if (!reachedThroughFacade(source) || importer === undefined) return null;
      if (isReactFacade(importer) || commonJsFolders.test(importer)) return null;
      return facadePrefix + source;
    },
    load(id) {
      if (!isReactFacade(id)) return null;
      const source = JSON.stringify(id.slice(facadePrefix.length));
      return `export * from ${source};\nexport { default } from ${source};\n`;
    },
  };
}
