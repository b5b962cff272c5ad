// The update page in Chromium: its two views, the 440px column, the notes
// frame that scrolls while the choices stay at the bottom right, the failure
// line and the colours of both schemes.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createRunner, dist, emit, openPage, root, windowColours } from "./support.mjs";

const runner = createRunner();
const test = runner.test;


const longNotes = Array.from({ length: 60 }, (_, i) => `- change number ${i + 1}`).join("\n");

const update = (context, origin, answers, options = {}) =>
  openPage(context, origin, { page: "update", answers: { update_offer_read: null, ...answers }, ...options });


/** Boxes and computed styles of the offer view. */
function readOfferView() {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  const main = document.querySelector("main#Update");
  const notes = main.querySelector("section");
  const buttons = Array.from(main.querySelectorAll("footer button"));
  const alert = main.querySelector("div > p[role=alert]");
  const style = (element) => getComputedStyle(element);
  return {
    main: { ...box(main), background: style(main).backgroundColor, color: style(main).color },
    heading: { ...box(main.querySelector("h1")), size: style(main.querySelector("h1")).fontSize, weight: style(main.querySelector("h1")).fontWeight },
    version: { ...box(main.querySelector("h1 + p")), color: style(main.querySelector("h1 + p")).color },
    notes: {
      ...box(notes),
      border: `${style(notes).borderTopWidth} ${style(notes).borderTopStyle} ${style(notes).borderTopColor}`,
      radius: style(notes).borderTopLeftRadius,
      padding: style(notes).padding,
      whiteSpace: style(notes).whiteSpace,
      overflowY: style(notes).overflowY,
      scrolls: notes.scrollHeight > notes.clientHeight,
    },
    buttons: buttons.map((b) => ({ ...box(b), text: b.textContent, background: style(b).backgroundColor, color: style(b).color })),
    alert: alert && { ...box(alert), text: alert.textContent, weight: style(alert).fontWeight, color: style(alert).color },
  };
}
const offerView = (page) => page.evaluate(`(${readOfferView})()`);

test("the update document preloads the library chunk, button and use-update-offer", () => {
  const html = readFileSync(join(dist, "windows", "update.html"), "utf8");
  const names = (rel, ext) =>
    [...html.matchAll(new RegExp(`rel="${rel}" crossorigin href="/assets/(.+)-[A-Za-z0-9_-]{8}\\.${ext}"`, "g"))].map((m) => m[1]);
  assert.deepEqual(names("modulepreload", "js").sort(), ["button", "jsx-runtime", "use-update-offer"]);
  assert.deepEqual(names("stylesheet", "css"), ["jsx-runtime", "update"]);
});

test("the offer view: 440px column, notes frame filling the middle, choices at the bottom right", async ({ context, origin }) => {
  for (const scheme of ["light", "dark"]) {
    const { page, problems } = await update(context, origin, { update_offer_read: { version: "1.5.0", notes: "Faster start.\n\nFewer wake-ups." } }, { colorScheme: scheme });
    await page.waitForSelector("main#Update section");
    const view = await offerView(page);
    const colours = windowColours[scheme];
    assert.deepEqual([view.main.width, view.main.height], [480, 420]);
    assert.deepEqual([view.main.background, view.main.color], [colours.background, colours.text], scheme);
    assert.deepEqual([view.heading.left, view.heading.width, view.heading.top], [20, 440, 18]);
    assert.deepEqual([view.heading.size, view.heading.weight], ["15px", "700"]);
    assert.equal(view.version.color, colours.secondary, `${scheme}: the version line is secondary text`);
    assert.equal(view.version.top, view.heading.bottom + 10);
    assert.deepEqual(
      [view.notes.left, view.notes.width, view.notes.border, view.notes.radius, view.notes.padding, view.notes.whiteSpace, view.notes.overflowY],
      [20, 440, `1px solid ${colours.border}`, "6px", "8px 10px", "pre-wrap", "auto"],
      scheme,
    );
    assert.equal(view.notes.top, view.version.bottom + 10);
    assert.equal(view.notes.scrolls, false);
    // The buttons: Skip, Remind, Install from left to right, 8px apart, flush with the bottom right padding.
    assert.deepEqual(view.buttons.map((b) => b.text), ["Skip This Version", "Remind Me Later", "Install and Restart"]);
    assert.equal(view.buttons[2].right, 460);
    for (const b of view.buttons) assert.deepEqual([b.bottom, b.height], [402, 32]);
    assert.deepEqual([view.buttons[1].left - view.buttons[0].right, view.buttons[2].left - view.buttons[1].right], [8, 8]);
    assert.equal(view.notes.bottom, view.buttons[0].top - 10, "the notes fill the height down to the choices");
    // The palette is the same in both schemes: white outline buttons and the dark primary one.
    assert.equal(view.buttons[0].background, view.buttons[1].background);
    assert.match(view.buttons[0].background, /^oklch\(1 0 0\)$|^rgb\(255, 255, 255\)$/);
    assert.match(view.buttons[2].background, /^oklch\(0\.205 0 0\)$/);
    // Readable in both schemes: dark text on the white outline buttons, light text on the primary one.
    const outlineText = scheme === "dark" ? "oklch(0.145 0 0)" : colours.text;
    assert.deepEqual(view.buttons.map((b) => b.color), [outlineText, outlineText, "oklch(0.985 0 0)"], scheme);
    await page.screenshot({ path: join(root, "reports", `update-offer-${scheme}.png`) });
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test("long notes scroll inside their frame; a failed choice shows its line above the buttons", async ({ context, origin }) => {
  const { page } = await update(context, origin, { update_offer_read: { version: "1.5.0", notes: longNotes } });
  await page.waitForSelector("main#Update section");
  const before = await offerView(page);
  assert.equal(before.notes.scrolls, true);
  assert.equal(before.buttons[2].bottom, 402);
  assert.ok(before.notes.bottom <= before.buttons[0].top - 10);

  await page.evaluate(() => {
    window.__fake.failing.update_skip = "failed to write updates.json";
  });
  await page.getByRole("button", { name: "Skip This Version" }).click();
  await page.waitForSelector("div > p[role=alert]");
  const after = await offerView(page);
  assert.equal(after.alert.text, "failed to write updates.json");
  assert.equal(after.alert.weight, "600");
  assert.equal(after.alert.color, windowColours.dark.secondary);
  assert.equal(after.alert.bottom + 10, after.buttons[0].top, "the line sits right above the buttons");
  assert.equal(after.buttons[2].bottom, 402, "the buttons stay at the bottom");
  assert.equal(after.notes.bottom, after.alert.top - 10, "the notes give up the line's height");
  assert.ok(after.notes.scrolls);

  // The next click clears the line; this time the command succeeds.
  await page.evaluate(() => {
    delete window.__fake.failing.update_skip;
    window.__fake.answers.update_skip = null;
  });
  await page.getByRole("button", { name: "Skip This Version" }).click();
  await page.waitForFunction(() => window.__fake.callsOf("update_skip").length === 2 && !document.querySelector("[role=alert]"));
  await page.screenshot({ path: join(root, "reports", "update-long-notes.png") });
  await page.close();
});

test("without an offer: the check status in both schemes; an offer event beats a late null answer", async ({ context, origin }) => {
  for (const scheme of ["light", "dark"]) {
    // The read answers only when the test says so.
    const holdRead = (page) =>
      page.addInitScript(() => {
        window.__fake.handlers.update_offer_read = () => new Promise((resolve) => (window.__answerRead = resolve));
      });
    const { page, problems } = await update(context, origin, {}, { colorScheme: scheme, beforeLoad: holdRead });
    const paragraph = () => page.textContent("main#Update > p");
    assert.equal(await page.textContent("main#Update > h1"), "Software Update");
    assert.equal(await paragraph(), "No version waits to be installed.");
    const styles = await page.evaluate(() => {
      const main = document.querySelector("main#Update");
      const p = main.querySelector("p");
      const r = main.querySelector("h1").getBoundingClientRect();
      return { p: getComputedStyle(p).color, main: getComputedStyle(main).backgroundColor, h1: [r.left, r.width], font: getComputedStyle(main).fontSize };
    });
    const colours = windowColours[scheme];
    assert.deepEqual(styles, { p: colours.secondary, main: colours.background, h1: [20, 440], font: "13px" });

    await emit(page, "update-check-started", null);
    await page.waitForFunction(() => document.querySelector("main#Update > p").textContent === "Checking for updates…");
    await emit(page, "update-check-finished", { currentVersion: "1.4.2", failure: "error sending request for url" });
    await page.waitForSelector("main#Update > p[role=alert]");
    assert.equal(await paragraph(), "The check failed: error sending request for url");
    await page.screenshot({ path: join(root, "reports", `update-check-${scheme}.png`) });

    await emit(page, "update-offered", { version: "1.5.0" });
    await page.evaluate(() => window.__answerRead(null));
    await page.waitForSelector("main#Update section");
    // The late null answer changed nothing.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.equal(await page.textContent("main#Update section"), "This version says nothing about what changes.");

    await emit(page, "update-withdrawn", null);
    await page.waitForSelector("main#Update > p[role=alert]");
    assert.deepEqual(problems, []);
    await page.close();
  }
});

export default runner;
