// Texts far longer than their boxes: the cards keep their duration and label
// inside, the tray row and the update window never scroll sideways.
import assert from "node:assert/strict";
import { createRunner, openPage, showBladeDetails } from "./support.mjs";

const runner = createRunner();
const test = runner.test;

const session = (identifier, extra = {}) => ({
  agent: "claude-code",
  identifier,
  workingDirectory: `/home/dev/${identifier}`,
  name: `Session ${identifier}`,
  state: "attention",
  stateChangedAt: Date.now() - 3_900_000,
  startedAt: identifier.length,
  ...extra,
});

const longNames = {
  words: "a session name that goes on and on and on, far longer than any card could ever hold in its few lines of text, and then some more words after that",
  solid: "x".repeat(400),
  short: "fix the parser",
};

/** Where each card's parts lie against the card's own rectangle. */
function readCards(selector) {
  return Array.from(document.querySelectorAll(selector), (card) => {
    const box = card.getBoundingClientRect();
    const name = card.querySelector("header + span");
    const within = (element) => {
      const r = element.getBoundingClientRect();
      return r.top >= box.top && r.bottom <= box.bottom && r.left >= box.left && r.right <= box.right;
    };
    const nameBox = name.getBoundingClientRect();
    const duration = card.querySelector("strong");
    return {
      id: card.dataset.session ?? card.dataset.state,
      height: box.height,
      name: within(name),
      nameAboveDuration: nameBox.bottom <= duration.getBoundingClientRect().top,
      duration: within(duration),
      label: within(card.querySelector("em")),
      lines: Math.round(nameBox.height / parseFloat(getComputedStyle(name).lineHeight)),
    };
  });
}

test("cage and blade-details cards: a name of many lines keeps the duration and the label inside the card", async ({ context, origin }) => {
  const sessions = Object.entries(longNames).map(([id, name]) => session(id, { name }));
  const cage = await openPage(context, origin, {
    page: "cage",
    answers: { read_sessions: { version: 1, sessions }, focus_session: null },
    ready: (n) => document.querySelectorAll("main#Cage article[data-session]").length === n,
    readyArg: sessions.length,
  });
  const cards = await cage.page.evaluate(`(${readCards})("main#Cage article[data-session]")`);
  const details = await openPage(context, origin, {
    page: "blade-details",
    answers: { read_sessions: { version: 1, sessions }, point_blade_details: null },
  });
  for (const { identifier } of sessions) {
    await showBladeDetails(details.page, identifier);
    await details.page.waitForFunction(
      (name) => document.querySelector("main#BladeDetails article header + span")?.textContent === name,
      sessions.find((s) => s.identifier === identifier).name,
    );
    const [card] = await details.page.evaluate(`(${readCards})("main#BladeDetails article")`);
    cards.push({ ...card, id: `details ${identifier}` });
  }
  const inside = { height: 172, name: true, nameAboveDuration: true, duration: true, label: true };
  assert.deepEqual(
    cards.map(({ lines, ...rest }) => rest),
    ["words", "solid", "short", "details words", "details solid", "details short"].map((id) => ({ id, ...inside })),
  );
  // The long names stop at the lines that fit; the short one keeps its single line.
  assert.deepEqual(cards.map((c) => c.lines), [4, 4, 1, 4, 4, 1]);
  assert.deepEqual([...cage.problems, ...details.problems], []);
  await cage.page.close();
  await details.page.close();
});

const noSidewaysScroll = () => {
  const root = document.documentElement;
  return { page: root.scrollWidth <= root.clientWidth };
};

test("tray: a long working directory ends in an ellipsis and the page does not scroll sideways", async ({ context, origin }) => {
  const directory = `/home/dev/${"a-very-long-working-directory-name-".repeat(4)}end`;
  const { page, problems } = await openPage(context, origin, {
    page: "tray",
    answers: {
      read_sessions: { version: 1, sessions: [session("long", { workingDirectory: directory }), session("plain")] },
      update_offer_read: null,
    },
    ready: () => document.querySelectorAll("main#Tray article").length === 2,
  });
  const view = await page.evaluate(`(() => {
    const rows = Array.from(document.querySelectorAll("main#Tray article"), (row) => {
      const column = row.querySelector(":scope > div");
      const directory = column.lastElementChild;
      const style = getComputedStyle(column);
      return {
        display: getComputedStyle(directory).display,
        clipped: column.scrollWidth > column.clientWidth,
        ellipsis: style.textOverflow === "ellipsis" && style.overflowX === "hidden",
        inside: column.getBoundingClientRect().right <= row.getBoundingClientRect().right,
      };
    });
    return { rows, ...(${noSidewaysScroll})() };
  })()`);
  assert.deepEqual(view, {
    rows: [
      { display: "inline", clipped: true, ellipsis: true, inside: true },
      { display: "inline", clipped: false, ellipsis: true, inside: true },
    ],
    page: true,
  });
  assert.deepEqual(problems, []);
  await page.close();
});

test("update: a notes line and a failure without spaces wrap inside the window", async ({ context, origin }) => {
  const url = `https://releases.example.com/bladecage/${"download/".repeat(12)}notes.html`;
  const { page, problems } = await openPage(context, origin, {
    page: "update",
    answers: { update_offer_read: { version: "1.5.0", notes: `See\n${url}\nfor everything.` } },
    ready: () => document.querySelector("main#Update section") !== null,
  });
  await page.evaluate((text) => {
    window.__fake.failing.update_install = text;
  }, `failed:${"x".repeat(200)}`);
  await page.getByRole("button", { name: "Install and Restart" }).click();
  await page.waitForSelector("main#Update div > p[role=alert]");
  const view = await page.evaluate(`(() => {
    const fits = (element) => element.scrollWidth <= element.clientWidth;
    return {
      notes: fits(document.querySelector("main#Update section")),
      failure: fits(document.querySelector("main#Update div > p[role=alert]")),
      ...(${noSidewaysScroll})(),
    };
  })()`);
  assert.deepEqual(view, { notes: true, failure: true, page: true });
  assert.deepEqual(problems, []);
  await page.close();
});

export default runner;
