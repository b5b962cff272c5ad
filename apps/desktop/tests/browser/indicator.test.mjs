// The indicator's column of lights and the blade-details card in Chromium, against a fake
// native side: layout, the point_blade reports of the pointer's path, the click path, and
// the card's point_blade_details reports.
import assert from "node:assert/strict";
import { createRunner, decodePng, launchChromium, openPage, snapshot } from "./support.mjs";

const runner = createRunner();
const test = runner.test;

const session = (identifier, state = "working", extra = {}) => ({
  agent: "claude-code",
  identifier,
  workingDirectory: `/home/dev/${identifier}`,
  name: `Session ${identifier}`,
  state,
  stateChangedAt: Date.now() - 65_000,
  startedAt: 1,
  ...extra,
});

const indicator = (context, origin, sessions, colorScheme = "dark") =>
  openPage(context, origin, {
    page: "indicator",
    colorScheme,
    answers: { read_sessions: snapshot(1, sessions), point_blade: null, focus_session: null },
    ready: (n) => document.querySelectorAll("main#Indicator [data-session]").length === n,
    readyArg: sessions.length,
  });

const reports = (page) => page.evaluate(() => window.__fake.callsOf("point_blade"));

test("indicator layout: 12px lights centred in 28 x 120, middles at 18 + 21k, the sixth below the window", async ({ context, origin }) => {
  const { page, problems } = await indicator(context, origin, ["a", "b", "c", "d", "e", "f"].map((id) => session(id)));
  const boxes = await page.evaluate(() =>
    Array.from(document.querySelectorAll("main#Indicator [data-session]"), (b) => {
      const r = b.getBoundingClientRect();
      const light = b.querySelector("[role=img]").getBoundingClientRect();
      const cover = b.querySelector("button").getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height, light: [light.width, light.height], cover: [cover.width, cover.height, cover.x, cover.y] };
    }),
  );
  boxes.forEach((box, k) => {
    assert.deepEqual([box.x, box.w, box.h], [8, 12, 12], `light ${k}`);
    assert.equal(box.y + box.h / 2, 18 + 21 * k, `middle of light ${k}`);
    assert.deepEqual(box.light, [12, 12]);
    assert.deepEqual(box.cover, [12, 12, box.x, box.y], "the cover button fills the light");
  });
  assert.ok(boxes[5].y + boxes[5].h / 2 > 120, "the sixth light lies past the window's bottom edge");
  const light = await page.evaluate(() => {
    const s = getComputedStyle(document.querySelector("[data-session=a] [role=img]"));
    return [s.backgroundColor, s.borderRadius];
  });
  assert.deepEqual(light, ["rgb(51, 217, 119)", "2px"]);
  assert.deepEqual(problems, []);
  await page.close();
});

test("indicator with six lights: no scrollbar over the column, and the sixth light scrolls into view", async ({ context, origin }) => {
  // A browser of its own that draws scrollbars, as the shared one does not.
  const browser = await launchChromium({ scrollbars: true });
  try {
    const control = await browser.context.newPage();
    await control.setViewportSize({ width: 28, height: 120 });
    await control.setContent('<div style="height: 500px"></div>');
    assert.ok(await control.evaluate(() => document.documentElement.clientWidth < 28), "this browser draws scrollbars");
    await control.close();

    const sessions = ["a", "b", "c", "d", "e", "f"].map((id) => session(id));
    for (const scheme of ["dark", "light"]) {
      const withBars = await indicator(browser.context, origin, sessions, scheme);
      const room = await withBars.page.evaluate(() => [document.documentElement.clientWidth, document.documentElement.scrollHeight > innerHeight]);
      assert.deepEqual(room, [28, true], `${scheme}: the whole width is the page's, and the page is taller than the window`);
      // Pixel for pixel the page that a browser without scrollbars shows.
      const withoutBars = await indicator(context, origin, sessions, scheme);
      const [shown, plain] = [decodePng(await withBars.page.screenshot()), decodePng(await withoutBars.page.screenshot())];
      const differing = [];
      for (let y = 0; y < 120; y += 1) {
        for (let x = 0; x < 28; x += 1) if (shown.pixel(x, y) !== plain.pixel(x, y)) differing.push(`(${x}, ${y})`);
      }
      assert.deepEqual(differing, [], `${scheme}: pixels that differ from the page without scrollbars`);
      await withBars.page.mouse.move(14, 100);
      await withBars.page.mouse.wheel(0, 100);
      await withBars.page.waitForFunction(() => document.querySelector("[data-session=f]").getBoundingClientRect().bottom <= innerHeight);
      assert.deepEqual(withBars.problems, []);
      await withBars.page.close();
      await withoutBars.page.close();
    }
  } finally {
    await browser.close();
  }
});

test("indicator reports: the empty record at start, each light's middle, the gap and the padding", async ({ context, origin }) => {
  const { page } = await indicator(context, origin, [session("a"), session("b", "attention")]);
  await page.waitForFunction(() => window.__fake.callsOf("point_blade").length === 1);
  await page.mouse.move(14, 18);  // light 0
  await page.mouse.move(15, 19);  // the same light: nothing
  await page.mouse.move(14, 39);  // light 1
  await page.mouse.move(14, 28);  // the 9px gap below light 0
  await page.mouse.move(14, 18);  // back on light 0
  await page.mouse.move(14, 5);   // the top padding
  await page.waitForFunction(() => window.__fake.callsOf("point_blade").length === 6);
  assert.deepEqual(await reports(page), [
    {},
    { session: "a", lightMiddle: 18 },
    { session: "b", lightMiddle: 39 },
    {},
    { session: "a", lightMiddle: 18 },
    {},
  ]);
  await page.close();
});

test("indicator click: a click on a light focuses its session", async ({ context, origin }) => {
  const { page } = await indicator(context, origin, [session("a"), session("b")]);
  await page.mouse.click(14, 39);
  await page.waitForFunction(() => window.__fake.callsOf("focus_session").length === 1);
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf("focus_session")), [{ agent: "claude-code", identifier: "b" }]);
  await page.close();
});

test("blade-details: the named session's card fills 172 x 172; enter and leave are reported, moves are not", async ({ context, origin }) => {
  const { page, problems } = await openPage(context, origin, {
    page: "blade-details",
    answers: { read_sessions: snapshot(1, [session("a", "attention"), session("b")]), point_blade_details: null },
  });
  await page.waitForFunction(() => window.__fake.listenerCount("blade-details-session") === 1);
  assert.equal(await page.evaluate(() => document.querySelector("main#BladeDetails article")), null);
  await page.evaluate(() => window.__fake.emit("blade-details-session", "a"));
  await page.waitForSelector("main#BladeDetails article[data-state=attention]");
  const card = await page.evaluate(() => {
    const r = document.querySelector("main#BladeDetails article").getBoundingClientRect();
    const s = getComputedStyle(document.querySelector("main#BladeDetails article"));
    return [r.x, r.y, r.width, r.height, s.borderRadius, s.backgroundColor, s.boxShadow.includes("inset")];
  });
  assert.deepEqual(card, [0, 0, 172, 172, "7px", "rgb(36, 26, 26)", true]);
  await page.mouse.move(80, 80);
  await page.mouse.move(90, 100);
  await page.mouse.move(100, 120);
  // Leaving the window: the pointer goes to the page's edge and the document is left.
  await page.evaluate(() =>
    document.querySelector("main#BladeDetails").dispatchEvent(new PointerEvent("pointerout", { bubbles: true, relatedTarget: null })),
  );
  await page.waitForFunction(() => window.__fake.callsOf("point_blade_details").length === 2);
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf("point_blade_details")), [{ over: true }, { over: false }]);
  assert.deepEqual(problems, []);
  await page.close();
});

export default runner;
