// The pure rules behind the setup panel's pickers, group editor, sliders and ignored people.
import { describe, expect, it } from "vitest";
import { containsFolderPath, groupChoices, searchGroupChoices } from "./groupChoices";
import { cleanKitNumber, cleanShorthandCode, groupSaveBody, type GroupDraft } from "./groupSave";
import { snapSliderValue } from "./FilledSlider";
import { activeIgnoredPeople, ignoreTimeLeft, ignoreUntil, upsertIgnoredPerson } from "./ignoredPeople";
import { canStartLocalWatch, insideLocalFolder, sameLocalFolder, watchingText } from "./watchSourceRules";

describe("active group picker", () => {
  const choices = groupChoices([{ id: "s", name: "Stars" }, { id: "a", name: "Arrows", personCount: 4 }, { id: "b", name: "Barons" }]);
  it("lists Ungrouped first, then by name", () => expect(choices.map((c) => c.name)).toEqual(["Ungrouped", "Arrows", "Barons", "Stars"]));
  it.each([
    ["ar", ["Arrows", "Barons", "Stars"]],
    ["s", ["Stars", "Arrows", "Barons"]],
    ["zz", []],
    ["  ", ["Ungrouped", "Arrows", "Barons", "Stars"]],
  ])("search %j", (text, names) => expect(searchGroupChoices(choices, text).map((c) => c.name)).toEqual(names));
  it.each([
    ["/Storage/a/", ["/Storage/a"], true],
    ["/Storage/a", ["/Storage/a//"], true],
    ["/Storage/ab", ["/Storage/a"], false],
    ["/", ["//"], false],
    ["//", ["//"], true],
  ])("containsFolderPath(%j, %j)", (path, list, found) => expect(containsFolderPath(path, list)).toBe(found));
});

describe("group editor save", () => {
  const draft = (patch: Partial<GroupDraft> = {}): GroupDraft => ({
    name: "Team",
    loadedName: "Team",
    code: "A1",
    prefix: " of ",
    suffix: "",
    members: [
      { personId: "1", personName: " Ada ", namePrefix: "of", nameSuffix: "x", recognitionNumber: "7a12b", nationality: " AUS ", photos: 3 },
      { personId: "2", personName: "  " },
    ],
    ...patch,
  });
  it("cleans the shorthand code and kit numbers as typed", () => {
    expect(cleanShorthandCode("A-1 b")).toBe("a1b");
    expect(cleanShorthandCode("abcdefghij")).toBe("abcdefgh");
    expect(cleanKitNumber("7a12b")).toBe("712");
  });
  it("trims rows, empties affixes equal to the group's, keeps other fields, drops nameless rows", () => {
    const built = groupSaveBody(draft(), true);
    expect(built).toEqual({
      body: {
        replacementCode: "a1",
        defaultNamePrefix: "of",
        defaultNameSuffix: "",
        members: [{ personId: "1", personName: "Ada", namePrefix: "", nameSuffix: "x", recognitionNumber: "712", nationality: "AUS", photos: 3 }],
      },
    });
  });
  it.each([
    [{ name: "New" }, true, "groupName", true],
    [{}, false, "replacementCode", false],
  ])("sends %j with recognition %s: %s present %s", (patch, allowed, key, present) => {
    const built = groupSaveBody(draft(patch), allowed);
    expect("body" in built && key in built.body).toBe(present);
  });
  it.each([
    [{ name: " " }, "Group name is required"],
    [{ members: [{ personName: "" }] }, "Add at least one member with a name"],
  ])("refuses %j", (patch, error) => expect(groupSaveBody(draft(patch), true)).toEqual({ error }));
});

describe("sliders", () => {
  it.each([
    [0.37 * 15, 0, 15, 0.5, 5.5],
    [99, 0, 15, 0.5, 15],
    [-3, 0, 10, 1, 0],
    [52.6, 50, 99, 1, 53],
    [0.30000000000000004, 0, 1, 0.1, 0.3],
  ])("snap(%d in %d..%d step %d) = %d", (value, min, max, step, snapped) => expect(snapSliderValue(value, min, max, step)).toBe(snapped));
});

describe("ignored people", () => {
  const now = 1_000_000_000_000;
  it.each([
    [now + 90 * 60_000, "1.5 hours left"],
    [now + 2 * 3_600_000, "2 hours left"],
    [now + 20_000, "1 min left"],
    [now + 70 * 3_600_000, "3 days left"],
    [now + 3_600_000, "1 hour left"],
    [now, "Expired"],
    [null, "Forever"],
  ])("time left until %s", (until, text) => expect(ignoreTimeLeft(until, now)).toBe(text));
  it("keeps the active, the latest per person, and forever as null", () => {
    const list = [
      { personName: "Ada  Moreno", until: now + 1000 },
      { personName: "", until: null },
      { personName: "Old", until: now - 1 },
      { personName: "Odd", until: "soon" },
      { personName: "ada moreno", until: null, includeInReview: true },
    ];
    expect(activeIgnoredPeople(list, now)).toEqual([{ personName: "ada moreno", until: null, includeInReview: true }]);
    expect(ignoreUntil("forever", now)).toBeNull();
    expect(ignoreUntil("10m", now)).toBe(now + 600_000);
    expect(upsertIgnoredPerson(list, { personName: "Lena", until: now - 5, includeInReview: false }, now)).toHaveLength(1);
  });
});

describe("watch source", () => {
  const facts = { localFolder: "/Users/a/in", watching: false, destinationMode: "folder" as const, storageDestination: null, destinationFolder: "/Users/a/in/" };
  it.each([
    ["destination equals the watch folder", facts, false],
    ["a Storage destination is set", { ...facts, storageDestination: "/Storage/done" }, true],
    ["another destination folder", { ...facts, destinationFolder: "/Users/a/out" }, true],
    ["kept in the watch folder", { ...facts, destinationMode: "source" as const }, true],
    ["already watching", { ...facts, destinationMode: "source" as const, watching: true }, false],
    ["no folder", { ...facts, localFolder: "" }, false],
  ])("can start when %s: %s", (_, f, can) => expect(canStartLocalWatch(f)).toBe(can));
  it("compares folders after normalising", () => {
    expect(sameLocalFolder("C:\\in\\", "C:/in")).toBe(true);
    expect(insideLocalFolder("/a/in/done", "/a/in/")).toBe(true);
    expect(insideLocalFolder("/a/inside", "/a/in")).toBe(false);
    expect(watchingText(true, 1, "x.jpg")).toBe("Watching · 1 image · last x.jpg");
    expect(watchingText(false, 3, null)).toBe("Not watching");
  });
});
