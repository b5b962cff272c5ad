// The once-a-second refresh of the built pages in Chromium: on the cage a tick
// that changes no text leaves the document alone (no style or layout work), and
// the durations still move when their text does; the indicator, which shows no
// duration, runs none of its script as time passes.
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
  });
  await page.waitForFunction(() => document.querySelectorAll("main#Cage article[data-session]").length === 2);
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

test("indicator: time passing runs none of the page's script, also while a duration moves every second", async ({ context, origin }) => {
  const sessions = [
    { identifier: "a", state: "working", stateChangedAt: start - 5_000 },
    { identifier: "b", state: "attention", stateChangedAt: start - 2 * hour },
  ].map((s, i) => ({ agent: "claude-code", workingDirectory: `/home/dev/${s.identifier}`, name: `task ${i}`, startedAt: i, ...s }));
  const { page, problems } = await openPage(context, origin, {
    page: "indicator",
    viewport: { width: 28, height: 120 },
    answers: { read_sessions: { version: 1, sessions }, point_blade: null, focus_session: null },
    beforeLoad: (p) => p.clock.install({ time: start }),
  });
  try {
    await page.waitForFunction(() => document.querySelectorAll("main#Indicator [data-session]").length === 2);
    const cdp = await context.newCDPSession(page);
    await cdp.send("Profiler.enable");
    // Counts every call of every function from here on.
    await cdp.send("Profiler.startPreciseCoverage", { callCount: true, detailed: false });
    await cdp.send("Profiler.takePreciseCoverage");
    for (let tick = 0; tick < 10; tick += 1) await page.clock.runFor(1_000);
    const { result } = await cdp.send("Profiler.takePreciseCoverage");
    await cdp.send("Profiler.stopPreciseCoverage");
    const called = result
      .filter((script) => script.url.includes("/assets/"))
      .flatMap((script) => script.functions.filter((f) => f.ranges[0].count > 0).map((f) => `${script.url.split("/").pop()} ${f.functionName}`));
    assert.deepEqual(called, []);
    assert.deepEqual(problems, []);
  } finally {
    // The clock belongs to the whole browser context: hand the next pages the real time.
    await page.clock.setSystemTime(Date.now());
    await page.clock.resume();
    await page.close();
  }
});

export default runner;
