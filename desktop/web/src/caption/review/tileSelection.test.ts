// Clicks on review tiles: open, toggle, and Shift ranges from the tile selected last.
import { describe, expect, it } from "vitest";
import { prunedSelection, tileClick } from "./tileSelection";

const ids = ["1", "2", "3", "4", "5", "6", "7", "8", "9"];
const selectedAfter = (selected: string[], clicked: string, mods: { shift?: boolean; toggle?: boolean }) => {
  const outcome = tileClick(ids, new Set(selected), clicked, mods);
  return outcome.open ? "open" : [...outcome.selected].sort();
};

describe("tile clicks", () => {
  it.each([
    ["a plain click opens", [], "4", {}, "open"],
    ["Ctrl adds", ["2"], "4", { toggle: true }, ["2", "4"]],
    ["Ctrl removes", ["2", "4"], "4", { toggle: true }, ["2"]],
    ["Shift after 3 then 8, on 5, adds 5 to 8", ["3", "8"], "5", { shift: true }, ["3", "5", "6", "7", "8"]],
    ["Shift after 8 then 3, on 5, adds 3 to 5", ["8", "3"], "5", { shift: true }, ["3", "4", "5", "8"]],
    ["Shift with nothing selected selects the one", [], "6", { shift: true }, ["6"]],
    ["Shift from an item no longer listed toggles", ["gone"], "6", { shift: true }, ["6", "gone"]],
  ] as const)("%s", (_, selected, clicked, mods, expected) => {
    expect(selectedAfter([...selected], clicked, mods)).toEqual(expected);
  });

  it("keeps the selection object when every id is still listed, so nothing re-renders", () => {
    const selected = new Set(["2", "3"]);
    expect(prunedSelection(selected, ids)).toBe(selected);
    expect([...prunedSelection(new Set(["2", "x"]), ids)]).toEqual(["2"]);
  });
});
