// The tray page in Chromium: the 262px text column with its ellipsis, the
// tile with its two-line duration and its frame, the items with and without
// an offer, and the page without sessions, in both schemes.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createRunner, dist, openPage, rgb, root, snapshot, windowColours } from "./support.mjs";

const runner = createRunner();
const test = runner.test;

const tileColours = {
  light: { working: ["#F0FCF2", "#111318"], attention: ["#FCF6F6", "#B61441"], "task-running": ["#FFF7EF", "#111318"] },
  dark: { working: ["#181F1A", "#ECEEF2"], attention: ["#241A1A", "#FC7184"], "task-running": ["#201D15", "#ECEEF2"] },
};

let counter = 0;
function session(identifier, state, age, extra = {}) {
  counter += 1;
  return {
    agent: "claude-code",
    identifier,
    workingDirectory: `/home/dev/${identifier}`,
    name: `Session ${identifier}`,
    state,
    // Half a second into the second, so that the text does not flip while it is read.
    stateChangedAt: Date.now() - age - 500,
    startedAt: counter,
    ...extra,
  };
}

const tray = (context, origin, sessions, { offer = null, ...options } = {}) =>
  openPage(context, origin, {
    page: "tray",
    answers: {
      read_sessions: snapshot(1, sessions),
      update_offer_read: offer,
      update_window_open: null,
      update_check: null,
      open_cage_window: null,
      quit_application: null,
    },
    ready: ([rows, items]) =>
      document.querySelectorAll("main#Tray article").length === rows && document.querySelectorAll("main#Tray > button").length === items,
    readyArg: [sessions.length, offer ? 4 : 3],
    ...options,
  });

/** Boxes and computed styles of the rows, the line and the items. */
function readTray() {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  };
  const style = (element) => getComputedStyle(element);
  const main = document.querySelector("main#Tray");
  const hr = main.querySelector("hr");
  return {
    main: { background: style(main).backgroundColor, color: style(main).color },
    rows: Array.from(main.querySelectorAll("article"), (row) => {
      const tile = row.querySelector(":scope > span");
      const duration = tile.querySelector("strong");
      const column = row.querySelector(":scope > div");
      const [name, directory] = column.children;
      return {
        row: box(row),
        cursor: style(row).cursor,
        tile: {
          ...box(tile),
          background: style(tile).backgroundColor,
          shadow: style(tile).boxShadow,
          radius: style(tile).borderTopLeftRadius,
        },
        duration: {
          ...box(duration),
          text: duration.textContent,
          color: style(duration).color,
          glow: style(duration).textShadow,
          font: [style(duration).fontSize, style(duration).fontWeight, style(duration).lineHeight],
        },
        column: box(column),
        name: {
          ...box(name),
          color: style(name).color,
          font: [style(name).fontSize, style(name).fontWeight],
          ellipsis: style(name).textOverflow === "ellipsis" && name.scrollWidth > name.clientWidth,
        },
        directory: {
          top: box(directory).top,
          display: style(directory).display,
          color: style(directory).color,
          font: [style(directory).fontSize, style(directory).fontFamily.split(",")[0]],
        },
      };
    }),
    hr: { ...box(hr), border: `${style(hr).borderTopWidth} ${style(hr).borderTopStyle} ${style(hr).borderTopColor}`, others: style(hr).borderBottomWidth },
    items: Array.from(main.querySelectorAll(":scope > button"), (item) => ({
      ...box(item),
      text: item.textContent,
      background: style(item).backgroundColor,
      border: style(item).borderTopWidth,
      font: style(item).fontSize,
      color: style(item).color,
      align: style(item).textAlign,
    })),
  };
}
const read = (page) => page.evaluate(`(${readTray})()`);

test("the tray document preloads the library chunk, use-sessions, WorkingDirectory and use-update-offer", () => {
  const html = readFileSync(join(dist, "windows", "tray.html"), "utf8");
  const names = (rel, ext) =>
    [...html.matchAll(new RegExp(`rel="${rel}" crossorigin href="/assets/(.+)-[A-Za-z0-9_-]{8}\\.${ext}"`, "g"))].map((m) => m[1]);
  assert.deepEqual(
    names("modulepreload", "js").sort(),
    ["WorkingDirectory", "jsx-runtime", "use-sessions", "use-update-offer"],
  );
  assert.deepEqual(names("stylesheet", "css"), ["jsx-runtime", "WorkingDirectory", "tray"]);
});

test("tray rows: the 34px tile, the 262px text column with an ellipsis, the two-line duration", async ({ context, origin }) => {
  const long = "A session name far too long to fit in the narrow tray window of the menu bar";
  const sessions = [
    session("api", "attention", 3_900_000, { name: long }),
    session("web", "task-running", 42_000),
    session("docs", "working", 7 * 60_000),
  ];
  const { page, problems } = await tray(context, origin, sessions, { offer: { version: "1.5.0" } });
  const { rows } = await read(page);
  // The seconds keep running while the page loads on a busy machine.
  assert.deepEqual([rows[0].duration.text, rows[2].duration.text], ["1h\n05m", "7m"]);
  assert.match(rows[1].duration.text, /^\d+s$/);
  for (const r of rows) {
    assert.deepEqual([r.row.left, r.row.width, r.cursor], [6, 318, "auto"]);
    assert.deepEqual([r.tile.left, r.tile.width, r.tile.height, r.tile.radius], [12, 34, 34, "7px"]);
    // The text column starts after the tile and its gap, and grows up to 262px.
    assert.equal(r.column.left, 56);
    assert.ok(r.column.width <= 262, `${r.column.width}`);
    assert.deepEqual(r.duration.font, ["11px", "700", "11.55px"]);
    // The duration sits in the middle of its tile.
    assert.ok(Math.abs(r.duration.top + r.duration.height / 2 - (r.tile.top + 17)) <= 0.5, JSON.stringify(r));
    assert.ok(Math.abs(r.duration.left + r.duration.width / 2 - (r.tile.left + 17)) <= 0.5, JSON.stringify(r));
    assert.deepEqual(r.name.font, ["13.5px", "500"]);
    assert.equal(r.directory.display, "inline");
    assert.ok(r.directory.top >= r.name.top + r.name.height - 1, "the working directory is on the line below the name");
    assert.deepEqual(r.directory.font, ["11.5px", "ui-monospace"]);
  }
  // Hours above minutes on two lines; seconds and minutes alone on one.
  assert.ok(Math.abs(rows[0].duration.height - 2 * 11.55) < 0.5, `two lines: ${rows[0].duration.height}`);
  assert.ok(Math.abs(rows[1].duration.height - 11.55) < 0.5, `one line: ${rows[1].duration.height}`);
  assert.ok(Math.abs(rows[2].duration.height - 11.55) < 0.5);
  assert.deepEqual(rows.map((r) => r.name.ellipsis), [true, false, false]);
  assert.deepEqual([rows[0].column.width, rows[0].name.width], [262, 262]);
  await page.screenshot({ path: join(root, "reports", "tray-rows.png") });
  assert.deepEqual(problems, []);
  await page.close();
});

test("tray colours and tile frames in both schemes", async ({ context, origin }) => {
  for (const scheme of ["light", "dark"]) {
    const sessions = [session("a", "attention", 65_000), session("t", "task-running", 65_000), session("w", "working", 65_000)];
    const { page } = await tray(context, origin, sessions, { colorScheme: scheme, offer: { version: "1.5.0" } });
    const view = await read(page);
    const colours = windowColours[scheme];
    assert.deepEqual(view.main, { background: colours.background, color: colours.text }, scheme);
    for (const [row, state] of [[view.rows[0], "attention"], [view.rows[1], "task-running"], [view.rows[2], "working"]]) {
      const [background, duration] = tileColours[scheme][state];
      assert.deepEqual(
        [row.tile.background, row.duration.color, row.name.color, row.directory.color],
        [rgb(background), rgb(duration), colours.text, colours.secondary],
        `${scheme} ${state}: only the tile carries the state's colours`,
      );
    }
    const [attention, , working] = view.rows;
    const has = (shadow, pattern, message) => assert.match(shadow, pattern, `${scheme} ${message}: ${shadow}`);
    // Attention: a 1.5px inner band and a 2px outer band at 20% in its highlight colour.
    has(attention.tile.shadow, scheme === "dark" ? /rgb\(252, 113, 132\) 0px 0px 0px 1\.5px inset/ : /rgb\(182, 20, 65\) 0px 0px 0px 1\.5px inset/, "inner band");
    has(attention.tile.shadow, /oklab\([^)]* \/ 0\.2\) 0px 0px 0px 2px/, "outer band");
    if (scheme === "dark") {
      has(working.tile.shadow, /^rgb\(35, 70, 45\) 0px 0px 0px 1px inset/, "hairline in the border colour");
      assert.match(attention.duration.glow, /^oklab\([^)]* \/ 0\.55\) 0px 0px 8px$/);
      assert.match(working.duration.glow, / 0px 0px 0px$/);
    } else {
      has(working.tile.shadow, /^rgba\(0, 0, 0, 0\.09\) 0px 0px 0px 1px inset, rgba\(0, 0, 0, 0\.06\) 0px 1px 2px 0px/, "faint hairline");
      assert.doesNotMatch(working.tile.shadow, /8px 18px/, "the tile has no extra drop shadow");
      assert.deepEqual([attention.duration.glow, working.duration.glow], ["none", "none"]);
    }
    for (const item of view.items) {
      assert.deepEqual([item.left, item.width, item.background, item.border, item.font, item.color, item.align], [6, 318, "rgba(0, 0, 0, 0)", "0px", "13px", colours.text, "start"]);
    }
    assert.equal(view.hr.border, `1px solid ${colours.border}`);
    await page.screenshot({ path: join(root, "reports", `tray-${scheme}.png`) });
    await page.close();
  }
});

test("tray without sessions: the line first, then the items; clicks invoke their commands; no hover style", async ({ context, origin }) => {
  const { page, problems } = await tray(context, origin, []);
  const before = await read(page);
  // Page padding 6px and the line's own margin 6px.
  assert.deepEqual([before.hr.top, before.hr.left, before.hr.width, before.hr.height, before.hr.others], [12, 12, 306, 1, "0px"]);
  assert.deepEqual(before.items.map((i) => i.text), ["Check for Updates…", "Open BladeCage", "Quit"]);
  assert.equal(before.items[0].top, 19);
  assert.equal(before.items[1].top, before.items[0].top + before.items[0].height);

  await page.hover("main#Tray > button:nth-of-type(2)");
  assert.deepEqual((await read(page)).items, before.items, "hovering changes nothing");

  // A new offer adds its item above "Check for Updates…"; clicks go out without waiting.
  await page.evaluate(() => window.__fake.emit("update-offered", { version: "1.5.0" }));
  await page.waitForFunction(() => document.querySelectorAll("main#Tray > button").length === 4);
  for (const label of ["Update Available…", "Check for Updates…", "Open BladeCage", "Quit"]) {
    await page.getByRole("button", { name: label }).click();
  }
  const commands = ["update_window_open", "update_check", "open_cage_window", "quit_application"];
  await page.waitForFunction((n) => window.__fake.calls.length >= n, commands.length + 2);
  assert.deepEqual(
    await page.evaluate(() => window.__fake.calls.filter((c) => !["read_sessions", "update_offer_read"].includes(c.command))),
    commands.map((command) => ({ command, args: {} })),
  );
  await page.evaluate(() => window.__fake.emit("update-withdrawn", null));
  await page.waitForFunction(() => document.querySelectorAll("main#Tray > button").length === 3);
  await page.screenshot({ path: join(root, "reports", "tray-empty.png") });
  assert.deepEqual(problems, []);
  await page.close();
});

export default runner;
