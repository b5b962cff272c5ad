// Session names on the cage and blade-details cards that have no place to break.
import assert from "node:assert/strict";
import { createRunner, openPage, showBladeDetails } from "./support.mjs";

const runner = createRunner();
const test = runner.test;

const session = (identifier, name) => ({
  agent: "claude-code",
  identifier,
  workingDirectory: `/home/dev/${identifier}`,
  name,
  state: "working",
  stateChangedAt: Date.now() - 5_000,
  startedAt: identifier.length,
});

test("cage: a long name without spaces breaks inside its card, as one with spaces wraps", async ({ context, origin }) => {
  const sessions = [
    session("solid", "x".repeat(120)),
    session("path", "refactor/the-session-monitor/and-its-parser/once-more/" + "z".repeat(40)),
    session("spaced", "a session name long enough to need more than one line in the card"),
    session("next", "neighbour"),
  ];
  const { page, problems } = await openPage(context, origin, {
    page: "cage",
    answers: { read_sessions: { version: 1, sessions }, focus_session: null },
    ready: (n) => document.querySelectorAll("main#Cage article").length === n,
    readyArg: sessions.length + 1,
  });
  const cards = await page.evaluate(() =>
    Array.from(document.querySelectorAll("main#Cage article[data-session]"), (card) => {
      const name = card.querySelector("header + span");
      const box = card.getBoundingClientRect();
      const text = name.getBoundingClientRect();
      return {
        id: card.dataset.session,
        inside: text.left >= box.left && text.right <= box.right && name.scrollWidth <= name.clientWidth,
        wraps: text.height > 1.5 * parseFloat(getComputedStyle(name).lineHeight),
      };
    }),
  );
  assert.deepEqual(cards, [
    { id: "solid", inside: true, wraps: true },
    { id: "path", inside: true, wraps: true },
    { id: "spaced", inside: true, wraps: true },
    { id: "next", inside: true, wraps: false },
  ]);
  assert.deepEqual(problems, []);
  await page.close();
});

test("blade-details: a long name without spaces breaks inside the card", async ({ context, origin }) => {
  const { page, problems } = await openPage(context, origin, {
    page: "blade-details",
    answers: { read_sessions: { version: 1, sessions: [session("solid", "y".repeat(60))] }, point_blade_details: null },
  });
  await showBladeDetails(page, "solid");
  const name = await page.evaluate(() => {
    const card = document.querySelector("main#BladeDetails article");
    const span = card.querySelector("header + span");
    const box = card.getBoundingClientRect();
    const text = span.getBoundingClientRect();
    return { inside: text.left >= box.left && text.right <= box.right && span.scrollWidth <= span.clientWidth };
  });
  assert.deepEqual(name, { inside: true });
  assert.deepEqual(problems, []);
  await page.close();
});

export default runner;
