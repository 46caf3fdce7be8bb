import { describe, expect, it } from "vitest";
import { fromUtf8, utf8 } from "./bytes";
import { embedHeifXmp, HeifEmbedError } from "./heifEmbed";
import { isXmpInfo, itemBytes, readHeifStructure } from "./heifStructure";
import { box, buildHeif, fullBox, image, xmpItem, type HeifLayout } from "./testing/heifBuilder";
import { buildXmpPacket } from "./xmpPacket";

const quiet = () => {};
/** A packet of exactly `size` bytes that no merge or clean-up changes. */
const packetOf = (size: number) => {
  const head = `<x:xmpmeta xmlns:x="adobe:ns:meta/"></x:xmpmeta>`;
  return head + " ".repeat(size - head.length);
};
const unreadable = (size: number) => "#".repeat(size);

function xmpOf(bytes: Uint8Array) {
  const s = readHeifStructure(bytes);
  const info = s.infos.items.find(isXmpInfo);
  const location = s.locations.items.find((i) => i.id === info?.id);
  return { s, info, location, text: location ? fromUtf8(itemBytes(bytes, location)) : undefined };
}

function refused(layout: HeifLayout | Uint8Array, message: string, packet = packetOf(100)) {
  const bytes = layout instanceof Uint8Array ? layout : buildHeif(layout);
  let error: unknown;
  try {
    embedHeifXmp(bytes, packet, quiet);
  } catch (e) {
    error = e;
  }
  expect(error).toBeInstanceOf(HeifEmbedError);
  expect((error as Error).name).toBe("HeifEmbedError");
  expect((error as Error).message).toBe(message);
}

describe("embedHeifXmp with an XMP item", () => {
  const layout: HeifLayout = { items: [image(1), xmpItem(2, unreadable(4000))] };

  it("writes a shorter packet in place, shortens the extent and zeroes the rest", () => {
    const input = buildHeif(layout);
    const out = embedHeifXmp(input, packetOf(3000), quiet);
    expect(out.length).toBe(input.length);
    const { location, text } = xmpOf(out);
    expect(location?.extents[0]?.length).toBe(3000);
    expect(text).toBe(packetOf(3000));
    const start = (location?.extents[0]?.offset ?? 0) + 3000;
    expect(out.subarray(start, start + 1000).every((b) => b === 0)).toBe(true);
  });

  it("appends a longer packet in a new mdat", () => {
    const input = buildHeif(layout);
    const out = embedHeifXmp(input, packetOf(5000), quiet);
    expect(out.length).toBe(input.length + 5008);
    const { location, text } = xmpOf(out);
    expect(location?.extents[0]?.offset).toBe(input.length + 8);
    expect(text).toBe(packetOf(5000));
    const old = xmpOf(input).location?.extents[0];
    const start = (xmpOf(input).location?.baseOffset ?? 0) + (old?.offset ?? 0);
    expect(out.subarray(start, start + 4000).every((b) => b === 0)).toBe(true);
    expect(fromUtf8(out)).not.toContain("#");
  });

  it("keeps the earlier packet's other properties", () => {
    const earlier = buildXmpPacket({ "custom:xmp:Rating": "5", title: "Old" });
    const out = embedHeifXmp(buildHeif({ items: [image(1), xmpItem(2, earlier)] }), buildXmpPacket({ title: "New" }), quiet);
    const { text } = xmpOf(out);
    expect(text).toContain("<xmp:Rating>5</xmp:Rating>");
    expect(text).toContain("New");
    expect(text).not.toContain("Old");
  });
});

describe("embedHeifXmp without an XMP item", () => {
  it.each([
    ["16-bit tables", { items: [image(1), image(7, 32, 0x11)] }],
    ["32-bit tables", { pitmVersion: 1, ilocVersion: 2, infeVersion: 3, iinfVersion: 1, irefVersion: 1, widths: [8, 8, 4, 4], items: [image(1), image(7, 32, 0x11)], references: [{ type: "thmb", from: 7, to: [1] }] }],
  ] as const)("adds item largest+1 describing the primary, with %s", (_name, layout) => {
    const input = buildHeif(layout as HeifLayout);
    const before = readHeifStructure(input);
    const packet = packetOf(700);
    const out = embedHeifXmp(input, packet, quiet);
    const { s, info, text } = xmpOf(out);
    expect(info?.id).toBe(8);
    expect(info?.name).toBe("XMP");
    expect(text).toBe(packet);
    expect(s.references.references).toContainEqual({ type: "cdsc", from: 8, to: [1] });
    const growth = (s.meta.end - s.meta.start) - (before.meta.end - before.meta.start);
    for (const item of before.locations.items) {
      const moved = s.locations.items.find((i) => i.id === item.id);
      expect(moved?.extents[0]?.offset).toBe((item.extents[0]?.offset ?? 0) + growth);
    }
    expect(out.length).toBe(input.length + growth + packet.length + 8);
  });

  it.each([
    [["avif"], true],
    [["mp41", "isom"], false],
  ])("brands %j accepted: %s", (brands, accepted) => {
    const bytes = buildHeif({ brands, items: [image(1)] });
    if (accepted) expect(() => embedHeifXmp(bytes, packetOf(100), quiet)).not.toThrow();
    else refused(bytes, "file is not a HEIF still image");
  });
});

describe("embedHeifXmp refuses", () => {
  const truncatedMeta = (() => {
    const good = buildHeif({ items: [image(1)] });
    return good.subarray(0, 40);
  })();
  it.each([
    ["a packet without xmpmeta", { items: [image(1)] }, "caption XMP is empty", "<x:other/>"],
    ["construction method 1", { ilocVersion: 1, constructionMethod: 1, items: [image(1)] }, "HEIF item data is not stored at a file offset"],
    ["an external data reference", { items: [image(1)], dataReference: 1 }, "HEIF item uses an external data reference"],
    ["no free 16-bit item id", { items: [image(1), image(65_535)] }, "HEIF file has no free item id"],
    ["a compressed XMP item", { items: [image(1), xmpItem(2, "zz", { contentEncoding: "deflate" })] }, "HEIF XMP item has a content encoding this writer does not support"],
    ["XMP in two extents", { items: [image(1), xmpItem(2, unreadable(40), { extents: 2 })] }, "HEIF XMP item is stored in more than one piece"],
    ["a protected primary image", { items: [{ ...image(1), protection: 1 }] }, "HEIF primary image is protected"],
    ["a missing primary item", { primary: 9, items: [image(1)] }, "HEIF primary item is missing"],
    ["a video handler", { handler: "vide", items: [image(1)] }, "HEIF metadata is not a still image"],
    ["an item-location version 3", { ilocVersion: 3, items: [image(1)] }, "HEIF item-location version is not supported"],
    ["a field width of 3", { widths: [3, 4, 0, 0], items: [image(1)] }, "HEIF item-location field width is not supported"],
    ["an item-info entry of version 1", { infeVersion: 1, items: [image(1)] }, "HEIF item-info version is not supported"],
    ["an item-reference version 2", { irefVersion: 2, references: [], items: [image(1)] }, "HEIF item-reference version is not supported"],
    ["a movie after the metadata", { items: [image(1)], trailing: [box("moov")] }, "HEIF file has a movie box after the metadata box"],
  ] as const)("%s", (_name, layout, message, packet: string = packetOf(100)) => {
    refused(layout as HeifLayout, message, packet);
  });

  it.each([
    ["trailing bytes", () => { const b = buildHeif({ items: [image(1)] }); return new Uint8Array([...b, 0, 0, 0]); }, "HEIF file has trailing bytes outside a box"],
    ["an open-ended box", () => new Uint8Array([...buildHeif({ items: [image(1)] }), 0, 0, 0, 0, 0x66, 0x72, 0x65, 0x65]), "HEIF file has an open-ended box"],
    ["a 64-bit size beyond 4 GiB", () => new Uint8Array([...buildHeif({ items: [image(1)] }), 0, 0, 0, 1, 0x66, 0x72, 0x65, 0x65, 0, 0, 0, 1, 0, 0, 0, 16]), "HEIF box is larger than this writer supports"],
    ["a cut-off file", () => truncatedMeta, "HEIF meta box size is invalid"],
    ["no meta box", () => box("ftyp", utf8("heic"), new Uint8Array(4)), "HEIF file has no file type or metadata box"],
    ["a short ftyp", () => new Uint8Array([...box("ftyp", utf8("heic")), ...fullBox("meta", 0, 0)]), "HEIF ftyp box is too small"],
    ["an extent inside meta", () => {
      const b = buildHeif({ items: [image(1)] });
      const s = readHeifStructure(b);
      const field = s.locations.items[0]?.extents[0]?.offsetField ?? 0;
      new DataView(b.buffer).setUint32(field, s.meta.start + 8);
      return b;
    }, "HEIF item data overlaps the metadata box"],
    ["an extent past the end", () => buildHeif({ items: [image(1)] }).slice(0, -10), "HEIF mdat box size is invalid"],
  ])("%s", (_name, make, message) => {
    refused(make(), message);
  });
});
