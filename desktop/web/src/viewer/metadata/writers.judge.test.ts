// The writers' output as real readers see it: ExifTool, djpeg, heif-info, heif-convert,
// pngcheck and xmllint, on photos made at test time.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fromUtf8 } from "./bytes";
import { embedHeifXmp, HeifEmbedError } from "./heifEmbed";
import { walkJpegForWriting } from "./jpegSegments";
import { writeJpegMetadata } from "./jpegWriter";
import { writePngXmp } from "./pngWriter";
import { makeFixtures, type Fixtures } from "./testing/fixtures";
import { exiftoolJson, readBytes, run, runBinary, tempFolder, validationWarnings, writeBytes } from "./testing/tools";
import { xmpFromFields } from "./xmpPacket";

const JUDGE_TIMEOUT = 60_000;
const CAPTION = "Zoë and Ørjan at the café — “final” 決勝";
const FIELDS = {
  caption: CAPTION,
  headline: "Cup final",
  keywords: "football, Zürich, final",
  creator: "Ada Lovelace, Ben Ørsted",
  supplementalCategory1: "Sport",
  supplementalCategory2: "Football",
  credit: "Ferry Lane",
  city: "Zürich",
  dateCreated: "2026-12-21",
  personInImage: "Zoë, Ørjan, and Ann",
  contactCity: "Zürich",
  contactEmail: "desk@example.com",
  altText: "Two players",
  colorClass: "2",
  rating: "4",
  "custom:ferrylane:LocalApply": "caption",
  "custom:nosuchprefix:Thing": "skipped",
};

let folder: ReturnType<typeof tempFolder>;
let fixtures: Fixtures;
const packet = xmpFromFields(FIELDS);
const quiet = () => {};

beforeAll(async () => {
  folder = tempFolder();
  fixtures = await makeFixtures(folder.path);
}, JUDGE_TIMEOUT);
afterAll(() => folder.dispose());

async function writeOut(name: string, bytes: Uint8Array): Promise<string> {
  const path = folder.file(name);
  writeBytes(path, bytes);
  return path;
}

async function packetIsWellFormed(text: string, name: string): Promise<void> {
  const path = await writeOut(`${name}.xmp`, new TextEncoder().encode(text));
  // xmllint reports namespace errors on stderr but still exits with 0.
  const { stderr } = await run("xmllint", ["--noout", path]);
  expect(stderr).toBe("");
}

async function expectNoNewWarnings(input: string, output: string): Promise<void> {
  const before = new Set(await validationWarnings(input));
  const after = (await validationWarnings(output)).filter((w) => !before.has(w));
  expect(after).toEqual([]);
}

/** The caption fields as ExifTool reads them, with and without declaring IPTC as UTF-8. */
async function expectCaptionFields(path: string, options: { iptc: boolean }): Promise<Record<string, unknown>> {
  for (const extra of [[], ["-charset", "iptc=UTF8"]]) {
    const tags = await exiftoolJson(path, extra);
    expect(tags["XMP-dc:Description"]).toBe(CAPTION);
    expect(tags["XMP-dc:Subject"]).toEqual(["football", "Zürich", "final"]);
    expect(tags["XMP-dc:Creator"]).toEqual(["Ada Lovelace", "Ben Ørsted"]);
    expect(tags["XMP-photoshop:SupplementalCategories"]).toEqual(["Sport", "Football"]);
    expect(tags["XMP-photoshop:City"]).toBe("Zürich");
    expect(tags["XMP-iptcExt:PersonInImage"]).toEqual(["Zoë", "Ørjan", "Ann"]);
    expect(tags["XMP-iptcCore:CreatorContactInfo"]).toEqual({ CiAdrCity: "Zürich", CiEmailWork: "desk@example.com" });
    if (options.iptc) {
      expect(tags["IPTC:Caption-Abstract"]).toBe(CAPTION);
      expect(tags["IPTC:Keywords"]).toEqual(["football", "Zürich", "final"]);
      expect(tags["IPTC:SupplementalCategories"]).toEqual(["Sport", "Football"]);
      expect(tags["IPTC:DateCreated"]).toBe("2026:12:21");
      expect(tags["IPTC:CodedCharacterSet"]).toBe("UTF8");
    }
  }
  return exiftoolJson(path);
}

const tailOf = (bytes: Uint8Array) => bytes.subarray(walkJpegForWriting(bytes).tailStart);

describe("JPEG output read by real programs", () => {
  it.each([
    ["jfifExif", 6, "Big-endian (Motorola, MM)"],
    ["camera", 6, "Little-endian (Intel, II)"],
    ["largeXmp", 6, "Big-endian (Motorola, MM)"],
    ["photoshop", 1, undefined],
  ] as const)("%s keeps its pixels and reads back exactly", async (name, orientation, byteOrder) => {
    const input = fixtures[name];
    const before = readBytes(input);
    const after = writeJpegMetadata(before, packet, FIELDS, quiet);
    const output = await writeOut(`${name}-out.jpg`, after);

    expect(Buffer.from(tailOf(after)).equals(Buffer.from(tailOf(before)))).toBe(true);
    const [pixelsBefore, pixelsAfter] = await Promise.all([runBinary("djpeg", ["-pnm", input]), runBinary("djpeg", ["-pnm", output])]);
    expect(pixelsAfter.equals(pixelsBefore)).toBe(true);

    const tags = await expectCaptionFields(output, { iptc: true });
    expect(tags["XMP-tiff:Orientation"]).toBe(orientation === 6 ? "Rotate 90 CW" : "Horizontal (normal)");
    if (byteOrder) expect(tags["IFD0:Orientation"]).toBe("Rotate 90 CW");
    if (byteOrder) expect(tags["File:ExifByteOrder"]).toBe(byteOrder);
    expect(tags["XMP-ferrylane:LocalApply"] ?? tags["XMP-ferrylane:Localapply"]).toBeDefined();
    await expectNoNewWarnings(input, output);
    const { stdout } = await run("exiftool", ["-b", "-XMP", output]);
    await packetIsWellFormed(stdout, name);
  }, JUDGE_TIMEOUT);

  it("merges with the photo's earlier XMP and IPTC instead of replacing them", async () => {
    const after = writeJpegMetadata(readBytes(fixtures.largeXmp), packet, FIELDS, quiet);
    const tags = await exiftoolJson(await writeOut("merged.jpg", after));
    expect(tags["XMP-xmp:Rating"]).toBe(4);
    expect(tags["XMP-xmp:Label"]).toBe("Red");
    expect(tags["XMP-exif:GPSLatitude"]).toBeDefined();
    expect(tags["XMP-dc:Title"]).toBe("Earlier title");
    expect(tags["XMP-photoshop:Credit"]).toBe("Ferry Lane");
    expect(tags["IPTC:By-line"]).toBe("Ada Lovelace, Ben Ørsted");
    expect(tags["IPTC:CopyrightNotice"]).toBe("Ingest Rights");
    expect(tags["IPTC:Source"]).toBe("Ingest Source");
    expect(tags["IPTC:Caption-Abstract"]).toBe(CAPTION);
  }, JUDGE_TIMEOUT);

  it("keeps the other Photoshop resources and drops the stale IPTC digest", async () => {
    const after = writeJpegMetadata(readBytes(fixtures.photoshop), packet, FIELDS, quiet);
    const tags = await exiftoolJson(await writeOut("photoshop-resources.jpg", after));
    expect(tags["Photoshop:PhotoshopThumbnail"]).toBeDefined();
    expect(tags["Photoshop:IPTCDigest"]).toBeUndefined();
    expect(tags["IPTC:CopyrightNotice"]).toBe("Ingest Rights");
    expect(tags["IPTC:Keywords"]).toEqual(["football", "Zürich", "final"]);
  }, JUDGE_TIMEOUT);

  it("refuses a truncated photo without writing anything", () => {
    expect(() => writeJpegMetadata(readBytes(fixtures.truncated), packet, FIELDS, quiet)).toThrow(/JPEG segment length invalid at marker 0x/);
  });
});

describe("PNG output read by real programs", () => {
  it.each(["plainPng", "xmpPng"] as const)("%s passes pngcheck and keeps its pixels", async (name) => {
    const input = fixtures[name];
    const after = writePngXmp(readBytes(input), packet, quiet);
    const output = await writeOut(`${name}-out.png`, after);
    await run("pngcheck", ["-q", output]);
    const [before, now] = await Promise.all([runBinary("pngtopnm", [input]), runBinary("pngtopnm", [output])]);
    expect(now.equals(before)).toBe(true);
    const tags = await expectCaptionFields(output, { iptc: false });
    if (name === "xmpPng") {
      expect(tags["XMP-xmp:Rating"]).toBe(2);
      expect(tags["XMP-dc:Title"]).toBe("Old PNG title");
      expect(tags["PNG:Comment"]).toBe("keep me");
    }
    await expectNoNewWarnings(input, output);
    const { stdout } = await run("exiftool", ["-b", "-XMP", output]);
    await packetIsWellFormed(stdout, name);
  }, JUDGE_TIMEOUT);
});

describe("HEIF output read by real programs", () => {
  it.each(["heic", "xmpHeic"] as const)("%s parses, decodes the same and reads back", async (name) => {
    const input = fixtures[name];
    const after = embedHeifXmp(readBytes(input), packet, quiet);
    const output = await writeOut(`${name}-out.heic`, after);
    await run("heif-info", [output]);
    await run("heif-convert", [input, folder.file(`${name}-before.png`)]);
    await run("heif-convert", [output, folder.file(`${name}-after.png`)]);
    const [before, now] = await Promise.all([
      runBinary("pngtopnm", [folder.file(`${name}-before.png`)]),
      runBinary("pngtopnm", [folder.file(`${name}-after.png`)]),
    ]);
    expect(now.equals(before)).toBe(true);
    const tags = await expectCaptionFields(output, { iptc: false });
    if (name === "heic") expect(tags["IFD0:Orientation"]).toBe("Rotate 90 CW");
    if (name === "xmpHeic") {
      expect(tags["XMP-xmp:Rating"]).toBe(5);
      expect(tags["XMP-dc:Title"]).toBe("Old HEIC title");
      expect(tags["XMP-photomech:ColorClass"]).toBeDefined();
    }
    await expectNoNewWarnings(input, output);
    const { stdout } = await run("exiftool", ["-b", "-XMP", output]);
    await packetIsWellFormed(stdout, name);
    expect(fromUtf8(after)).toContain("Zoë");
  }, JUDGE_TIMEOUT);

  it("refuses a layout it does not handle with its own error, leaving the fallback to run", () => {
    expect(() => embedHeifXmp(readBytes(fixtures.thumbnailHeic), packet, quiet)).toThrow(HeifEmbedError);
    expect(() => embedHeifXmp(readBytes(fixtures.thumbnailHeic), packet, quiet)).toThrow("HEIF item data is not stored at a file offset");
  });
});
