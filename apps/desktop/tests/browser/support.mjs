// Support for the browser tests: build freshness, a static server over dist/,
// Debian's Chromium through playwright-core, a page opened in its window's size
// with the fake native side and waited for, and the fixtures the tests share.
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";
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

/**
 * Debian's Chromium. Headless, playwright hides the scrollbars; with `scrollbars` they are
 * drawn (classic, 15px), as a test of what a scrollbar covers needs.
 */
export async function launchChromium({ scrollbars = false } = {}) {
  const userDataDir = mkdtempSync(join(tmpdir(), "bladecage-chromium-"));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumFlags,
    ignoreDefaultArgs: scrollbars ? ["--hide-scrollbars"] : [],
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

/** Each page's main element id and its window's size. */
export const windows = {
  cage: { id: "Cage", viewport: { width: 1216, height: 264 } },
  tray: { id: "Tray", viewport: { width: 330, height: 314 } },
  indicator: { id: "Indicator", viewport: { width: 28, height: 120 } },
  "blade-details": { id: "BladeDetails", viewport: { width: 172, height: 172 } },
  update: { id: "Update", viewport: { width: 480, height: 420 } },
};

export const snapshot = (version, sessions) => ({ version, sessions });

/** "#RRGGBB" as the rgb() text of a computed style. */
export const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;

/** The theme's window colours of both schemes, as computed styles give them. */
export const windowColours = {
  light: { background: rgb("#F9F9FB"), text: rgb("#1B1D22"), secondary: rgb("#5A5F6A"), border: "rgba(0, 0, 0, 0.1)" },
  dark: { background: rgb("#131418"), text: rgb("#ECEEF2"), secondary: rgb("#A2A8B4"), border: "rgba(255, 255, 255, 0.13)" },
};

/**
 * Decodes a PNG screenshot (8 bits a channel, RGB or RGBA, not interlaced: what Chromium
 * writes) into { width, height, pixel(x, y) }, where pixel answers "#RRGGBB".
 */
export function decodePng(png) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const compressed = [];
  for (let offset = 8; offset < png.length; ) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("latin1", offset + 4, offset + 8);
    const data = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      [width, height] = [data.readUInt32BE(0), data.readUInt32BE(4)];
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0) throw new Error("an unexpected PNG format");
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") compressed.push(data);
    else if (type === "IEND") break;
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(compressed));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i += 1) {
      const left = i >= channels ? pixels[y * stride + i - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? pixels[(y - 1) * stride + i - channels] : 0;
      const p = left + up - upLeft;
      const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
      const paeth = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      pixels[y * stride + i] = (line[i] + predicted) & 0xff;
    }
  }
  const hex = (value) => value.toString(16).padStart(2, "0").toUpperCase();
  return {
    width,
    height,
    pixel: (x, y) => `#${[0, 1, 2].map((k) => hex(pixels[(y * width + x) * channels + k])).join("")}`,
  };
}

/** Sends an event from the fake native side. */
export const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);

/** Names the session of the blade-details card, once the page listens, and waits for its card. */
export async function showBladeDetails(page, identifier) {
  await page.waitForFunction(() => window.__fake.listenerCount("blade-details-session") === 1);
  await page.evaluate((id) => window.__fake.emit("blade-details-session", id), identifier);
  await page.waitForSelector("main#BladeDetails article");
}

/**
 * Opens a page in its window's size with the fake native side installed before
 * any page script, and waits until it is ready: until `ready` (a function run
 * in the page with `readyArg`) holds, or else until its main heading is there.
 * Answers the page and the console errors and failed requests seen so far.
 */
export async function openPage(
  context,
  origin,
  {
    page: name = "cage",
    label = name,
    answers = {},
    viewport = windows[name].viewport,
    colorScheme = "dark",
    reducedMotion = "no-preference",
    beforeLoad,
    ready,
    readyArg,
  } = {},
) {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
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
  if (ready) await page.waitForFunction(ready, readyArg);
  else await page.waitForSelector(`main#${windows[name].id} > h1`);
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
