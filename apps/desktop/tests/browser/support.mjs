// Support for the browser tests: build freshness, a static server over dist/,
// Debian's Chromium through playwright-core, and the fake native side.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { createFakeWebview } from "../support/fake-webview.js";

export const root = resolve(fileURLToPath(new URL("../..", import.meta.url)));
export const dist = join(root, "dist");

const chromiumFlags = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function newestMtime(path) {
  if (!existsSync(path)) return 0;
  const stat = statSync(path);
  if (!stat.isDirectory()) return stat.mtimeMs;
  return Math.max(0, ...readdirSync(path).map((entry) => newestMtime(join(path, entry))));
}

function oldestMtime(path) {
  const stat = statSync(path);
  if (!stat.isDirectory()) return stat.mtimeMs;
  return Math.min(Infinity, ...readdirSync(path).map((entry) => oldestMtime(join(path, entry))));
}

/** Builds the pages when dist/ is missing or older than any of its sources. */
export function ensureBuilt() {
  const sources = ["src", "windows", "build-tools", "vite.config.ts", "package.json", "package-lock.json"];
  const newestSource = Math.max(...sources.map((s) => newestMtime(join(root, s))));
  const fresh = existsSync(join(dist, "windows", "cage.html")) && oldestMtime(dist) >= newestSource;
  if (fresh) return;
  console.log("building the pages first");
  const vite = join(root, "node_modules", "vite", "bin", "vite.js");
  const build = spawnSync(process.execPath, [vite, "build", "--logLevel", "warn"], { cwd: root, stdio: "inherit" });
  if (build.status !== 0) throw new Error("the page build failed");
}

const mimeTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
};

/** Serves dist/ on 127.0.0.1 at a free port; answers { origin, close }. */
export async function serveDist() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    const file = normalize(join(dist, path));
    const type = mimeTypes[extname(file)];
    if (!file.startsWith(dist + sep) || !type || !existsSync(file) || statSync(file).isDirectory()) {
      response.writeHead(404, { "content-type": "text/plain" }).end("not found");
      return;
    }
    response.writeHead(200, { "content-type": type, "cache-control": "no-store" }).end(readFileSync(file));
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((done) => server.close(done)),
  };
}

export async function launchChromium() {
  const userDataDir = mkdtempSync(join(tmpdir(), "bladecage-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumFlags,
    viewport: { width: 1216, height: 264 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * Opens a page with the fake native side installed before any page script.
 * Answers the page and the console errors and failed requests seen so far.
 */
export async function openPage(context, origin, { page: name = "cage", label = name, answers = {}, viewport, colorScheme = "dark", reducedMotion = "no-preference", beforeLoad } = {}) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.emulateMedia({ colorScheme, reducedMotion });
  const problems = [];
  // Chromium asks every origin for a favicon; the application's web views do not.
  const favicon = (url) => new URL(url).pathname === "/favicon.ico";
  page.on("console", (message) => {
    if (message.type() === "error" && !favicon(message.location().url || "http://x/")) {
      problems.push(`console: ${message.text()}`);
    }
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
  page.on("response", (response) => {
    if (response.status() >= 400 && !favicon(response.url())) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  const options = JSON.stringify({ label, answers });
  await page.addInitScript({
    content: `window.__fake = (${createFakeWebview.toString()})(${options}); window.__WEBVIEW__ = window.__fake.webview;`,
  });
  if (beforeLoad) await beforeLoad(page);
  await page.goto(`${origin}/windows/${name}.html`);
  return { page, problems };
}

/** A minimal test runner that ends with the "N passed, M failed" line. */
export function createRunner() {
  const tests = [];
  return {
    test(name, body) {
      tests.push({ name, body });
    },
    async run(setup) {
      let passed = 0;
      let failed = 0;
      for (const { name, body } of tests) {
        try {
          await body(setup);
          passed += 1;
          console.log(`  ok    ${name}`);
        } catch (error) {
          failed += 1;
          console.log(`  FAIL  ${name}\n        ${String(error?.stack ?? error).split("\n").join("\n        ")}`);
        }
      }
      return { passed, failed };
    },
  };
}
