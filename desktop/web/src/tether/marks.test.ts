import { describe, expect, it } from "vitest";
import { memoryStore } from "../shell/keyValueStore";
import { createFakeShell } from "../shell/fakeShell";
import { markFields, markFromInfo, markFromKey, marksEqual, type TetherMark } from "./marks";
import { loadTetherMarks, saveTetherMark } from "./marksStore";

const mark = (stars: number, color: TetherMark["color"] = "", killed = false, tagged?: boolean): TetherMark =>
  tagged === undefined ? { stars, color, killed } : { stars, color, killed, tagged };

describe("marks from photo information", () => {
  it.each<[string, object, TetherMark | null]>([
    ["colour class wins over the label", { colorClass: "3", label: "Winner" }, mark(0, "orange")],
    ["colour class with a fraction", { colorClass: "8.9" }, mark(0, "gray")],
    ["colour class out of range falls to the label", { colorClass: "9", label: " Superior Alt " }, mark(0, "yellow")],
    ["label Grey", { label: "Grey" }, mark(0, "gray")],
    ["label magenta", { label: "magenta" }, mark(0, "purple")],
    ["label Pink", { label: "Pink" }, mark(0, "red")],
    ["unknown label", { label: "Select" }, null],
    ["rating -1 kills", { rating: "-1" }, mark(0, "", true)],
    ["rating 7 caps at 5", { rating: 7 }, mark(5)],
    ["rating 3.8 keeps 3", { rating: "3.8" }, mark(3)],
    ["tagged alone", { tagged: "1" }, mark(0, "", false, true)],
    ["untagged with stars", { rating: "2", tagged: "0" }, mark(2, "", false, false)],
    ["nothing", { rating: "0", colorClass: "0", label: "" }, null],
  ])("%s", (_name, info, expected) => {
    expect(markFromInfo(info)).toEqual(expected);
  });
});

describe("mark equality", () => {
  it("treats a missing tag as not tagged", () => {
    expect(marksEqual(mark(2, "red"), mark(2, "red", false, false))).toBe(true);
    expect(marksEqual(mark(2, "red"), mark(2, "red", false, true))).toBe(false);
    expect(marksEqual(mark(2, "red"), mark(2, "red", true))).toBe(false);
  });
});

describe("marks from the keyboard", () => {
  it.each<[string, TetherMark, string, boolean, TetherMark | null]>([
    ["3 sets orange", mark(0), "3", false, mark(0, "orange")],
    ["3 again changes nothing", mark(0, "orange"), "3", false, null],
    ["0 clears the colour", mark(2, "orange"), "0", false, mark(2)],
    ["0 on no colour changes nothing", mark(2), "0", false, null],
    ["9 is no colour", mark(0), "9", false, null],
    ["control 5 sets five stars", mark(1, "red"), "5", true, mark(5, "red")],
    ["control 0 clears the stars", mark(4), "0", true, mark(0)],
    ["control 6 is nothing", mark(4), "6", true, null],
    ["control with the same stars", mark(4), "4", true, null],
    ["a letter", mark(0), "a", false, null],
  ])("%s", (_name, before, key, stars, after) => {
    expect(markFromKey(before, key, stars)).toEqual(after);
  });
});

describe("saving a mark", () => {
  it.each<[TetherMark, Record<string, string>]>([
    [mark(4, "", true), { rating: "-1", label: "", colorClass: "0" }],
    [mark(3, "cyan", false, true), { rating: "3", label: "Typical alt", colorClass: "6", tagged: "1" }],
    [mark(9, "gray", false, false), { rating: "5", label: "Trash", colorClass: "8", tagged: "0" }],
  ])("writes %j as %j", (m, fields) => {
    expect(markFields(m)).toEqual(fields);
  });

  it("stores the mark under its path and answers skipped when the photo cannot be written", async () => {
    const shell = createFakeShell();
    const uninstall = shell.install();
    try {
      const store = memoryStore({ tetherMarks: { "/a.jpg": { stars: 1, color: "red", killed: false }, "/b.jpg": "junk" } });
      shell.handle("apply_local_image_metadata", () => {
        throw "Could not write";
      });
      expect(await saveTetherMark("/c.jpg", mark(2, "blue"), store)).toBe("skipped");
      expect(await loadTetherMarks(store)).toEqual({ "/a.jpg": mark(1, "red"), "/b.jpg": mark(0), "/c.jpg": mark(2, "blue") });
      shell.handle("apply_local_image_metadata", () => "exiftool");
      expect(await saveTetherMark("/c.jpg", mark(0), store)).toBe("exiftool");
      expect(store.saves).toBe(2);
      expect(await loadTetherMarks(memoryStore({ tetherMarks: [1] }))).toEqual({});
    } finally {
      uninstall();
    }
  });
});
