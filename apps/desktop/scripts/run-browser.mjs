// Builds the pages when needed, serves dist/ on 127.0.0.1, runs the browser
// tests in Debian's Chromium, prints "N passed, M failed" as its last line and
// writes reports/browser.json with the same counts.
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ensureBuilt, launchChromium, root, serveDist } from "../tests/browser/support.mjs";

const reports = join(root, "reports");
mkdirSync(reports, { recursive: true });

let passed = 0;
let failed = 0;
let server;
let browser;
try {
  ensureBuilt();
  server = await serveDist();
  browser = await launchChromium();
  // Every tests/browser/*.test.mjs, in name order, against one browser and one server.
  const files = readdirSync(join(root, "tests", "browser")).filter((f) => f.endsWith(".test.mjs")).sort();
  for (const file of files) {
    const { default: runner } = await import(`../tests/browser/${file}`);
    const counts = await runner.run({ context: browser.context, origin: server.origin });
    passed += counts.passed;
    failed += counts.failed;
  }
} catch (error) {
  console.log(`the browser tests could not run: ${error?.stack ?? error}`);
  failed += 1;
} finally {
  await browser?.close().catch(() => {});
  await server?.close().catch(() => {});
}

writeFileSync(join(reports, "browser.json"), JSON.stringify({ passed, failed }) + "\n");
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
