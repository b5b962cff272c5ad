// Runs the Vitest suite and prints "N passed, M failed" as its last line (with ", K skipped"
// when tests were skipped); writes reports/unit.json with the same counts.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const reports = join(root, "reports");
const raw = join(reports, "vitest-results.json");
mkdirSync(reports, { recursive: true });
rmSync(raw, { force: true });

const vitest = join(root, "node_modules", "vitest", "vitest.mjs");
const run = spawnSync(
  process.execPath,
  [vitest, "run", "--reporter=default", "--reporter=json", `--outputFile.json=${raw}`, ...process.argv.slice(2)],
  { cwd: root, stdio: "inherit" },
);

let passed = 0;
let failed = 0;
let skipped = 0;
if (existsSync(raw)) {
  const results = JSON.parse(readFileSync(raw, "utf8"));
  passed = results.numPassedTests ?? 0;
  failed = results.numFailedTests ?? 0;
  skipped = (results.numPendingTests ?? 0) + (results.numTodoTests ?? 0);
  // A test file that fails to load has no failed test of its own.
  const brokenFiles = (results.testResults ?? []).filter((f) => f.status === "failed" && f.assertionResults.length === 0);
  failed += brokenFiles.length;
}
if (run.status !== 0 && failed === 0) failed = 1;

writeFileSync(join(reports, "unit.json"), JSON.stringify({ passed, failed, skipped }) + "\n");
console.log(`${passed} passed, ${failed} failed` + (skipped > 0 ? `, ${skipped} skipped` : ""));
process.exit(failed > 0 || run.status !== 0 ? 1 : 0);
