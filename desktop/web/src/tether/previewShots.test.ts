import { describe, expect, it } from "vitest";
import { applyShow, clickShot, dropPaths, emptyShotList, shownMark, stepShot, targetShots, type ShotList } from "./previewShots";

const shot = (n: number) => ({ id: `/t/${n}.jpg`, name: `${n}.jpg`, path: `/t/${n}.jpg`, at: n });
const shots = (count: number) => Array.from({ length: count }, (_, i) => shot(i + 1));

describe("tether-preview-show", () => {
  it.each([
    ["an index past the end picks the last shot", { shots: shots(3), index: 99 }, 2, ["/t/3.jpg"]],
    ["a negative index picks the first", { shots: shots(3), index: -4 }, 0, ["/t/1.jpg"]],
    ["an empty selection selects the current shot alone", { shots: shots(3), index: 1, selected: [] }, 1, ["/t/2.jpg"]],
    ["selected ids outside the list are left out", { shots: shots(3), index: 0, selected: ["/t/9.jpg", "/t/3.jpg"] }, 0, ["/t/3.jpg"]],
    ["no list is an empty list", { shots: "no", index: 2 }, 0, []],
  ] as const)("%s", (_, payload, index, selected) => {
    const list = applyShow(emptyShotList, payload);
    expect([list.index, list.anchor, list.selected]).toEqual([index, index, selected]);
  });

  it("without an index keeps the current shot and drops selected ids that left", () => {
    const before: ShotList = { shots: shots(4), index: 2, anchor: 2, selected: ["/t/3.jpg", "/t/4.jpg"] };
    const after = applyShow(before, { shots: [shot(0), shot(1), shot(3), shot(5)] });
    expect(after.shots[after.index]?.id).toBe("/t/3.jpg");
    expect(after.selected).toEqual(["/t/3.jpg"]);
  });

  it("without an index and the current shot gone keeps its position in range", () => {
    const before: ShotList = { shots: shots(4), index: 3, anchor: 3, selected: [] };
    expect(applyShow(before, { shots: shots(2) }).index).toBe(1);
  });

  it("shots without a path are left out; a missing id is the path", () => {
    const list = applyShow(emptyShotList, { shots: [{ name: "x" }, { path: "/t/a.jpg" }], index: 0 });
    expect(list.shots).toEqual([{ id: "/t/a.jpg", name: "a.jpg", path: "/t/a.jpg", at: 0 }]);
  });
});

describe("filmstrip clicks", () => {
  const start: ShotList = applyShow(emptyShotList, { shots: shots(6), index: 0 });

  it("Shift from the second to the fifth selects the four between", () => {
    const list = clickShot(clickShot(start, 1, { toggle: false, range: false }), 4, { toggle: false, range: true });
    expect(list.selected).toEqual(["/t/2.jpg", "/t/3.jpg", "/t/4.jpg", "/t/5.jpg"]);
    expect(list.index).toBe(4);
  });

  it("Shift backwards ranges from the anchor too", () => {
    const list = clickShot(clickShot(start, 4, { toggle: false, range: false }), 2, { toggle: false, range: true });
    expect(list.selected).toEqual(["/t/3.jpg", "/t/4.jpg", "/t/5.jpg"]);
  });

  it("Command toggles without moving the current shot and moves the anchor", () => {
    const added = clickShot(start, 3, { toggle: true, range: false });
    expect([added.index, added.anchor, added.selected]).toEqual([0, 3, ["/t/1.jpg", "/t/4.jpg"]]);
    expect(clickShot(added, 0, { toggle: true, range: false }).selected).toEqual(["/t/4.jpg"]);
  });

  it("arrows move one and stop at the ends", () => {
    expect(stepShot(start, -1)).toBe(start);
    const next = stepShot(start, 1);
    expect([next.index, next.anchor, next.selected]).toEqual([1, 1, ["/t/2.jpg"]]);
    const last = applyShow(emptyShotList, { shots: shots(6), index: 5 });
    expect(stepShot(last, 1)).toBe(last);
  });
});

it("actions take the selection in list order, else the current shot", () => {
  const list: ShotList = { shots: shots(4), index: 1, anchor: 1, selected: ["/t/4.jpg", "/t/1.jpg"] };
  expect(targetShots(list).map((s) => s.id)).toEqual(["/t/1.jpg", "/t/4.jpg"]);
  expect(targetShots({ ...list, selected: [] }).map((s) => s.id)).toEqual(["/t/2.jpg"]);
  expect(targetShots(emptyShotList)).toEqual([]);
});

it("removed photos leave the list and the selection", () => {
  const list: ShotList = { shots: shots(4), index: 3, anchor: 3, selected: ["/t/4.jpg", "/t/2.jpg"] };
  const after = dropPaths(list, ["/t/4.jpg"]);
  expect([after.shots.length, after.index, after.selected]).toEqual([3, 2, ["/t/2.jpg"]]);
});

describe("shown mark", () => {
  const stored = { stars: 1, color: "red", killed: false } as const;
  const read = { stars: 2, color: "", killed: false } as const;
  const set = { stars: 0, color: "", killed: true } as const;
  it.each([
    ["nothing: the empty mark", {}, {}, {}, { stars: 0, color: "", killed: false }],
    ["stored only", { p: stored }, {}, {}, stored],
    ["read overrides stored", { p: stored }, { p: read }, {}, read],
    ["just set overrides read", { p: stored }, { p: read }, { p: set }, set],
    ["other photos do not count", { q: stored }, { q: read }, {}, { stars: 0, color: "", killed: false }],
  ] as const)("%s", (_, s, r, j, mark) => {
    expect(shownMark({ stored: s, read: r, set: j }, "p")).toEqual(mark);
  });
});
