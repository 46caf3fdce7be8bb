import { describe, expect, it } from "vitest";
import { facePositions, faceThumbStyle, kitNumberOf, suggestFaceNames, suggestKitNumbers, type DetectedFace } from "./faceNaming";
import { splitNames } from "./metadataNames";

const at = (Left: number, extra: Partial<DetectedFace> = {}): DetectedFace => ({ boundingBox: { Left, Top: 0.2, Width: 0.1, Height: 0.1 }, confidence: 90, ...extra });

describe("suggestFaceNames", () => {
  it.each([
    {
      what: "metadata names go to unrecognised faces from left to right",
      faces: [at(0.6), at(0.1)],
      names: ["Sam Byrne", "Alex Rowe"],
      drafts: ["Alex Rowe", "Sam Byrne"],
      metadata: { 0: true, 1: true },
      sheet: {},
      skipped: {},
    },
    {
      what: "a recognised face keeps its name and the other face takes the unused metadata name",
      faces: [at(0.1, { name: "alex rowe", source: "custom" }), at(0.5)],
      names: ["Sam Byrne", "Alex Rowe"],
      drafts: ["alex rowe", "Sam Byrne"],
      metadata: { 1: true },
      sheet: {},
      skipped: {},
    },
    {
      what: "two faces recognised as one person: the higher score keeps it, the other is skipped",
      faces: [at(0.1, { name: "Kit Moss", source: "celebrity", confidence: 80 }), at(0.5, { name: "Kit Moss", source: "celebrity", confidence: 95 })],
      names: [],
      drafts: ["", "Kit Moss"],
      metadata: {},
      sheet: {},
      skipped: { 0: true },
    },
    {
      what: "a face sheet name fills a face the metadata left, and a duplicate of it loses its mark",
      faces: [at(0.1, { name: "Jo Park", source: "document_text", confidence: 50 }), at(0.5, { name: "Jo Park", source: "document_text", confidence: 70 }), at(0.8, { name: "Ann", source: "other" })],
      names: [],
      drafts: ["", "Jo Park", ""],
      metadata: {},
      sheet: { 1: true },
      skipped: { 0: true },
    },
    {
      what: "names run out before the faces do",
      faces: [at(0.1), at(0.3), at(0.5)],
      names: [" ", "Ann Lee"],
      drafts: ["Ann Lee", "", ""],
      metadata: { 0: true },
      sheet: {},
      skipped: {},
    },
    {
      what: "a metadata name equal to a face's duplicate is marked once and skipped on the worse face",
      faces: [at(0.1, { confidence: 99 }), at(0.5, { name: "Bo Chan", source: "custom", confidence: 40 })],
      names: ["Bo Chan", "Bo Chan"],
      drafts: ["", "Bo Chan"],
      metadata: {},
      sheet: {},
      skipped: {},
    },
  ])("$what", ({ faces, names, drafts, metadata, sheet, skipped }) => {
    const result = suggestFaceNames(faces, names);
    expect(result.nameDrafts).toEqual(drafts);
    expect(result.nameFromMetadata).toEqual(metadata);
    expect(result.nameFromDocumentText).toEqual(sheet);
    expect(result.suggestedSkippedFaces).toEqual(skipped);
  });
});

describe("splitNames", () => {
  it.each([
    ["Alex Rowe, Sam Byrne and Kit Moss", ["Alex Rowe", "Sam Byrne", "Kit Moss"]],
    ["Alex Rowe,  AND Sam Byrne", ["Alex Rowe", "Sam Byrne"]],
    ["Ann Lee; Bo Chan & Cy Dow", ["Ann Lee", "Bo Chan", "Cy Dow"]],
    ["Andrea Anderson", ["Andrea Anderson"]],
    ["The team celebrates after the final whistle", ["The team celebrates after the final whistle"]],
    [" , ;", []],
  ])("%s", (text, names) => expect(splitNames(text)).toEqual(names));
});

describe("kit numbers", () => {
  const people = [
    { personName: "Ann Lee", groupIds: ["g1"], recognitionNumber: "No. 123a" },
    { personName: "Bo Chan", groupIds: [], recognitionNumber: "1234" },
    { personName: "Cy Dow", groupIds: ["g2"], recognitionNumber: "9" },
  ];
  it.each([
    { what: "a detected number wins over the library", face: { detectedNumber: 7, source: "custom", name: "Ann Lee" }, draft: "", groups: [], kit: "7" },
    { what: "a celebrity match has none", face: { source: "celebrity", name: "Ann Lee" }, draft: "", groups: [], kit: "" },
    { what: "a library match gives its digits", face: { source: "custom", name: "ann lee " }, draft: "", groups: [], kit: "123" },
    { what: "the draft names the person", face: { source: "custom", name: "Cy Dow" }, draft: "Bo Chan", groups: [], kit: "123" },
    { what: "a person outside the upload's groups is not used", face: { source: "custom", name: "Cy Dow" }, draft: "", groups: ["g1"], kit: "" },
    { what: "an ungrouped person needs the ungrouped marker", face: { source: "custom", name: "Bo Chan" }, draft: "", groups: ["g1"], kit: "" },
    { what: "the ungrouped marker allows an ungrouped person", face: { source: "custom", name: "Bo Chan" }, draft: "", groups: ["__ungrouped__"], kit: "123" },
  ])("$what", ({ face, draft, groups, kit }) => expect(suggestKitNumbers([face], [draft], people, groups)).toEqual([kit]));
  it.each([["No. 123a", "123"], ["1234", "123"], ["", ""], [42, "42"]])("%s reads as %s", (value, kit) => expect(kitNumberOf(value)).toBe(kit));
});

describe("face positions and thumbnails", () => {
  it("numbers faces by Left, then Top, then detection order", () => {
    const faces = [at(0.5), { boundingBox: { Left: 0.1, Top: 0.6, Width: 0.1, Height: 0.1 } }, { boundingBox: { Left: 0.1, Top: 0.1, Width: 0.1, Height: 0.1 } }, at(0.5)];
    expect(facePositions(faces)).toEqual({ 0: 3, 1: 2, 2: 1, 3: 4 });
  });
  it("centres the face in the square", () => {
    const style = faceThumbStyle(1000, 500, { Left: 0.4, Top: 0.2, Width: 0.1, Height: 0.4 }, 72);
    // The face is 100 × 200 px; the square shows 248 px of the photo.
    const scale = 72 / 248;
    expect(style.width).toBeCloseTo(1000 * scale);
    expect(style.height).toBeCloseTo(500 * scale);
    expect(style.left).toBeCloseTo(-(450 * scale - 36));
    expect(style.top).toBeCloseTo(-(200 * scale - 36));
  });
  it("keeps a box of no size from dividing by zero", () => {
    const style = faceThumbStyle(100, 100, { Left: 0.5, Top: 0.5, Width: 0, Height: 0 });
    expect(Number.isFinite(style.width)).toBe(true);
  });
});
