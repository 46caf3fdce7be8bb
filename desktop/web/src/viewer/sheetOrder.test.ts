import { describe, expect, it } from "vitest";
import type { TetherMark } from "../tether/marks";
import { formatCapturedAt, infoPaths, noFilters, sheetShots, sortShots, tabLabels, type SheetFilters, type SheetSort } from "./sheetOrder";
import type { ViewerPhoto } from "./storagePaths";
import { closeTabAt } from "./useViewerTabs";

const shot = (name: string, at: number): ViewerPhoto => ({ id: `/p/${name}`, name, path: `/p/${name}`, at });
const shots = [shot("IMG_10.jpg", 5), shot("img_9.jpg", 5), shot("Ä.jpg", 9), shot("b.jpg", 1)];
const mark = (stars: number, color: TetherMark["color"] = "", tagged?: boolean): TetherMark => ({ stars, color, killed: false, ...(tagged === undefined ? {} : { tagged }) });

describe("sheet order", () => {
  it.each<[SheetSort, string[]]>([
    ["newest", ["Ä.jpg", "img_9.jpg", "IMG_10.jpg", "b.jpg"]],
    ["oldest", ["b.jpg", "img_9.jpg", "IMG_10.jpg", "Ä.jpg"]],
    ["az", ["Ä.jpg", "b.jpg", "img_9.jpg", "IMG_10.jpg"]],
    ["za", ["IMG_10.jpg", "img_9.jpg", "b.jpg", "Ä.jpg"]],
  ])("%s", (sort, names) => {
    expect(sortShots(shots, sort).map((s) => s.name)).toEqual(names);
  });

  const marks: Record<string, TetherMark> = { "/p/IMG_10.jpg": mark(5, "red", true), "/p/img_9.jpg": mark(3), "/p/b.jpg": mark(0, "green") };
  it.each<[string, Partial<SheetFilters>, string[]]>([
    ["no filter", {}, ["Ä.jpg", "b.jpg", "img_9.jpg", "IMG_10.jpg"]],
    ["five stars hides unrated", { stars: [5] }, ["IMG_10.jpg"]],
    ["zero stars never matches", { stars: [0] }, []],
    ["colour None keeps only uncoloured", { colours: [""] }, ["Ä.jpg", "img_9.jpg"]],
    ["colours and stars together", { colours: ["red", "green"], stars: [5] }, ["IMG_10.jpg"]],
    ["only tagged", { tag: "only" }, ["IMG_10.jpg"]],
    ["hide tagged", { tag: "hide" }, ["Ä.jpg", "b.jpg", "img_9.jpg"]],
  ])("%s", (_name, filters, names) => {
    expect(sheetShots(shots, "az", { ...noFilters, ...filters }, marks).sheet.map((s) => s.name)).toEqual(names);
  });

  it("shows 500 photos and reads information for 800, or all while filtering", () => {
    const many = Array.from({ length: 900 }, (_, i) => shot(`p${i}.jpg`, i));
    const { sorted, sheet } = sheetShots(many, "oldest", noFilters, {});
    expect([sheet.length, sheet.at(-1)?.name]).toEqual([500, "p499.jpg"]);
    expect(infoPaths(sorted, noFilters)).toHaveLength(800);
    expect(infoPaths(sorted, { ...noFilters, tag: "hide" })).toHaveLength(900);
  });
});

describe("tab labels and dates", () => {
  it("names tabs by folder, with the parent when two share a name", () => {
    const labels = tabLabels([
      { source: "local", path: "/Users/a/Shoots/Day 1" },
      { source: "storage", path: "/Storage/Day 1/" },
      { source: "local", path: "/Users/a/Other" },
    ]);
    expect(Object.values(labels)).toEqual(["Shoots / Day 1", "Storage / Day 1", "Other"]);
  });

  it.each([
    ["2024:03:09 14:05:33", "9 Mar 2024 14:05"],
    ["2024:12:31T23:59", "31 Dec 2024 23:59"],
    ["2024-03-09 14:05", "2024-03-09 14:05"],
    ["2024:13:09 14:05", "2024:13:09 14:05"],
    ["", ""],
  ])("captured %j shows %j", (value, shown) => {
    expect(formatCapturedAt(value)).toBe(shown);
  });
});

describe("closing tabs", () => {
  it.each<[number, string | null]>([
    [1, "c"],
    [2, "b"],
    [0, "b"],
  ])("closing tab %s of a, b, c activates %s", (at, next) => {
    expect(closeTabAt(["a", "b", "c"], at).next).toBe(next);
  });

  it("leaves nothing active when the last tab closes", () => {
    expect(closeTabAt(["a"], 0)).toEqual({ rest: [], next: null });
  });
});
