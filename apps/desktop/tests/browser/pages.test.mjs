// What the built pages render in Chromium, against a fake native side.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { createRunner, dist, emit, openPage, rgb, root, snapshot } from "./support.mjs";

const runner = createRunner();
const test = runner.test;

const now = () => Date.now();
let counter = 0;
function session(identifier, state = "working", extra = {}) {
  counter += 1;
  return {
    agent: "claude-code",
    identifier,
    workingDirectory: `/home/dev/${identifier}`,
    name: `Session ${identifier}`,
    state,
    stateChangedAt: now() - 65_000,
    startedAt: counter,
    ...extra,
  };
}
/** Splits a computed box-shadow or text-shadow list at its top-level commas. */
function shadowList(text) {
  const parts = [];
  let depth = 0;
  let current = "";
  for (const ch of text) {
    if (ch === "(") depth += 1;
    if (ch === ")") depth -= 1;
    if (ch === "," && depth === 0) {
      parts.push(current.trim());
      current = "";
    } else current += ch;
  }
  if (current.trim()) parts.push(current.trim());
  return parts;
}

const cage = (context, origin, sessions, options = {}) =>
  openPage(context, origin, {
    page: "cage",
    answers: { read_sessions: snapshot(1, sessions), focus_session: null },
    ready: (n) => document.querySelectorAll("main#Cage article").length === n,
    readyArg: sessions.length + 1,
    ...options,
  });

const order = (page) =>
  page.evaluate(() => Array.from(document.querySelectorAll("main#Cage article"), (a) => a.dataset.session ?? null));

/** The running animations: target, keyframe transforms and timing. */
function readAnimations() {
  return document.getAnimations().map((a) => {
    const timing = a.effect.getTiming();
    return {
      target: a.effect.target.dataset.session ?? null,
      from: a.effect.getKeyframes()[0].transform,
      to: a.effect.getKeyframes()[1].transform,
      duration: timing.duration,
      easing: timing.easing,
      delay: timing.delay,
      iterations: timing.iterations,
    };
  });
}
const animations = (page) => page.evaluate(`(${readAnimations})()`);

/**
 * Waits until the cards stand in `expected` order and answers the animations
 * running in that same frame.
 */
async function animationsOnceOrdered(page, expected) {
  const handle = await page.waitForFunction(
    ([ids, read]) => {
      const now = Array.from(document.querySelectorAll("main#Cage article"), (a) => a.dataset.session ?? null);
      return JSON.stringify(now) === JSON.stringify(ids) && new Function(`return (${read})()`)();
    },
    [expected, readAnimations.toString()],
  );
  return handle.jsonValue();
}

/** Slows the page's animation clock tenfold, so that a 200ms slide is still running when it is read. */
async function slowAnimations(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Animation.enable");
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 0.1 });
}

const finishAnimations = (page) => page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));

// ---------------------------------------------------------------------------

const pages = [
  {
    page: "cage", id: "Cage", heading: "Cage", title: "BladeCage",
    preloads: ["StateLabel", "StateLight", "WorkingDirectory", "button", "jsx-runtime", "use-sessions", "use-steady-sessions"],
    sheets: ["jsx-runtime", "StateLight", "StateLabel", "WorkingDirectory", "cage"],
  },
  {
    page: "tray", id: "Tray", heading: "Tray", title: "Tray",
    preloads: ["WorkingDirectory", "jsx-runtime", "use-sessions", "use-update-offer"],
    sheets: ["jsx-runtime", "WorkingDirectory", "tray"],
  },
  {
    page: "indicator", id: "Indicator", heading: "Indicator", title: "Indicator",
    preloads: ["StateLight", "button", "jsx-runtime", "use-sessions", "use-steady-sessions"],
    sheets: ["jsx-runtime", "StateLight", "indicator"],
  },
  {
    page: "blade-details", id: "BladeDetails", heading: "Blade details", title: "Blade details",
    preloads: ["StateLabel", "StateLight", "WorkingDirectory", "jsx-runtime", "use-sessions"],
    sheets: ["jsx-runtime", "StateLabel", "StateLight", "WorkingDirectory", "blade-details"],
  },
  {
    page: "update", id: "Update", heading: "Software Update", title: "Update BladeCage",
    preloads: ["button", "jsx-runtime", "use-update-offer"],
    sheets: ["jsx-runtime", "update"],
  },
];

/** The built modules, style sheets and fonts, by name. */
const builtAssets = {
  js: ["StateLabel", "StateLight", "WorkingDirectory", "blade-details", "button", "cage", "indicator", "jsx-runtime", "tray", "update", "use-sessions", "use-steady-sessions", "use-update-offer"],
  css: ["StateLabel", "StateLight", "WorkingDirectory", "blade-details", "cage", "indicator", "jsx-runtime", "tray", "update"],
  woff2: ["cyrillic", "cyrillic-ext", "latin", "latin-ext", "vietnamese"].map((s) => `geist-${s}-wght-normal`),
};

test("the built documents: head in order, absolute asset paths, exactly the shared modules, an empty root", () => {
  for (const { page, title, preloads, sheets: expectedSheets } of pages) {
    const html = readFileSync(join(dist, "windows", `${page}.html`), "utf8");
    const head = html.slice(html.indexOf("<head>") + 6, html.indexOf("</head>"));
    const tags = head.match(/<[a-z]+[^>]*>/g);
    assert.match(html, /^<!doctype html>\s*<html lang="en">/i);
    assert.equal(tags[0], '<meta charset="UTF-8" />');
    assert.equal(tags[1], '<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    assert.equal(tags[2], "<title>");
    assert.match(head, new RegExp(`<title>${title}</title>`));
    const assets = tags.slice(3);
    const kind = (tag) => (tag.startsWith("<script") ? 0 : tag.includes("modulepreload") ? 1 : tag.includes("stylesheet") ? 2 : 9);
    assert.deepEqual(assets.map(kind), [...assets.map(kind)].sort(), `${page}: script, preloads, style sheets`);
    assert.equal(assets.filter((t) => kind(t) === 0).length, 1);
    assert.ok(!assets.some((t) => kind(t) === 9), `${page}: nothing else in head`);
    for (const tag of assets) {
      assert.match(tag, / crossorigin /);
      assert.match(tag, /(?:src|href)="\/assets\/[A-Za-z-]+-[A-Za-z0-9_-]{8}\.(?:js|css)"/);
    }
    assert.match(assets[0], new RegExp(`src="/assets/${page}-`));
    const sheets = assets.filter((t) => kind(t) === 2).map((t) => /href="\/assets\/(.+)-[A-Za-z0-9_-]{8}\.css"/.exec(t)[1]);
    assert.equal(sheets[0], "jsx-runtime", `${page}: the base sheet comes first`);
    assert.equal(sheets.at(-1), page, `${page}: its own sheet comes last`);
    assert.deepEqual(sheets, expectedSheets, `${page}: style sheets`);
    const modules = [...html.matchAll(/rel="modulepreload" crossorigin href="\/assets\/(.+)-[A-Za-z0-9_-]{8}\.js"/g)].map((m) => m[1]);
    assert.deepEqual(modules.sort(), preloads, `${page}: preloaded modules`);
    assert.match(html, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
  }

  // Nothing beyond the listed modules, style sheets and fonts: no helper chunk of the bundler's own.
  const built = {};
  for (const file of readdirSync(join(dist, "assets"))) {
    const [, name, ext] = /^(.+)-[A-Za-z0-9_-]{8}\.([a-z0-9]+)$/.exec(file) ?? [null, file, "?"];
    (built[ext] ??= []).push(name);
  }
  for (const names of Object.values(built)) names.sort();
  assert.deepEqual(built, Object.fromEntries(Object.entries(builtAssets).map(([ext, names]) => [ext, [...names].sort()])));
  const notice = readFileSync(join(dist, "..", "dist-licenses", "page-libraries.txt"), "utf8");
  for (const name of ["react 19.3.1", "react-dom 19.3.1", "@base-ui/react 1.9.0", "tailwind-merge 3.7.3", "@fontsource-variable/geist 5.3.0"]) {
    assert.ok(notice.includes(`\n${name}\n`), `the licence notice names ${name}`);
  }
  assert.ok(existsSync(join(dist, "assets")));
});

test("each page loads without a console error and renders its main and heading", async ({ context, origin }) => {
  for (const { page: name, id, heading } of pages) {
    const { page, problems } = await openPage(context, origin, {
      page: name,
      answers: { read_sessions: snapshot(0, []), update_offer_read: null, point_blade: null, point_blade_details: null },
    });
    await page.waitForSelector(`main#${id} > h1`);
    assert.equal(await page.textContent(`main#${id} > h1:first-child`), heading);
    await page.waitForTimeout(100);
    assert.deepEqual(problems, [], `${name}: no console error`);
    await page.close();
  }
});

test("cage layout: six 172px columns with 24px gaps inside 32px padding; the empty blade opens row two", async ({ context, origin }) => {
  const sessions = ["a", "b", "c", "d", "e", "f"].map((id) => session(id));
  const { page } = await cage(context, origin, sessions);
  const boxes = await page.evaluate(() =>
    Array.from(document.querySelectorAll("main#Cage article"), (a) => {
      const r = a.getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    }),
  );
  const expected = [0, 1, 2, 3, 4, 5].map((k) => [32 + 196 * k, 32, 172, 172]).concat([[32, 228, 172, 172]]);
  assert.deepEqual(boxes, expected);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 1216);
  // The last column ends 32px before the window's edge.
  assert.equal(boxes[5][0] + boxes[5][2], 1216 - 32);
  await page.close();

  const empty = await cage(context, origin, []);
  const first = await empty.page.evaluate(() => {
    const r = document.querySelector("main#Cage article").getBoundingClientRect();
    const blades = document.querySelector("main#Cage > div").getBoundingClientRect();
    return [r.left, r.top, r.width, r.height, blades.height];
  });
  assert.deepEqual(first, [32, 32, 172, 172, 172]);
  await empty.page.close();
});

test("cage text: a long directory ends in an ellipsis inside the header, a long name wraps", async ({ context, origin }) => {
  const { page } = await cage(context, origin, [
    session("long", "working", {
      workingDirectory: "/home/dev/a-working-directory-with-a-really-long-name",
      name: "a session name long enough to need more than one line in the card",
    }),
  ]);
  const text = await page.evaluate(() => {
    const blade = document.querySelector("article[data-session]");
    const header = blade.querySelector("header");
    const directory = header.lastElementChild;
    const name = header.nextElementSibling;
    const style = getComputedStyle(directory);
    return {
      overflowing: directory.scrollWidth > directory.clientWidth,
      ellipsis: style.textOverflow,
      inside: directory.getBoundingClientRect().right <= header.getBoundingClientRect().right,
      wraps: name.getBoundingClientRect().height > 1.5 * parseFloat(getComputedStyle(name).lineHeight),
    };
  });
  assert.deepEqual(text, { overflowing: true, ellipsis: "ellipsis", inside: true, wraps: true });
  await page.close();
});

const schemes = {
  dark: {
    window: { background: "#131418", text: "#ECEEF2", secondary: "#A2A8B4", border: "rgba(255, 255, 255, 0.13)" },
    working: { card: "#181F1A", light: "#33D977", directory: "#ECEEF2", name: "#A2A8B4", duration: "#ECEEF2", label: "#013014", pill: "#5EE38B" },
    attention: { card: "#241A1A", light: "#FA5572", directory: "#ECEEF2", name: "#ECEEF2", duration: "#FC7184", label: "#42151C", pill: "#FC7184" },
    "task-running": { card: "#201D15", light: "#F6C330", directory: "#ECEEF2", name: "#A2A8B4", duration: "#ECEEF2", label: "#322400", pill: "#F6C330" },
  },
  light: {
    window: { background: "#F9F9FB", text: "#1B1D22", secondary: "#5A5F6A", border: "rgba(0, 0, 0, 0.1)" },
    working: { card: "#F0FCF2", light: "#0BA756", directory: "#1B1D22", name: "#5A5F6A", duration: "#111318", label: "#FFFFFF", pill: "#006A33" },
    attention: { card: "#FCF6F6", light: "#E8395F", directory: "#1B1D22", name: "#1B1D22", duration: "#B61441", label: "#FFFFFF", pill: "#B61441" },
    "task-running": { card: "#FFF7EF", light: "#F7A224", directory: "#1B1D22", name: "#5A5F6A", duration: "#111318", label: "#392000", pill: "#F7A224" },
  },
};

const readBlades = (page) =>
  page.evaluate(() => {
    const main = getComputedStyle(document.querySelector("main#Cage"));
    const blades = Array.from(document.querySelectorAll("main#Cage article"), (a) => {
      const css = (el) => (el ? getComputedStyle(el) : null);
      const card = css(a);
      const light = css(a.querySelector("header > span:first-child"));
      const label = css(a.querySelector("em"));
      return {
        id: a.dataset.session ?? null,
        card: card.backgroundColor,
        shadow: card.boxShadow,
        border: `${card.borderTopWidth} ${card.borderTopStyle} ${card.borderTopColor}`,
        opacity: card.opacity,
        light: light.backgroundColor,
        lightShadow: light.boxShadow,
        directory: css(a.querySelector("header > span:last-child")).color,
        name: css(a.querySelector("header + span")).color,
        duration: css(a.querySelector("strong"))?.color ?? null,
        durationGlow: css(a.querySelector("strong"))?.textShadow ?? null,
        label: label.color,
        pill: label.backgroundColor,
      };
    });
    return { main: { background: main.backgroundColor, color: main.color }, blades };
  });

test("cage colours of each state and of the empty blade, in both colour schemes", async ({ context, origin }) => {
  for (const [scheme, colours] of Object.entries(schemes)) {
    const { page } = await cage(context, origin, [session("w", "working"), session("a", "attention"), session("t", "task-running")], {
      colorScheme: scheme,
    });
    const { main, blades } = await readBlades(page);
    assert.deepEqual(main, { background: rgb(colours.window.background), color: rgb(colours.window.text) }, scheme);
    for (const [blade, state] of [[blades[0], "working"], [blades[1], "attention"], [blades[2], "task-running"]]) {
      const want = colours[state];
      const got = { card: blade.card, light: blade.light, directory: blade.directory, name: blade.name, duration: blade.duration, label: blade.label, pill: blade.pill };
      assert.deepEqual(got, Object.fromEntries(Object.entries(want).map(([k, v]) => [k, rgb(v)])), `${scheme} ${state}`);
      assert.notEqual(blade.lightShadow, "none", `${scheme} ${state}: the light glows`);
    }
    await page.screenshot({ path: join(root, "reports", `cage-${scheme}.png`) });
    const empty = blades[3];
    const secondary = rgb(colours.window.secondary);
    assert.deepEqual(
      { card: empty.card, shadow: empty.shadow, border: empty.border, opacity: empty.opacity, light: empty.light, lightShadow: empty.lightShadow, directory: empty.directory, name: empty.name, duration: empty.duration, label: empty.label, pill: empty.pill },
      { card: "rgba(0, 0, 0, 0)", shadow: "none", border: `1px dashed ${colours.window.border}`, opacity: "0.75", light: secondary, lightShadow: "none", directory: secondary, name: secondary, duration: null, label: secondary, pill: "rgba(0, 0, 0, 0)" },
      `${scheme} empty blade`,
    );
    await page.close();
  }
});

test("cage frames: the attention band, the hairlines and the duration glow", async ({ context, origin }) => {
  const frames = {};
  for (const scheme of ["dark", "light"]) {
    const { page } = await cage(context, origin, [session("w", "working"), session("a", "attention")], { colorScheme: scheme });
    const { blades } = await readBlades(page);
    frames[scheme] = blades.slice(0, 2).map((b) => ({ shadow: shadowList(b.shadow), glow: b.durationGlow }));
    await page.close();
  }
  const [darkWorking, darkAttention] = frames.dark;
  const [lightWorking, lightAttention] = frames.light;
  const has = (list, pattern, message) => assert.ok(list.some((s) => pattern.test(s)), `${message}: ${list.join(" | ")}`);

  // Dark: a 1px hairline in the border colour for plain states...
  has(darkWorking.shadow, /^rgb\(35, 70, 45\) 0px 0px 0px 1px inset$/, "dark working hairline");
  has(darkWorking.shadow, /^rgb\(94, 227, 139\) 0px 0px 0px 0px inset$/, "dark working has no band");
  assert.match(darkWorking.glow, / 0px 0px 0px$/);
  // ...and for attention a 2px inner band, a 4px outer band at 20%, and a glowing duration.
  has(darkAttention.shadow, /^rgb\(96, 41, 48\) 0px 0px 0px 0px inset$/, "dark attention has no hairline");
  has(darkAttention.shadow, /^rgb\(252, 113, 132\) 0px 0px 0px 2px inset$/, "dark attention inner band");
  has(darkAttention.shadow, /^oklab\([^)]* \/ 0\.2\) 0px 0px 0px 4px$/, "dark attention outer band");
  assert.match(darkAttention.glow, /^oklab\([^)]* \/ 0\.55\) 0px 0px 14px$/);

  // Light: a faint black hairline with a soft drop shadow, the card shadow, no duration glow.
  has(lightWorking.shadow, /^rgba\(0, 0, 0, 0\.09\) 0px 0px 0px 1px inset$/, "light working hairline");
  has(lightWorking.shadow, /^rgba\(0, 0, 0, 0\.06\) 0px 1px 2px 0px$/, "light working drop shadow");
  has(lightWorking.shadow, /^rgba\(0, 0, 0, 0\.07\) 0px 8px 18px 0px$/, "light card shadow");
  has(lightAttention.shadow, /^rgb\(182, 20, 65\) 0px 0px 0px 2px inset$/, "light attention inner band");
  has(lightAttention.shadow, /^oklab\([^)]* \/ 0\.2\) 0px 0px 0px 4px$/, "light attention outer band");
  has(lightAttention.shadow, /^rgba\(0, 0, 0, 0\.09\) 0px 0px 0px 0px inset$/, "light attention has no hairline");
  assert.equal(lightWorking.glow, "none");
  assert.equal(lightAttention.glow, "none");
});

test("cage reorder: one 200ms ease-out slide per moved blade, none at first render or for the same order", async ({ context, origin }) => {
  const [a, b, c] = [session("a"), session("b"), session("c")];
  const { page, problems } = await cage(context, origin, [a, b, c], { beforeLoad: slowAnimations });
  assert.deepEqual(await animations(page), [], "first render");

  await emit(page, "sessions-changed", snapshot(2, [a, b, { ...c, state: "task-running" }]));
  await page.waitForSelector('article[data-session="c"][data-state="task-running"]');
  assert.deepEqual(await animations(page), [], "same order");

  await emit(page, "sessions-changed", snapshot(3, [{ ...c, state: "attention" }, a, b]));
  const played = await animationsOnceOrdered(page, ["c", "a", "b", null]);
  const slide = (target, from) => ({ target, from, to: "none", duration: 200, easing: "ease-out", delay: 0, iterations: 1 });
  assert.deepEqual(played, [slide("c", "translate(392px, 0px)"), slide("a", "translate(-196px, 0px)"), slide("b", "translate(-196px, 0px)")]);
  assert.deepEqual(problems, []);
  await page.close();
});

test("cage reorder under reduced motion is instant", async ({ context, origin }) => {
  const [a, b] = [session("a"), session("b")];
  const { page } = await cage(context, origin, [a, b], { reducedMotion: "reduce", beforeLoad: slowAnimations });
  await emit(page, "sessions-changed", snapshot(2, [b, a]));
  assert.deepEqual(await animationsOnceOrdered(page, ["b", "a", null]), []);
  await page.close();
});

test("cage order holds while the pointer is over the page and returns when it leaves", async ({ context, origin }) => {
  const [a, b, c] = [session("a"), session("b"), session("c")];
  const { page } = await cage(context, origin, [a, b, c], { beforeLoad: slowAnimations });
  await page.mouse.move(300, 100);

  // c needs attention and moves first in the live list: on screen it keeps its place.
  await emit(page, "sessions-changed", snapshot(2, [{ ...c, state: "attention" }, a, b]));
  await page.waitForSelector('article[data-session="c"][data-state="attention"]');
  assert.deepEqual(await order(page), ["a", "b", "c", null]);
  assert.deepEqual(await animations(page), []);

  // b ends and d starts: c slides left into b's place, d appears after it.
  const d = session("d");
  await emit(page, "sessions-changed", snapshot(3, [{ ...c, state: "attention" }, d, a]));
  assert.deepEqual(
    (await animationsOnceOrdered(page, ["a", "c", "d", null])).map((x) => [x.target, x.from]),
    [["c", "translate(196px, 0px)"]],
  );

  // The pointer leaves the window: the live order returns with slides.
  await finishAnimations(page);
  await page.mouse.move(1300, 100);
  assert.deepEqual(
    (await animationsOnceOrdered(page, ["c", "d", "a", null])).map((x) => [x.target, x.from]),
    [["c", "translate(196px, 0px)"], ["d", "translate(196px, 0px)"], ["a", "translate(-392px, 0px)"]],
  );
  await page.close();
});

test("with a Macintosh user agent the order follows the native pointer events instead", async ({ context, origin }) => {
  const macintosh = async (page) => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Network.setUserAgentOverride", {
      userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)",
    });
  };
  const [a, b] = [session("a"), session("b")];
  const { page } = await cage(context, origin, [a, b], { beforeLoad: macintosh });
  await page.waitForFunction(() => window.__fake.targetsOf("pointer-moved").length === 1);
  assert.deepEqual(await page.evaluate(() => [window.__fake.targetsOf("pointer-moved"), window.__fake.targetsOf("pointer-left")]), [["cage"], ["cage"]]);

  // DOM pointer moves are not the source here: the order stays live.
  await page.mouse.move(300, 100);
  await emit(page, "sessions-changed", snapshot(2, [b, a]));
  await animationsOnceOrdered(page, ["b", "a", null]);

  await page.evaluate(() => window.__fake.emit("pointer-moved", [300, 100], "cage"));
  await emit(page, "sessions-changed", snapshot(3, [{ ...a, state: "attention" }, b]));
  await page.waitForSelector('article[data-session="a"][data-state="attention"]');
  assert.deepEqual(await order(page), ["b", "a", null]);

  await page.evaluate(() => window.__fake.emit("pointer-left", null, "cage"));
  await animationsOnceOrdered(page, ["a", "b", null]);
  await page.close();
});

test("a click on a session blade focuses that session", async ({ context, origin }) => {
  const { page } = await cage(context, origin, [session("a"), session("b")]);
  // Anywhere on the card: here its duration, under the cover button.
  const box = await page.locator('article[data-session="b"] strong').boundingBox();
  await page.mouse.click(box.x + 5, box.y + 5);
  await page.locator('article:not([data-session])').click();
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "focus_session"));
  await page.waitForTimeout(50);
  assert.deepEqual(await page.evaluate(() => window.__fake.callsOf("focus_session")), [{ agent: "claude-code", identifier: "b" }]);
  await page.close();
});

export default runner;
