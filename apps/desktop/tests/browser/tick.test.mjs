// The once-a-second refresh of the built cage page in Chromium: a tick that
// changes no text leaves the document alone (no style or layout work), and the
// durations still move when their text does.
import assert from "node:assert/strict";
import { createRunner, openPage } from "./support.mjs";

const runner = createRunner();
const test = runner.test;

const start = Date.UTC(2026, 0, 5, 9, 0, 0);
const hour = 3_600_000;

test("cage: ticks that change no text cost no style or layout work; a new minute still shows", async ({ context, origin }) => {
  const sessions = [
    { identifier: "a", state: "attention", stateChangedAt: start - 2 * hour - 20_000 },
    { identifier: "b", state: "working", stateChangedAt: start - 3 * hour - 25_000 },
  ].map((s, i) => ({ agent: "claude-code", workingDirectory: `/home/dev/${s.identifier}`, name: `task ${i}`, startedAt: i, ...s }));
  const { page, problems } = await openPage(context, origin, {
    page: "cage",
    answers: { read_sessions: { version: 1, sessions }, focus_session: null },
    beforeLoad: (p) => p.clock.install({ time: start }),
    ready: () => document.querySelectorAll("main#Cage article[data-session]").length === 2,
  });
  const durations = () => page.evaluate(() => Array.from(document.querySelectorAll("main#Cage strong"), (e) => e.textContent));
  assert.deepEqual(await durations(), ["2h 00m", "3h 00m"]);

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  // Reading a layout property lays out only what is out of date.
  const work = async () => {
    await page.evaluate(() => document.body.offsetHeight);
    const { metrics } = await cdp.send("Performance.getMetrics");
    const of = (name) => metrics.find((m) => m.name === name).value;
    return { layouts: of("LayoutCount"), styles: of("RecalcStyleCount") };
  };
  await page.clock.runFor(1_000);
  const before = await work();
  for (let tick = 0; tick < 10; tick += 1) await page.clock.runFor(1_000);
  assert.deepEqual(await work(), before);
  assert.deepEqual(await durations(), ["2h 00m", "3h 00m"]);

  await page.clock.runFor(30_000);
  assert.deepEqual(await durations(), ["2h 01m", "3h 01m"]);
  const after = await work();
  assert.ok(after.layouts > before.layouts, JSON.stringify({ before, after }));
  assert.deepEqual(problems, []);
  // The clock belongs to the whole browser context: hand the next pages the real time.
  await page.clock.setSystemTime(Date.now());
  await page.clock.resume();
  await page.close();
});

export default runner;
