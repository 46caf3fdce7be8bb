import { describe, expect, it } from "vitest";
import { emptyMark } from "./marks";
import { isTypingTarget, keyAction } from "./previewKeys";

const press = (key: string, mods: Partial<{ metaKey: boolean; ctrlKey: boolean; altKey: boolean }> = {}) => ({ key, metaKey: false, ctrlKey: false, altKey: false, ...mods });
const orange = { ...emptyMark(), color: "orange" as const };

describe("preview keys", () => {
  it.each([
    ["u uploads", press("u"), false, { kind: "upload" }],
    ["U uploads", press("U"), false, { kind: "upload" }],
    ["Command-U is not an upload", press("u", { metaKey: true }), false, null],
    ["Space with the menu open closes only the menu", press(" "), true, { kind: "close-menu" }],
    ["Escape asks to close", press("Escape"), false, { kind: "close" }],
    ["right arrow steps on", press("ArrowRight"), false, { kind: "step", delta: 1 }],
    ["up arrow steps back", press("ArrowUp"), false, { kind: "step", delta: -1 }],
    ["3 sets orange only where it is not set yet", press("3"), false, { kind: "marks", marks: [["/a", orange]] }],
    ["Control-4 sets four stars", press("4", { ctrlKey: true }), false, { kind: "marks", marks: [["/a", { ...emptyMark(), stars: 4 }], ["/b", { ...orange, stars: 4 }]] }],
    ["Option-3 changes nothing", press("3", { altKey: true }), false, null],
    ["a letter changes nothing", press("x"), false, null],
  ] as const)("%s", (_, key, menuOpen, action) => {
    expect(keyAction(key, menuOpen, [["/a", emptyMark()], ["/b", orange]])).toEqual(action);
  });

  it.each([
    [{ tagName: "INPUT" }, true],
    [{ tagName: "textarea" }, true],
    [{ tagName: "SELECT" }, true],
    [{ tagName: "DIV", isContentEditable: true }, true],
    [{ tagName: "BUTTON" }, false],
    [null, false],
  ])("%j is typed into: %s", (target, typing) => {
    expect(isTypingTarget(target as never)).toBe(typing);
  });
});
