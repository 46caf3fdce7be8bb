import { describe, expect, it } from "vitest";
import { COUNTRY_NAME_TO_IOC, ISO_TO_IOC } from "./countryTables";
import * as people from "./peopleRules";

describe("nationality codes", () => {
  it("holds both tables whole", () => {
    expect(COUNTRY_NAME_TO_IOC.size).toBe(251);
    expect(ISO_TO_IOC.size).toBe(143);
    for (const [key, code] of COUNTRY_NAME_TO_IOC) {
      expect(people.normalizeCountryKey(key)).toBe(key);
      expect(code).toMatch(/^[A-Z]{3}$/);
    }
  });

  it.each([
    ["Deutschland", ""],
    ["germany", "GER"],
    ["Germany ", "GER"],
    ["DEU", "GER"],
    ["GER", "GER"],
    ["xyz", "XYZ"],
    ["usa", "USA"],
    ["Côte d’Ivoire", ""],
    ["Côte d'Ivoire", "CIV"],
    ["  South   Korea ", "KOR"],
    ["democratic republic of the congo", "COD"],
    ["Lebanon", "LIB"],
    ["zaf", "RSA"],
    ["", ""],
    ["12", ""],
  ])("%j gives %j", (text, code) => expect(people.nationalityCode(text)).toBe(code));
});

describe("affix tokens", () => {
  it.each([
    ["of [nationality]", "", "", ""],
    ["#[group], [IOC]", "Brazil", "Reds", "#Reds, BRA"],
    ["[IOC]", "usa", "", "USA"],
    ["[iso] and [Ioc]", "germany", "", "GER and GER"],
    ["Number 9 for [NATIONALITY]", "England", "", "Number 9 for England"],
    ["[group], [nationality]", "", "Reds", "Reds"],
    ["[group] of [nationality] ,", "", "Reds", "Reds"],
    [", [group]", "", "", ""],
    ["  plain  text ", "", "", "plain  text"],
  ])("%j with %j and %j gives %j", (text, nation, group, result) => expect(people.applyAffixTokens(text, nation, group)).toBe(result));
});

describe("names and items", () => {
  it.each([
    ["/Storage/.ferrylane-local-scan-IMG_0042.jpg", undefined, "IMG_0042.jpg"],
    ["/Storage/.FERRYLANE-LOCAL-SCAN-a.jpg", "/Users/ann/a.heic", "a.heic"],
    ["/Storage/.ferrylane-local-scan-", undefined, ".ferrylane-local-scan-"],
    ["C:\\x\\b.jpg", ".ferrylane-local-scan-b.jpg", "b.jpg"],
  ])("review name of %j (local %j) is %j", (path, local, name) => expect(people.reviewDisplayName(path, local)).toBe(name));

  it.each([
    ["Celebrity 12", false],
    ["celebrity 3", false],
    ["__ignored__:Ada", false],
    ["Unknown", false],
    ["  ", false],
    ["Ada", true],
  ])("face named %j counts as named: %s", (name, named) => expect(people.isNamedFace({ name })).toBe(named));

  it.each([
    [{ recognizedFaces: [{ name: "Ada" }, { name: "" }, { name: "Ben" }] }, "Ada +1"],
    [{ recognizedFaces: [{}, {}] }, "Unidentified"],
    [{ recognizedFaces: [] }, "No faces"],
    [{ recognizedFaces: [], facesFilteredCount: 2 }, "2 face(s) filtered"],
    [{ recognizedFaces: [{ name: " Cleo " }] }, "Cleo"],
  ])("summary of %j is %j", (item, text) => expect(people.faceSummary(item)).toBe(text));

  it.each([
    [{ status: "rejected", recognizedFaces: [] }, "No faces found", false, false],
    [{ status: "applied", recognizedFaces: [{}] }, "Caption-Applied", false, false],
    [{ status: "pending", recognizedFaces: [], facesFilteredCount: 1 }, "Pending", true, false],
    [{ status: "pending" }, "Pending", false, true],
    [{ status: "odd", recognizedFaces: [{}] }, "Pending", false, false],
  ])("%j", (item, label, filteredOnly, noFaces) => {
    expect(people.itemStatusLabel(item)).toBe(label);
    expect(people.hasFilteredFacesOnly(item)).toBe(filteredOnly);
    expect(people.hasNoFacesPending(item)).toBe(noFaces);
  });

  it.each([
    [3, 5, 0, 2.5],
    [0, 5, 0, 5],
    [undefined, 5, 1, 0.5],
    [3, "x", 0, 0],
    [0.2, 1, 0, 0],
  ])("rescan size with scanned %j, requested %j, default %j is %j", (scanned, requested, fallback, size) =>
    expect(people.rescanMinFaceSize(scanned, requested, fallback)).toBe(size));

  it("counts ungrouped people only when the pseudo group is active", () => {
    expect(people.isInActiveGroups([], [])).toBe(true);
    expect(people.isInActiveGroups([], ["g1"])).toBe(false);
    expect(people.isInActiveGroups([], [" __ungrouped__ "])).toBe(true);
    expect(people.isInActiveGroups(["g1"], ["__ungrouped__", "g1"])).toBe(true);
    expect(people.isInActiveGroups(["g2"], ["g1"])).toBe(false);
  });

  it("decides which faces may be saved to the library", () => {
    const box = { Left: 0, Top: 0, Width: 0.1, Height: 0.1 };
    const library = [{ personName: "ada", references: [{ id: "r1" }] }, { personName: "Ben", references: [] }];
    expect(people.canSaveFaceToLibrary({ name: "Ada", boundingBox: box, source: "custom" }, library)).toBe(false);
    expect(people.canSaveFaceToLibrary({ name: "Ben", boundingBox: box, source: "custom" }, library)).toBe(true);
    expect(people.canSaveFaceToLibrary({ name: "Ben", boundingBox: box, source: "custom" })).toBe(false);
    expect(people.canSaveFaceToLibrary({ name: "Cleo", boundingBox: box, source: "ocr_number", sharpness: 3 })).toBe(true);
    expect(people.canSaveFaceToLibrary({ name: "Cleo", boundingBox: box, source: "library_text" })).toBe(false);
    expect(people.canSaveFaceToLibrary({ name: "Cleo", boundingBox: box, linkedFromOcr: true })).toBe(true);
    expect(people.canSaveFaceToLibrary({ name: "Cleo", source: "custom" }, [])).toBe(false);
    expect(people.personCoverReference({ references: [{ id: "a" }, { id: "b", thumbnailUrl: "/t/b" }] })).toEqual({ id: "b", thumbnailUrl: "/t/b" });
    expect(people.newGroupMember().personId).toMatch(/^new:[0-9a-f-]{36}$/);
  });
});
