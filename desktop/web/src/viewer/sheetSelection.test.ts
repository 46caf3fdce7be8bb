import { describe, expect, it } from "vitest";
import { clickSelection, emptySelection, isTypingTarget, sheetKey, stepSelection, type KeyInfo, type Selection } from "./sheetSelection";
import { followStep, initialFollow } from "./followLatest";
import type { ViewerPhoto } from "./storagePaths";

const sheet = ["a", "b", "c", "d", "e"];
const plain = { toggle: false, range: false };

describe("selection", () => {
  it.each<[string, Selection, number, typeof plain, Selection]>([
    ["a click selects one", { ids: ["a", "b"], anchor: 0 }, 2, plain, { ids: ["c"], anchor: 2 }],
    ["toggle adds", { ids: ["a"], anchor: 0 }, 3, { toggle: true, range: false }, { ids: ["a", "d"], anchor: 3 }],
    ["toggle removes", { ids: ["a", "d"], anchor: 3 }, 0, { toggle: true, range: false }, { ids: ["d"], anchor: 0 }],
    ["shift takes the range in sheet order", { ids: ["d"], anchor: 3 }, 1, { toggle: false, range: true }, { ids: ["b", "c", "d"], anchor: 3 }],
    ["shift without anchor is a click", emptySelection, 1, { toggle: false, range: true }, { ids: ["b"], anchor: 1 }],
  ])("%s", (_name, before, index, mods, after) => {
    expect(clickSelection(before, sheet, index, mods)).toEqual(after);
  });

  it.each<[Selection, 1 | -1, string[]]>([
    [emptySelection, 1, ["a"]],
    [emptySelection, -1, []],
    [{ ids: ["a", "c"], anchor: 2 }, 1, ["d"]],
    [{ ids: ["e"], anchor: 4 }, 1, ["e"]],
    [{ ids: ["a"], anchor: 0 }, -1, ["a"]],
  ])("arrow from %j by %s", (before, step, ids) => {
    expect(stepSelection(before, sheet, step).ids).toEqual(ids);
  });
});

describe("keys", () => {
  const key = (k: string, mods: Partial<KeyInfo> = {}): KeyInfo => ({ key: k, metaKey: false, ctrlKey: false, altKey: false, ...mods });
  it.each<[KeyInfo, unknown]>([
    [key("U"), { kind: "upload" }],
    [key("u", { ctrlKey: true }), null],
    [key(" "), { kind: "preview" }],
    [key("a", { metaKey: true }), { kind: "selectAll" }],
    [key("a", { ctrlKey: true }), { kind: "selectAll" }],
    [key("3", { ctrlKey: true }), { kind: "mark", key: "3", stars: true }],
    [key("2"), { kind: "mark", key: "2", stars: false }],
    [key("2", { metaKey: true }), null],
    [key("2", { altKey: true }), null],
    [key("ArrowLeft"), { kind: "step", step: -1 }],
    [key("x"), null],
  ])("%j", (info, meaning) => {
    expect(sheetKey(info)).toEqual(meaning);
  });

  it("leaves keys typed into fields alone", () => {
    const field = { tagName: "input", isContentEditable: false } as unknown as EventTarget;
    const editable = { tagName: "DIV", isContentEditable: true } as unknown as EventTarget;
    const tile = { tagName: "DIV", isContentEditable: false } as unknown as EventTarget;
    expect([isTypingTarget(field), isTypingTarget(editable), isTypingTarget(tile), isTypingTarget(null)]).toEqual([true, true, false, false]);
  });
});

describe("following the newest shot", () => {
  const shot = (id: string, at: number): ViewerPhoto => ({ id, name: id, path: id, at });
  const two = [shot("a", 1), shot("b", 2)];
  const three = [...two, shot("c", 2)];

  it("selects a new shot while following, keeps the selection otherwise", () => {
    let memory = followStep(initialFollow(true), { shots: two, sheet: ["a", "b"], selection: emptySelection, follow: true, restore: null }).memory;
    const followed = followStep(memory, { shots: three, sheet: ["a", "b", "c"], selection: { ids: ["a"], anchor: 0 }, follow: true, restore: null });
    expect(followed.selection).toEqual({ ids: ["c"], anchor: 2 });
    memory = followStep(initialFollow(false), { shots: two, sheet: ["a", "b"], selection: emptySelection, follow: false, restore: null }).memory;
    const still = followStep(memory, { shots: three, sheet: ["a", "b", "c"], selection: { ids: ["a"], anchor: 0 }, follow: false, restore: null });
    expect(still.selection.ids).toEqual(["a"]);
    // Turning the setting on selects the newest at once.
    const turnedOn = followStep(still.memory, { shots: three, sheet: ["a", "b", "c"], selection: still.selection, follow: true, restore: null });
    expect(turnedOn.selection.ids).toEqual(["c"]);
  });

  it("restores a switched tab's selection and does not follow in that run or the next", () => {
    const restored = followStep(initialFollow(true), { shots: three, sheet: ["a", "b"], selection: emptySelection, follow: true, restore: ["a", "gone"] });
    expect(restored.selection).toEqual({ ids: ["a"], anchor: 0 });
    const after = followStep(restored.memory, { shots: [...three, shot("d", 9)], sheet: ["a", "b", "d"], selection: restored.selection, follow: true, restore: null });
    expect(after.selection.ids).toEqual(["a"]);
  });

  it("drops photos that left the sheet and skips a newest shot the filters hide", () => {
    const memory = followStep(initialFollow(true), { shots: two, sheet: ["a", "b"], selection: emptySelection, follow: true, restore: null }).memory;
    const hidden = followStep(memory, { shots: three, sheet: ["a"], selection: { ids: ["a", "b"], anchor: 1 }, follow: true, restore: null });
    expect(hidden.selection).toEqual({ ids: ["a"], anchor: 0 });
  });
});
