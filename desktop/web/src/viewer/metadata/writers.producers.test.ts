// The writers on photos whose metadata other producers wrote, read back with ExifTool and
// exiv2: written values exact, earlier values kept exactly, pixels and every byte outside the
// metadata unchanged, and no new warning from either reader.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ascii, u32 } from "./bytes";
import { embedHeifXmp } from "./heifEmbed";
import { isXmpInfo, itemBytes, readHeifStructure } from "./heifStructure";
import { walkJpegForWriting } from "./jpegSegments";
import { writeJpegMetadata } from "./jpegWriter";
import { writePngXmp } from "./pngWriter";
import {
  LONG_DESCRIPTION, LONG_IIM_CAPTION, makeProducerFixtures, type ProducerFixtures,
} from "./testing/producerFixtures";
import { exiftoolJson, readBytes, run, runBinary, tempFolder, validationWarnings, writeBytes } from "./testing/tools";
import type { TemplateFieldMap } from "./xmpFields";
import { xmpFromFields } from "./xmpPacket";

const TIMEOUT = 60_000;
let folder: ReturnType<typeof tempFolder>;
let fixtures: ProducerFixtures;

beforeAll(async () => {
  folder = tempFolder();
  fixtures = await makeProducerFixtures(folder.path);
}, TIMEOUT);
afterAll(() => folder.dispose());

/** One value as exiv2 prints it, without the language tag of a language alternative. */
async function exiv2Value(path: string, key: string): Promise<string | undefined> {
  const { stdout } = await run("exiv2", ["-K", key, "-Pv", path], { allowFailure: true });
  return stdout ? stdout.replace(/\n$/, "").replace(/^lang="x-default" /, "") : undefined;
}

/** What exiv2 says about a file besides its values: warnings and errors. */
async function exiv2Complaints(path: string): Promise<string[]> {
  const [all, packet] = await Promise.all([run("exiv2", ["-pa", path], { allowFailure: true }), run("exiv2", ["-pX", path], { allowFailure: true })]);
  return `${all.stderr}${packet.stderr}`.split("\n").filter(Boolean);
}

/** Complaints after the write that were not there before; ExifTool's count line is no complaint. */
const newLines = (before: string[], after: string[]) =>
  after.filter((line) => !before.includes(line) && !/^\d+ Warnings?\b/.test(line));

/** Byte ranges that must survive a write unchanged: everything but the metadata itself. */
function untouchedParts(path: string, bytes: Uint8Array): Buffer[] {
  if (path.endsWith(".jpg")) {
    const { segments, tailStart } = walkJpegForWriting(bytes);
    return [...segments.filter((s) => !s.isXmp && !s.isPhotoshop).map((s) => Buffer.from(bytes.subarray(s.start, s.end))),
      Buffer.from(bytes.subarray(tailStart))];
  }
  if (path.endsWith(".png")) {
    const parts: Buffer[] = [];
    for (let at = 8; at + 12 <= bytes.length; at += 12 + u32(bytes, at)) {
      const keyword = ascii(bytes, at + 8, 24);
      if (/^(XML:com\.adobe\.xmp|Raw profile type xmp)\0/.test(keyword)) continue;
      parts.push(Buffer.from(bytes.subarray(at, at + 12 + u32(bytes, at))));
    }
    return parts;
  }
  const s = readHeifStructure(bytes);
  const xmp = s.infos.items.find(isXmpInfo)?.id;
  return [Buffer.from(bytes.subarray(0, s.boxes[0]?.end ?? 0)),
    ...s.locations.items.filter((i) => i.id !== xmp).map((i) => Buffer.from(itemBytes(bytes, i)))];
}

async function pixels(path: string): Promise<Buffer> {
  if (path.endsWith(".jpg")) return runBinary("djpeg", ["-pnm", path]);
  if (path.endsWith(".png")) return runBinary("pngtopnm", [path]);
  const png = `${path}.png`;
  await run("heif-convert", [path, png]);
  return runBinary("pngtopnm", [png]);
}

function write(path: string, fields: TemplateFieldMap, log: (line: string) => void): Uint8Array {
  const bytes = readBytes(path);
  const packet = xmpFromFields(fields);
  if (path.endsWith(".jpg")) return writeJpegMetadata(bytes, packet, fields, log);
  if (path.endsWith(".png")) return writePngXmp(bytes, packet, log);
  return embedHeifXmp(bytes, packet, log);
}

interface ProducerCase {
  fixture: keyof ProducerFixtures;
  fields: TemplateFieldMap;
  /** Values written now, as ExifTool (family 1 groups) and exiv2 (keys) read them. */
  written: { exiftool: Record<string, unknown>; exiv2: Record<string, string> };
  /** Values each reader must read exactly as it read them before the write. */
  kept: { exiftool: string[]; exiv2: string[] };
  /** An ExifTool warning the written values bring by themselves. */
  expectedWarning?: string;
}

const RICH_KEPT = {
  exiftool: ["XMP-xmp:Rating", "XMP-xmp:Label", "XMP-photoshop:City", "XMP-photoshop:Credit", "XMP-exif:GPSLatitude", "XMP-dc:Subject"],
  exiv2: ["Xmp.xmp.Rating", "Xmp.xmp.Label", "Xmp.photoshop.City", "Xmp.photoshop.Credit", "Xmp.exif.GPSLatitude", "Xmp.dc.subject"],
};
const NEW_CAPTION = { fields: { caption: "New caption" }, written: { exiftool: { "XMP-dc:Description": "New caption" }, exiv2: { "Xmp.dc.description": "New caption" } } };
const BROKEN_LINES = "first line\r\nsecond line\rthird";
const LONG_NEW_CAPTION = "n".repeat(40_000);
/** Longer than the packet ExifTool wrote, padding included, so the new one goes to the end. */
const HEIF_CAPTION = "A caption that outgrows the old packet. ".repeat(120).trim();

const CASES: Record<string, ProducerCase> = {
  "carriage returns in a caption (cjpeg)": {
    fixture: "cjpeg",
    fields: { caption: BROKEN_LINES },
    written: {
      exiftool: { "XMP-dc:Description": BROKEN_LINES, "IPTC:Caption-Abstract": BROKEN_LINES },
      exiv2: { "Xmp.dc.description": BROKEN_LINES, "Iptc.Application2.Caption": BROKEN_LINES },
    },
    kept: { exiftool: [], exiv2: [] },
  },
  "line feeds and tabs in kept attributes (Adobe-style packet)": {
    fixture: "adobeAttributes",
    fields: { title: "New title" },
    written: {
      exiftool: { "XMP-photoshop:Instructions": "Line A\nLine B\ttab", "XMP-dc:Title": "New title" },
      exiv2: { "Xmp.photoshop.Instructions": "Line A\nLine B\ttab", "Xmp.dc.title": "New title" },
    },
    kept: { exiftool: ["XMP-photoshop:City"], exiv2: ["Xmp.photoshop.City"] },
  },
  "old prefixes of the XMP basic namespaces (Photoshop CS2-style packet)": {
    fixture: "cs2",
    fields: { caption: "New caption", "custom:xmp:Label": "Green" },
    written: {
      exiftool: { "XMP-xmp:Label": "Green", "XMP-dc:Description": "New caption" },
      exiv2: { "Xmp.xmp.Label": "Green", "Xmp.dc.description": "New caption" },
    },
    kept: {
      exiftool: ["XMP-xmp:Rating", "XMP-xmp:CreatorTool", "XMP-xmpMM:DocumentID"],
      exiv2: ["Xmp.xmp.Rating", "Xmp.xmp.CreatorTool", "Xmp.xmpMM.DocumentID", "Xmp.xmpMM.InstanceID"],
    },
  },
  // exiv2 0.27 reads the main packet only, so it sees the kept description neither before nor after.
  "extended XMP (ExifTool)": {
    fixture: "extendedXmp",
    fields: { title: "New title" },
    written: { exiftool: { "XMP-dc:Title": "New title", "XMP-dc:Description": LONG_DESCRIPTION }, exiv2: { "Xmp.dc.title": "New title" } },
    kept: { exiftool: ["XMP-xmp:Rating"], exiv2: ["Xmp.xmp.Rating"] },
  },
  "an earlier extended IIM dataset (exiv2)": {
    fixture: "longIim",
    fields: { title: "New title" },
    written: {
      exiftool: { "IPTC:ObjectName": "New title", "IPTC:Caption-Abstract": LONG_IIM_CAPTION, "IPTC:City": "Tromsø" },
      exiv2: { "Iptc.Application2.ObjectName": "New title", "Iptc.Application2.Caption": LONG_IIM_CAPTION },
    },
    kept: { exiftool: [], exiv2: [] },
  },
  "a new IIM value over 32,767 bytes (cjpeg)": {
    fixture: "cjpeg",
    fields: { caption: LONG_NEW_CAPTION },
    written: {
      exiftool: { "IPTC:Caption-Abstract": LONG_NEW_CAPTION, "XMP-dc:Description": LONG_NEW_CAPTION },
      exiv2: { "Iptc.Application2.Caption": LONG_NEW_CAPTION, "Xmp.dc.description": LONG_NEW_CAPTION },
    },
    kept: { exiftool: [], exiv2: [] },
    // IIM advises 2,000 bytes for a caption; longer ones are legal and what the user wrote.
    expectedWarning: "[minor] IPTC Caption-Abstract too long (40000 bytes; should be 2000 max)",
  },
  "XMP in a zTXt chunk (vips)": { fixture: "vipsPng", ...NEW_CAPTION, kept: RICH_KEPT },
  "XMP in a compressed iTXt chunk (Pillow)": { fixture: "pillowPng", ...NEW_CAPTION, kept: RICH_KEPT },
  "XMP in a raw profile chunk (ImageMagick)": { fixture: "magickPng", ...NEW_CAPTION, kept: RICH_KEPT },
  // exiv2 0.27 lists HEIF boxes but reads no metadata from them, so only ExifTool judges values here.
  "a HEIF XMP item that outgrows its place (heif-enc, ExifTool)": {
    fixture: "heic",
    fields: { caption: HEIF_CAPTION },
    written: { exiftool: { "XMP-dc:Description": HEIF_CAPTION }, exiv2: {} },
    kept: { exiftool: ["XMP-dc:Title", "XMP-xmp:Rating"], exiv2: [] },
  },
};

describe("writing over metadata from other producers", () => {
  it.each(Object.entries(CASES))("%s", async (name, c) => {
    const input = fixtures[c.fixture];
    const output = folder.file(`${name.replace(/\W+/g, "-")}${input.slice(input.lastIndexOf("."))}`);
    const log: string[] = [];
    writeBytes(output, write(input, c.fields, (line) => log.push(line)));
    expect(log).toEqual([]);

    const [before, after] = await Promise.all([exiftoolJson(input), exiftoolJson(output)]);
    for (const [tag, value] of Object.entries(c.written.exiftool)) expect(after[tag], tag).toEqual(value);
    for (const tag of c.kept.exiftool) {
      expect(before[tag], tag).toBeDefined();
      expect(after[tag], tag).toEqual(before[tag]);
    }
    for (const [key, value] of Object.entries(c.written.exiv2)) expect(await exiv2Value(output, key), key).toBe(value);
    for (const key of c.kept.exiv2) {
      const was = await exiv2Value(input, key);
      expect(was, key).toBeDefined();
      expect(await exiv2Value(output, key), key).toBe(was);
    }

    expect(newLines(await validationWarnings(input), await validationWarnings(output))).toEqual(c.expectedWarning ? [c.expectedWarning] : []);
    expect(newLines(await exiv2Complaints(input), await exiv2Complaints(output))).toEqual([]);
    expect((await pixels(output)).equals(await pixels(input))).toBe(true);
    expect(untouchedParts(output, readBytes(output))).toEqual(untouchedParts(input, readBytes(input)));
  }, TIMEOUT);

  it("leaves ImageMagick no stale packet to find", async () => {
    const output = folder.file("magick-out.png");
    writeBytes(output, writePngXmp(readBytes(fixtures.magickPng), xmpFromFields({ caption: "Fresh caption" }), () => {}));
    const profiles = async (path: string) => (await run("/usr/bin/identify", ["-verbose", path])).stdout.match(/Profile-xmp/g) ?? [];
    expect(await profiles(fixtures.magickPng)).toHaveLength(1);
    expect(await profiles(output)).toEqual([]);
  }, TIMEOUT);

  it("wipes a HEIF photo's old packet when the new one is appended", async () => {
    const before = readBytes(fixtures.heic);
    const s = readHeifStructure(before);
    const old = s.locations.items.find((i) => i.id === s.infos.items.find(isXmpInfo)?.id);
    expect(old).toBeDefined();
    const oldPacket = Buffer.from(itemBytes(before, old ?? s.locations.items[0]!));
    const after = Buffer.from(embedHeifXmp(before, xmpFromFields({ caption: HEIF_CAPTION }), () => {}));
    expect(after.length).toBeGreaterThan(before.length);
    expect(after.includes(oldPacket)).toBe(false);
    expect(after.toString("latin1").split("Old HEIC title")).toHaveLength(2);
    const path = folder.file("appended.heic");
    writeBytes(path, after);
    expect((await run("exiv2", ["-pS", path])).stderr).toBe("");
  }, TIMEOUT);
});
