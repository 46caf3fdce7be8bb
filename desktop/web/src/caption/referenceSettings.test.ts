import { describe, expect, it } from "vitest";
import { configuredLibraries, readImagesPerRow, readMetadataField, readNameMode, readSectionOpen, readStoredLibraries, readSwitch, referenceKeys } from "./referenceSettings";

const store = (values: Record<string, string>) => ({ getItem: (k: string) => values[k] ?? null, setItem: () => undefined });

describe("stored uploader settings", () => {
  it.each([
    ["", 1],
    ["7", 1],
    ["3", 3],
    ["4", 4],
    ["2.5", 1],
  ])("images per row %j reads as %i", (value, n) => expect(readImagesPerRow(store({ [referenceKeys.imagesPerRow]: value }))).toBe(n));
  it.each([
    [{}, "personInImage", "placeholder"],
    [{ [referenceKeys.metadataField]: "headline", [referenceKeys.metadataMode]: "auto" }, "headline", "auto"],
    [{ [referenceKeys.metadataField]: "Headline", [referenceKeys.metadataMode]: "AUTO" }, "personInImage", "placeholder"],
  ])("%j", (values, field, mode) => {
    expect(readMetadataField(store(values))).toBe(field);
    expect(readNameMode(store(values))).toBe(mode);
  });
  it("switches and sections are on only for 1", () => {
    const s = store({ [referenceKeys.metadataEnabled]: "1", [referenceKeys.documentTextEnabled]: "true", "caption-reference-tool-batch": "1" });
    expect([readSwitch(s, referenceKeys.metadataEnabled), readSwitch(s, referenceKeys.documentTextEnabled)]).toEqual([true, false]);
    expect([readSectionOpen(s, "batch"), readSectionOpen(s, "ingestTools")]).toEqual([true, false]);
  });
  it("a refusing storage reads as the defaults", () => {
    const refusing = { getItem: () => { throw new Error("denied"); }, setItem: () => undefined };
    expect([readImagesPerRow(refusing), readMetadataField(refusing), readNameMode(refusing)]).toEqual([1, "personInImage", "placeholder"]);
  });
});

describe("matching libraries", () => {
  const fallback = configuredLibraries({ useCelebrityLibrary: true, libraryPriority: "celebrity_first" });
  it("follow the configuration's defaults", () => {
    expect(configuredLibraries({})).toEqual({ useCustomLibrary: true, useCelebrityLibrary: false, libraryPriority: "custom_first" });
    expect(fallback).toEqual({ useCustomLibrary: true, useCelebrityLibrary: true, libraryPriority: "celebrity_first" });
  });
  it.each([
    [undefined, null],
    ["not json", null],
    [JSON.stringify({ useCustomLibrary: false, useCelebrityLibrary: false }), null],
    [JSON.stringify({ useCustomLibrary: false, useCelebrityLibrary: true, libraryPriority: "sideways" }), { useCustomLibrary: false, useCelebrityLibrary: true, libraryPriority: "celebrity_first" }],
    [JSON.stringify({ useCustomLibrary: true, libraryPriority: "custom_first" }), { useCustomLibrary: true, useCelebrityLibrary: false, libraryPriority: "custom_first" }],
  ])("stored %j reads as %j", (text, choice) => expect(readStoredLibraries(store(text === undefined ? {} : { [referenceKeys.librarySettings]: text }), fallback)).toEqual(choice));
});
