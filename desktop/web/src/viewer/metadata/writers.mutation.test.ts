// Each parser over a few thousand mutated fixtures: every run ends in one of the writer's own
// errors or in a file that parses again, never in another kind of throw.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { bytesEqual, fromUtf8 } from "./bytes";
import { embedHeifXmp, HeifEmbedError } from "./heifEmbed";
import { isXmpInfo, itemBytes, readHeifStructure } from "./heifStructure";
import { walkJpegForWriting, XMP_SIGNATURE } from "./jpegSegments";
import { writeJpegMetadata } from "./jpegWriter";
import { writePngXmp } from "./pngWriter";
import { makeFixtures, type Fixtures } from "./testing/fixtures";
import { makeProducerFixtures, type ProducerFixtures } from "./testing/producerFixtures";
import { readBytes, tempFolder } from "./testing/tools";
import { parseXml } from "./xml";
import { normaliseXmpPacket } from "./xmpNormalise";
import { xmpFromFields } from "./xmpPacket";
import { readXmpTemplateFields } from "./xmpReader";

const RUNS = 1500;
const TIME_BUDGET_MS = 15_000;
const quiet = () => {};
const FIELDS = { caption: "Mutated ü", keywords: "a, b", creator: "Ann", supplementalCategory1: "S" };
const PACKET = xmpFromFields(FIELDS);

const JPEG_ERRORS = [
  /^Not a JPEG \(missing SOI\)$/, /^JPEG parse error at offset \d+$/, /^JPEG segment length invalid at marker 0x[0-9a-f]{1,2}$/,
  /^XMP packet too large for a single JPEG APP1 segment \(\d+ bytes\)$/, /^IPTC dataset \d+:\d+ value too long$/,
  /^Rebuilt APP13 too large \(\d+ bytes\)$/, /^IPTC APP13 segment too large \(\d+ bytes\)$/,
  /^Photoshop resources continued across APP13 segments are not supported$/, /^JPEG extended XMP is incomplete$/,
];

/** A small seeded generator, so a failure can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Byte flips, mostly in the header area where the parsers work, or a truncation. */
function mutate(input: Uint8Array, next: () => number, headerSpan: number): Uint8Array {
  if (next() < 0.2) return input.slice(0, Math.floor(next() * input.length));
  const out = input.slice();
  const flips = 1 + Math.floor(next() * 6);
  for (let i = 0; i < flips; i += 1) {
    const at = Math.floor(next() * Math.min(out.length, next() < 0.8 ? headerSpan : out.length));
    out[at] = next() < 0.5 ? Math.floor(next() * 256) : (out[at] as number) ^ (1 << Math.floor(next() * 8));
  }
  return out;
}

function fuzz(inputs: Uint8Array[], headerSpan: (b: Uint8Array) => number, check: (mutant: Uint8Array) => void): number {
  const next = random(16);
  const started = Date.now();
  let runs = 0;
  while (runs < RUNS && Date.now() - started < TIME_BUDGET_MS) {
    const input = inputs[runs % inputs.length] as Uint8Array;
    const mutant = mutate(input, next, headerSpan(input));
    try {
      check(mutant);
    } catch (error) {
      throw new Error(`run ${runs}: ${(error as Error).stack}`);
    }
    runs += 1;
  }
  return runs;
}

let folder: ReturnType<typeof tempFolder>;
let fixtures: Fixtures;
let producers: ProducerFixtures;
beforeAll(async () => {
  folder = tempFolder();
  [fixtures, producers] = await Promise.all([makeFixtures(folder.path), makeProducerFixtures(folder.file("producers"))]);
}, 60_000);
afterAll(() => folder.dispose());

describe("mutated photos", () => {
  it("JPEG: a writer error or a JPEG with the same tail", () => {
    const inputs = [fixtures.jfifExif, fixtures.camera, fixtures.photoshop, fixtures.largeXmp, producers.extendedXmp, producers.longIim].map(readBytes);
    const runs = fuzz(inputs, (b) => walkJpegForWriting(b).tailStart, (mutant) => {
      let out: Uint8Array;
      try {
        out = writeJpegMetadata(mutant, PACKET, FIELDS, quiet);
      } catch (error) {
        expect(error).toBeInstanceOf(Error);
        expect(JPEG_ERRORS.some((pattern) => pattern.test((error as Error).message)), (error as Error).message).toBe(true);
        return;
      }
      const before = walkJpegForWriting(mutant).tailStart;
      const { segments, tailStart: after } = walkJpegForWriting(out);
      expect(bytesEqual(out.subarray(after), mutant.subarray(before))).toBe(true);
      const xmp = segments.find((seg) => seg.isXmp);
      expect(() => parseXml(fromUtf8(out.subarray((xmp?.payloadStart ?? 0) + XMP_SIGNATURE.length, xmp?.end)))).not.toThrow();
    });
    expect(runs).toBeGreaterThan(100);
  }, 30_000);

  it("HEIF: a HeifEmbedError or a file that parses again", () => {
    const inputs = [fixtures.heic, fixtures.xmpHeic].map(readBytes);
    const runs = fuzz(inputs, (b) => Math.min(b.length, 1200), (mutant) => {
      let out: Uint8Array;
      try {
        out = embedHeifXmp(mutant, PACKET, quiet);
      } catch (error) {
        expect(error, String(error)).toBeInstanceOf(HeifEmbedError);
        return;
      }
      const s = readHeifStructure(out);
      const info = s.infos.items.find(isXmpInfo);
      const location = s.locations.items.find((i) => i.id === info?.id);
      expect(() => parseXml(fromUtf8(itemBytes(out, location!)))).not.toThrow();
    });
    expect(runs).toBeGreaterThan(100);
  }, 30_000);

  it("PNG: only a missing signature is refused", () => {
    const inputs = [fixtures.plainPng, fixtures.xmpPng, producers.vipsPng, producers.pillowPng, producers.magickPng].map(readBytes);
    const runs = fuzz(inputs, () => 600, (mutant) => {
      let out: Uint8Array;
      try {
        out = writePngXmp(mutant, PACKET, quiet);
      } catch (error) {
        expect((error as Error).message).toBe("Not a PNG");
        return;
      }
      expect(out.subarray(0, 8)).toEqual(mutant.subarray(0, 8));
    });
    expect(runs).toBeGreaterThan(100);
  }, 30_000);

  it("XMP text: the reader refuses cleanly and the normaliser never throws", () => {
    const input = new TextEncoder().encode(PACKET);
    const decoder = new TextDecoder();
    const runs = fuzz([input], (b) => b.length, (mutant) => {
      const text = decoder.decode(mutant);
      expect(() => normaliseXmpPacket(text)).not.toThrow();
      try {
        readXmpTemplateFields(text);
      } catch (error) {
        expect((error as Error).message).toBe("Invalid XMP file format");
      }
    });
    expect(runs).toBeGreaterThan(100);
  }, 30_000);
});
