// Names read back from photos that ExifTool wrote, as a camera or agency tool would.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { metadataGroups, namesFromGroups, readMetadataNames, tagText, type MetadataField } from "./metadataNames";

let folder = "";
const photo = (name: string) => new Blob([readFileSync(join(folder, name))]);

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "fl-metadata-names-"));
  execFileSync("vips", ["black", join(folder, "tagged.jpg"), "64", "48"]);
  execFileSync("exiftool", [
    "-q",
    "-overwrite_original",
    "-IPTC:By-line=Pat Shooter",
    "-IPTC:Caption-Abstract=Sam Byrne, Alex Rowe and Kit Moss celebrate",
    "-IPTC:Headline=Jo Park & Ann Lee",
    "-XMP-iptcExt:PersonInImage=Bo Chan",
    "-XMP-iptcExt:PersonInImage+=Cy Dow; bo chan",
    "-XMP-getty:Personality=Dee Fox",
    "-XMP-dc:Description=Ignored while IPTC has a caption",
    join(folder, "tagged.jpg"),
  ]);
  execFileSync("vips", ["black", join(folder, "xmp-caption.jpg"), "64", "48"]);
  execFileSync("exiftool", ["-q", "-overwrite_original", "-XMP-dc:Description=Eve Gray and Finn Hale", join(folder, "xmp-caption.jpg")]);
  execFileSync("vips", ["black", join(folder, "plain.png"), "64", "48"]);
  writeFileSync(join(folder, "broken.jpg"), Buffer.from([0xff, 0xd8, 0xff, 0xe1, 0x00, 0x10, 0x45, 0x78]));
});
afterAll(() => rmSync(folder, { recursive: true, force: true }));

describe("readMetadataNames on ExifTool-written files", () => {
  it.each<[string, MetadataField, string[]]>([
    ["tagged.jpg", "personInImage", ["Bo Chan", "Cy Dow"]],
    ["tagged.jpg", "personality", ["Dee Fox"]],
    ["tagged.jpg", "caption", ["Sam Byrne", "Alex Rowe", "Kit Moss celebrate"]],
    ["tagged.jpg", "headline", ["Jo Park", "Ann Lee"]],
    ["xmp-caption.jpg", "caption", ["Eve Gray", "Finn Hale"]],
    ["xmp-caption.jpg", "headline", []],
    ["plain.png", "personInImage", []],
    ["broken.jpg", "caption", []],
  ])("%s, %s", async (name, field, names) => expect(await readMetadataNames(photo(name), field)).toEqual(names));
});

describe("tag values", () => {
  it.each<[unknown, string]>([
    ["  Ann  ", "Ann"],
    [{ lang: "x-default", value: " Bo Chan " }, "Bo Chan"],
    [{ description: " Cy " }, "Cy"],
    [{ description: ["Dee", "Eve"] }, "Dee, Eve"],
    [{ value: [" Finn ", "", { value: "Gus" }] }, "Finn, Gus"],
    [{ description: [] }, ""],
    [42, ""],
    [null, ""],
  ])("%j reads as %j", (value, text) => expect(tagText(value)).toBe(text));

  it("takes person tags by their key without blanks, dashes and underscores, IPTC first", () => {
    const groups = metadataGroups({ xmp: { "Person In-Image": ["Xmp One"] }, iptc: { Person_Shown: "Iptc One" }, exif: { PersonInImage: "Not metadata names" } });
    expect(namesFromGroups(groups, "personInImage")).toEqual(["Iptc One", "Xmp One"]);
  });
  it("takes Getty's personality under its prefixed key", () => {
    expect(namesFromGroups(metadataGroups({ xmp: { "GettyImagesGIFT:Personality": "Kay Lin" } }), "personality")).toEqual(["Kay Lin"]);
  });
});
