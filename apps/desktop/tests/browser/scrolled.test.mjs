// Every page in a window smaller than its content, scrolled as far as it goes: what
// scrolls into view behind the content is the window's colour, in both schemes.
import assert from "node:assert/strict";
import { createRunner, decodePng, openPage, showBladeDetails, snapshot } from "./support.mjs";

const runner = createRunner();
const test = runner.test;

const windowBackground = { dark: "#131418", light: "#F9F9FB" };

const sessions = ["working", "attention", "task-running", "working", "attention", "task-running"].map((state, k) => ({
  agent: "claude-code",
  identifier: `s${k}`,
  workingDirectory: `/home/dev/project-${k}`,
  name: `Session ${k}`,
  state,
  stateChangedAt: Date.now() - 65_000,
  startedAt: k + 1,
}));
const answers = {
  read_sessions: snapshot(1, sessions),
  update_offer_read: { version: "1.5.0", notes: Array.from({ length: 40 }, (_, i) => `- change ${i + 1}`).join("\n") },
  point_blade: null,
  point_blade_details: null,
};

// Each page in a window that its content overflows in the directions named.
const narrowed = [
  { page: "cage", viewport: { width: 700, height: 200 }, overflows: ["x", "y"], ready: () => document.querySelectorAll("main#Cage article").length === 7 },
  { page: "tray", viewport: { width: 200, height: 150 }, overflows: ["y"], ready: () => document.querySelectorAll("main#Tray article").length === 6 },
  { page: "indicator", viewport: { width: 28, height: 60 }, overflows: ["y"], ready: () => document.querySelectorAll("main#Indicator [data-session]").length === 6 },
  { page: "blade-details", viewport: { width: 120, height: 120 }, overflows: ["y"], show: "s1" },
  { page: "update", viewport: { width: 260, height: 150 }, overflows: ["y"], ready: () => document.querySelector("main#Update footer") !== null },
];

test("each page, narrowed and scrolled to its far corner, shows only its window colour behind its content", async ({ context, origin }) => {
  const failures = [];
  for (const { page: name, viewport, overflows, ready, show } of narrowed) {
    for (const scheme of ["dark", "light"]) {
      const { page, problems } = await openPage(context, origin, { page: name, viewport, colorScheme: scheme, answers, ready });
      if (show) await showBladeDetails(page, show);
      // What paints is then only the backgrounds of the document, the body and the page's main
      // (at once: a transition of `visibility` would keep a button shown for its duration).
      await page.addStyleTag({ content: "main * { visibility: hidden !important; transition: none !important; }" });
      const view = await page.evaluate(() => {
        const scroller = document.scrollingElement;
        scroller.scrollTo(scroller.scrollWidth, scroller.scrollHeight);
        return { x: scroller.scrollLeft, y: scroller.scrollTop, width: scroller.clientWidth, height: scroller.clientHeight };
      });
      for (const axis of overflows) assert.ok(view[axis] > 0, `${name}: the window scrolls along ${axis}`);
      const image = decodePng(await page.screenshot());
      const want = windowBackground[scheme];
      const wrong = [];
      for (let y = 0; y < view.height; y += 1) {
        for (let x = 0; x < view.width; x += 1) {
          const got = image.pixel(x, y);
          if (got !== want) wrong.push(`(${x + view.x}, ${y + view.y}) ${got}`);
        }
      }
      if (wrong.length > 0) failures.push(`${name} ${scheme}: ${wrong.length} pixels not ${want}, first ${wrong[0]}, last ${wrong.at(-1)}`);
      assert.deepEqual(problems, [], `${name} ${scheme}`);
      await page.close();
    }
  }
  assert.deepEqual(failures, []);
});

export default runner;
