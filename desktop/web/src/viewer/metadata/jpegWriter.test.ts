import { describe, expect, it } from "vitest";
import { ascii, concat, fromUtf8, putU16, putU32, u16, utf8 } from "./bytes";
import { parseIim } from "./iptc";
import { jpegExifOrientation, walkJpegForWriting, XMP_SIGNATURE } from "./jpegSegments";
import { writeJpegMetadata } from "./jpegWriter";
import { app0, exifOrientation, iimDataset, jpeg, photoshop, resource, SCAN, segment, SOI } from "./testing/jpegBuilder";
import { parseXml } from "./xml";
import { buildXmpPacket } from "./xmpPacket";

const quiet = () => {};
const PACKET = buildXmpPacket({ title: "New title" });

/** Markers and payload texts of the header segments of a JPEG. */
function layout(bytes: Uint8Array) {
  const { segments } = walkJpegForWriting(bytes);
  return segments.map((s) => ({ marker: s.marker, payload: bytes.subarray(s.payloadStart, s.end), isXmp: s.isXmp }));
}

function resourceIds(payload: Uint8Array): number[] {
  const ids: number[] = [];
  let at = 14;
  while (at + 12 <= payload.length && ascii(payload, at, 4) === "8BIM") {
    ids.push(u16(payload, at + 4));
    const nameSpan = (2 + (payload[at + 6] as number)) & ~1;
    const length = new DataView(payload.buffer, payload.byteOffset).getUint32(at + 6 + nameSpan);
    at += 6 + nameSpan + 4 + length + (length & 1);
  }
  return ids;
}

/** Record 2 datasets (number and text) of the new IPTC block. */
function iptcOf(bytes: Uint8Array): Array<[number, number, string]> {
  const app13 = layout(bytes).find((s) => s.marker === 0xed);
  if (!app13) return [];
  const at = 14;
  const length = new DataView(app13.payload.buffer, app13.payload.byteOffset).getUint32(at + 8);
  return parseIim(app13.payload.subarray(at + 12, at + 12 + length)).map((d) => [d.record, d.dataset, fromUtf8(d.value)]);
}

const xmpText = (bytes: Uint8Array) => {
  const xmp = layout(bytes).find((s) => s.isXmp);
  return xmp ? fromUtf8(xmp.payload.subarray(XMP_SIGNATURE.length)) : "";
};

describe("writeJpegMetadata errors", () => {
  it.each([
    [Uint8Array.of(0x89, 0x50, 0x4e, 0x47), "Not a JPEG (missing SOI)"],
    [concat([SOI, Uint8Array.of(0x00, 0xff, 0xe0, 0x00, 0x10)]), "JPEG parse error at offset 2"],
    [concat([SOI, Uint8Array.of(0xff, 0xe1, 0x00, 0x01, 0x00)]), "JPEG segment length invalid at marker 0xe1"],
    [concat([SOI, Uint8Array.of(0xff, 0xed, 0x00, 0x40, 0x00)]), "JPEG segment length invalid at marker 0xed"],
    [jpeg(photoshop(resource(1036, new Uint8Array(8)).subarray(0, 16))), "Photoshop resources continued across APP13 segments are not supported"],
    [jpeg(), "XMP packet too large for a single JPEG APP1 segment (65536 bytes)", "x".repeat(65_505)],
    [jpeg(), "IPTC dataset 2:120 value too long", PACKET, { caption: "y".repeat(65_536) }],
  ] as const)("%#: %s", (bytes, message, packet: string = PACKET, fields: Record<string, string> = {}) => {
    expect(() => writeJpegMetadata(bytes, packet, fields, quiet)).toThrow(message);
  });

  it("fits a packet of 65,504 bytes exactly", () => {
    const out = writeJpegMetadata(jpeg(), "x".repeat(65_504), {}, quiet);
    expect(u16(out, 4)).toBe(0xffff);
  });
});

describe("jpegExifOrientation", () => {
  it.each([
    [jpeg(app0(), exifOrientation(6, "MM")), 6],
    [jpeg(exifOrientation(3, "II")), 3],
    [jpeg(exifOrientation(9, "II")), undefined],
    [jpeg(exifOrientation(6, "II", 4)), undefined],
    [jpeg(exifOrientation(6, "MM", 3, 2)), undefined],
    [jpeg(exifOrientation(9, "MM"), exifOrientation(8, "II")), 8],
    [jpeg(app0()), undefined],
    [concat([SOI, Uint8Array.of(0xff, 0xd9), exifOrientation(6, "MM")]), undefined],
  ])("%#", (bytes, orientation) => {
    expect(jpegExifOrientation(bytes)).toBe(orientation);
  });
});

describe("writeJpegMetadata", () => {
  it("carries the camera orientation and drops dimensions from the given packet", () => {
    const given = buildXmpPacket({ title: "t" }).replace("<rdf:Description rdf:about=\"\"",
      `<rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/" exif:PixelXDimension="10"`)
      .replace("</rdf:Description>", "<TIFF:ImageWidth>4</TIFF:ImageWidth></rdf:Description>");
    const text = xmpText(writeJpegMetadata(jpeg(app0(), exifOrientation(6, "MM")), given, {}, quiet));
    expect(text).toMatch(/<rdf:Description xmlns:tiff="http:\/\/ns.adobe.com\/tiff\/1.0\/" rdf:about=""[^>]*>\n      <tiff:Orientation>6<\/tiff:Orientation>/);
    expect(text).not.toMatch(/PixelXDimension|ImageWidth/i);
    expect(xmpText(writeJpegMetadata(jpeg(exifOrientation(9, "MM")), given, {}, quiet))).not.toContain("Orientation");
  });

  it("drops old and extended XMP and places the new packet after APP0, IPTC after it", () => {
    const input = jpeg(app0(), segment(0xe1, `${XMP_SIGNATURE}<old/>`), segment(0xe1, `http://ns.adobe.com/xmp/extension/\u0000rest`), segment(0xfe, "comment"));
    const out = writeJpegMetadata(input, PACKET, { caption: "c" }, quiet);
    expect(layout(out).map((s) => s.marker)).toEqual([0xe0, 0xe1, 0xed, 0xfe]);
    expect(xmpText(out)).toContain("New title");
    expect(out.subarray(out.length - SCAN.length)).toEqual(SCAN);
  });

  it("puts the new segments right after SOI without APP0", () => {
    const out = writeJpegMetadata(jpeg(exifOrientation(1, "II")), PACKET, {}, quiet);
    expect(layout(out).map((s) => s.marker)).toEqual([0xe1, 0xed, 0xe1]);
  });

  it("rebuilds Photoshop blocks: other resources kept, new IPTC only in the first", () => {
    const first = photoshop(resource(1028, iimDataset(2, 120, "old")), resource(1061, new Uint8Array(16)), resource(1036, Uint8Array.of(1, 2, 3), "thumb"));
    const second = photoshop(resource(1028, iimDataset(2, 5, "x")), resource(1034, Uint8Array.of(0, 1)));
    const third = photoshop(resource(1061, new Uint8Array(16)));
    const out = writeJpegMetadata(jpeg(app0(), first, second, third), PACKET, { caption: "new" }, quiet);
    const blocks = layout(out).filter((s) => s.marker === 0xed).map((s) => resourceIds(s.payload));
    expect(blocks).toEqual([[1036, 1028], [1034]]);
  });

  it("writes the header datasets and the record 2 fields in order, merged with earlier ones", () => {
    const earlier = photoshop(resource(1028, concat([
      iimDataset(1, 90, "\u001b%G"), iimDataset(2, 0, Uint8Array.of(0, 4)), iimDataset(2, 80, "Ingest"),
      iimDataset(2, 116, "© Ingest"), iimDataset(2, 120, "old caption"),
    ])));
    const fields = {
      supplementalCategory2: "S2", caption: "Cap", keywords: "a, b,", credit: "Same", photographer: "Same",
      dateCreated: "2026-12-21", urgency: "5", supplementalCategory1: "S1",
    };
    expect(iptcOf(writeJpegMetadata(jpeg(earlier), PACKET, fields, quiet))).toEqual([
      [1, 0, "\u0000\u0004"], [1, 90, "\u001b%G"], [2, 0, "\u0000\u0004"],
      [2, 120, "Cap"], [2, 25, "a"], [2, 25, "b"], [2, 110, "Same"], [2, 55, "20261221"], [2, 10, "5"],
      [2, 20, "S2"], [2, 20, "S1"], [2, 80, "Ingest"], [2, 116, "© Ingest"],
    ]);
  });

  it.each([
    [{}, []],
    [{ credit: "A", photographer: "B" }, [[2, 110, "A"], [2, 110, "B"]]],
    [{ dateCreated: "21/12" }, [[2, 55, "21/12"]]],
  ])("record 2 of %j", (fields, record2) => {
    const out = iptcOf(writeJpegMetadata(jpeg(), PACKET, fields, quiet));
    expect(out.slice(0, 3).map(([r, d]) => [r, d])).toEqual([[1, 0], [1, 90], [2, 0]]);
    expect(out.slice(3)).toEqual(record2);
  });

  it("writes values over 32,767 bytes as extended datasets and carries earlier ones over", () => {
    const extended = (dataset: number, value: string) =>
      concat([Uint8Array.of(0x1c, 2, dataset, 0x80, 0x04), putU32(value.length), utf8(value)]);
    const earlier = photoshop(resource(1028, concat([iimDataset(1, 90, "\u001b%G"), extended(120, "c".repeat(43_500))])));
    const kept = iptcOf(writeJpegMetadata(jpeg(earlier), PACKET, { title: "t" }, quiet));
    expect(kept).toContainEqual([2, 120, "c".repeat(43_500)]);
    const out = writeJpegMetadata(jpeg(), PACKET, { headline: "h".repeat(40_000) }, quiet);
    expect(iptcOf(out)).toContainEqual([2, 105, "h".repeat(40_000)]);
    expect(Buffer.from(out).includes(Buffer.from(extended(105, "h")).subarray(0, 5))).toBe(true);
  });

  it("reads undeclared earlier IPTC text as Latin", () => {
    const earlier = photoshop(resource(1028, iimDataset(2, 80, Uint8Array.of(0x5a, 0x6f, 0xeb))));
    expect(iptcOf(writeJpegMetadata(jpeg(earlier), PACKET, {}, quiet))).toContainEqual([2, 80, "Zoë"]);
  });

  it("keeps the last bytes that cannot form a segment", () => {
    const input = concat([SOI, app0(), Uint8Array.of(0xff, 0xe1, 0x00)]);
    const out = writeJpegMetadata(input, PACKET, {}, quiet);
    expect([...out.subarray(out.length - 3)]).toEqual([0xff, 0xe1, 0x00]);
  });

  it("declares tiff for the orientation even when a merged description declares it too", () => {
    const earlier = `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">` +
      `<rdf:Description rdf:about="" xmlns:tiff="http://ns.adobe.com/tiff/1.0/"><tiff:Make>Cam</tiff:Make><tiff:Orientation>3</tiff:Orientation></rdf:Description></rdf:RDF></x:xmpmeta>`;
    const input = jpeg(exifOrientation(6, "II"), segment(0xe1, concat([utf8(XMP_SIGNATURE), utf8(earlier)])));
    const text = xmpText(writeJpegMetadata(input, PACKET, {}, quiet));
    expect(() => parseXml(text)).not.toThrow();
    expect(text.match(/<tiff:Orientation>(\d)</g)).toEqual(["<tiff:Orientation>6<"]);
    expect(text).toContain("<tiff:Make>Cam</tiff:Make>");
  });

  describe("extended XMP", () => {
    const EXTENDED = "http://ns.adobe.com/xmp/extension/\u0000";
    const caption = "d".repeat(40_000);
    const extendedSegments = (bytes: Uint8Array) => layout(bytes).filter((s) => s.isXmp && ascii(s.payload, 0, EXTENDED.length) === EXTENDED);
    /** A caption that fits alone, then a headline that together with it does not. */
    const twoWrites = () => writeJpegMetadata(writeJpegMetadata(jpeg(app0()), buildXmpPacket({ caption }), {}, quiet),
      buildXmpPacket({ headline: "h".repeat(30_000) }), {}, quiet);

    it("moves kept properties that do not fit into extended segments, found again by the next write", () => {
      const twice = twoWrites();
      const chunks = extendedSegments(twice);
      expect(chunks).toHaveLength(1);
      const guid = ascii(chunks[0]!.payload, EXTENDED.length, 32);
      expect(xmpText(twice)).toContain(`xmpNote:HasExtendedXMP="${guid}"`);
      expect(xmpText(twice)).not.toContain(caption);
      const thrice = writeJpegMetadata(twice, buildXmpPacket({ headline: "short" }), {}, quiet);
      expect(extendedSegments(thrice)).toHaveLength(0);
      expect(xmpText(thrice)).toContain(caption);
      expect(xmpText(thrice)).not.toContain("HasExtendedXMP");
    });

    it("refuses a photo whose named extended XMP is incomplete", () => {
      const twice = twoWrites();
      const chunk = extendedSegments(twice)[0]!;
      const start = chunk.payload.byteOffset - 4;
      const broken = concat([twice.subarray(0, start + 4 + EXTENDED.length + 40), twice.subarray(start + 4 + chunk.payload.length)]);
      broken.set(putU16(EXTENDED.length + 42), start + 2);
      expect(() => writeJpegMetadata(broken, PACKET, {}, quiet)).toThrow("JPEG extended XMP is incomplete");
    });

    it("drops extended segments the main packet does not name, with a log line", () => {
      const stray = segment(0xe1, concat([utf8(EXTENDED), utf8("0".repeat(32)), putU32(3), putU32(0), utf8("abc")]));
      const lines: string[] = [];
      const out = writeJpegMetadata(jpeg(app0(), stray), PACKET, {}, (line) => lines.push(line));
      expect(extendedSegments(out)).toHaveLength(0);
      expect(lines).toHaveLength(1);
    });
  });

  it("merges with the earlier packet", () => {
    const earlier = buildXmpPacket({ "custom:xmp:Label": "Red", title: "Old" });
    const out = writeJpegMetadata(jpeg(segment(0xe1, concat([utf8(XMP_SIGNATURE), utf8(earlier)]))), PACKET, {}, quiet);
    const text = xmpText(out);
    expect(text).toContain("<xmp:Label>Red</xmp:Label>");
    expect(text).toContain("New title");
    expect(text).not.toContain("Old");
  });
});
