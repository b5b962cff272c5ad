import { describe, expect, it } from "vitest";
import { durationStep, formatDuration, lastPathComponent } from "../../src/lib/format";

describe("formatDuration", () => {
  it.each([
    [0, "0s"],
    [999, "0s"],
    [-5_000, "0s"],
    [59_999, "59s"],
    [60_000, "1m"],
    [3_599_999, "59m"],
    [3_600_000, "1h 00m"],
    [3_900_000, "1h 05m"],
    [90_061_000, "25h 01m"],
    [360_000_000, "100h 00m"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("lastPathComponent", () => {
  it.each([
    ["/Users/dev/bladecage", "bladecage"],
    ["/Users/dev/bladecage/", "bladecage"],
    ["C:\\Users\\dev\\bladecage", "bladecage"],
    ["/mixed\\separators/last", "last"],
    ["bladecage", "bladecage"],
    ["/", "/"],
    ["//\\", "//\\"],
    ["", ""],
  ])("%j answers %j", (path, last) => {
    expect(lastPathComponent(path)).toBe(last);
  });
});

describe("durationStep", () => {
  it("changes exactly when the duration's text does", () => {
    // Every second of the first three hours and across the 100-hour mark, below
    // zero and on the millisecond around each boundary.
    const times = [-5_000, -1];
    for (let s = 0; s < 3 * 3600; s += 1) times.push(s * 1000 - 1, s * 1000, s * 1000 + 999);
    for (let s = 100 * 3600 - 120; s < 100 * 3600 + 120; s += 1) times.push(s * 1000 - 1, s * 1000);
    for (let i = 1; i < times.length; i += 1) {
      const [a, b] = [times[i - 1], times[i]];
      expect(durationStep(a) === durationStep(b), `${a} ms vs ${b} ms`).toBe(formatDuration(a) === formatDuration(b));
    }
  });
});
