// Puts an XMP packet into a HEIF still image: the XMP item is replaced in place or given new
// data at the end of the file, or a new XMP item is added; coded image data never move.
import { bytesEqual, concat, fromUtf8, putU16, putU32, utf8 } from "./bytes";
import {
  HeifEmbedError, isXmpInfo, itemBytes, readHeifStructure, type HeifStructure, type InfoTable,
  type ItemInfo, type LocationTable, type ReferenceTable,
} from "./heifStructure";
import { mergeXmpPackets, stripImageProperties, type MergeLog } from "./xmpMerge";

export { HeifEmbedError } from "./heifStructure";

const fail = (message: string): never => {
  throw new HeifEmbedError(message);
};

function uintBytes(width: number, value: number): Uint8Array {
  if (value < 0 || !Number.isInteger(value)) fail("HEIF offset does not fit in 32 bits");
  if (width === 0) return value === 0 ? new Uint8Array(0) : fail("HEIF integer width 0 is not supported");
  if (width === 2) return value <= 0xffff ? putU16(value) : fail("HEIF offset does not fit in 16 bits");
  if (value > 0xffffffff) fail("HEIF offset does not fit in 32 bits");
  if (width === 4) return putU32(value);
  if (width === 8) return concat([putU32(0), putU32(value)]);
  return fail(`HEIF integer width ${width} is not supported`);
}

function box(type: string, ...body: Uint8Array[]): Uint8Array {
  const payload = concat(body);
  const size = payload.length + 8;
  if (size > 0xffffffff) fail("HEIF box is too large");
  return concat([putU32(size), utf8(type), payload]);
}

const fullBoxHeader = (version: number, flags: number) => concat([Uint8Array.of(version), putU32(flags).subarray(1)]);

function locationBox(table: LocationTable): Uint8Array {
  const { version, offsetSize, lengthSize, baseOffsetSize, indexSize } = table;
  const idWidth = version < 2 ? 2 : 4;
  const parts: Uint8Array[] = [fullBoxHeader(version, table.flags)];
  parts.push(putU16((offsetSize << 12) | (lengthSize << 8) | (baseOffsetSize << 4) | (version >= 1 ? indexSize : 0)));
  parts.push(uintBytes(idWidth, table.items.length));
  for (const item of table.items) {
    parts.push(uintBytes(idWidth, item.id));
    if (version >= 1) parts.push(putU16(item.constructionMethod));
    parts.push(putU16(item.dataReference), uintBytes(baseOffsetSize, item.baseOffset), putU16(item.extents.length));
    for (const e of item.extents) {
      if (version >= 1) parts.push(uintBytes(indexSize, e.index));
      parts.push(uintBytes(offsetSize, e.offset), uintBytes(lengthSize, e.length));
    }
  }
  return box("iloc", ...parts);
}

function infoEntry(info: ItemInfo): Uint8Array {
  if (info.raw.length > 0) return info.raw;
  const text = (s: string) => concat([utf8(s), Uint8Array.of(0)]);
  return box("infe", fullBoxHeader(info.version, 0), uintBytes(info.version === 2 ? 2 : 4, info.id),
    putU16(info.protection), utf8(info.type), text(info.name), text(info.contentType), text(info.contentEncoding));
}

function infoBox(table: InfoTable): Uint8Array {
  const children = table.children.map((c) => ("info" in c ? infoEntry(c.info) : c.raw));
  return box("iinf", fullBoxHeader(table.version, table.flags), uintBytes(table.version === 0 ? 2 : 4, table.items.length), ...children);
}

function referenceBox(table: ReferenceTable): Uint8Array {
  const idWidth = table.version === 0 ? 2 : 4;
  const refs = table.references.map((r) =>
    box(r.type, uintBytes(idWidth, r.from), putU16(r.to.length), ...r.to.map((id) => uintBytes(idWidth, id))));
  return box("iref", fullBoxHeader(table.version, table.flags), ...refs);
}

function metaBox(bytes: Uint8Array, s: HeifStructure, tables: { iloc: LocationTable; iinf: InfoTable; iref: ReferenceTable }): Uint8Array {
  const children = s.metaChildren.map((child) => {
    if (child.type === "iloc") return locationBox(tables.iloc);
    if (child.type === "iinf") return infoBox(tables.iinf);
    if (child.type === "iref") return referenceBox(tables.iref);
    return bytes.subarray(child.start, child.end);
  });
  if (!s.hasReferences) children.push(referenceBox(tables.iref));
  return box("meta", fullBoxHeader(0, s.metaHeader.flags), ...children);
}

function preparePacket(packet: string): string {
  const text = stripImageProperties(packet);
  if (!text.includes("<x:xmpmeta")) fail("caption XMP is empty");
  return text;
}

/** Rewrites the existing XMP item: over its old bytes when the packet fits, else at the end. */
function replaceXmp(bytes: Uint8Array, s: HeifStructure, xmpId: number, packet: Uint8Array): Uint8Array {
  const item = s.locations.items.find((i) => i.id === xmpId);
  if (!item) return fail("HEIF item has no data extents");
  if (item.extents.length !== 1) fail("HEIF XMP item is stored in more than one piece");
  const extent = item.extents[0] as (typeof item.extents)[number];
  const { offsetSize, lengthSize } = s.locations;
  if (packet.length <= extent.length) {
    const out = bytes.slice();
    const start = item.baseOffset + extent.offset;
    out.set(packet, start);
    // The old packet's end stays in the file outside the item; zero it so it cannot be mistaken for data.
    out.fill(0, start + packet.length, start + extent.length);
    out.set(uintBytes(lengthSize, packet.length), extent.lengthField);
    return out;
  }
  const position = bytes.length + 8;
  if (position < item.baseOffset) fail("HEIF XMP offset underflows the item base");
  const out = concat([bytes, box("mdat", packet)]);
  // Readers that place items without the base offset would still find the old packet there.
  const oldStart = item.baseOffset + extent.offset;
  out.fill(0, oldStart, oldStart + extent.length);
  out.set(uintBytes(offsetSize, position - item.baseOffset), extent.offsetField);
  out.set(uintBytes(lengthSize, packet.length), extent.lengthField);
  return out;
}

function newInfo(s: HeifStructure, id: number): ItemInfo {
  const version = s.infos.items.find((i) => i.version >= 2)?.version ?? (s.primaryVersion === 0 ? 2 : 3);
  return { version, flags: 0, id, protection: 0, type: "mime", name: "XMP", contentType: "application/rdf+xml", contentEncoding: "", raw: new Uint8Array(0) };
}

/** Adds a new XMP item that describes the primary item (`cdsc`), its data in a new `mdat`. */
function addXmp(bytes: Uint8Array, s: HeifStructure, packet: Uint8Array): Uint8Array {
  const id = Math.max(0, ...s.locations.items.map((i) => i.id), ...s.infos.items.map((i) => i.id)) + 1;
  const info = newInfo(s, id);
  const sixteenBit = s.primaryVersion === 0 || s.locations.version < 2 || info.version === 2 || s.references.version === 0;
  if (id > (sixteenBit ? 0xffff : 0xffffffff)) fail("HEIF file has no free item id");

  // A content description points from the metadata item to the image it describes.
  const references = [...s.references.references, { type: "cdsc", from: id, to: [s.primaryId] }];
  const iref = { ...s.references, references };
  const iinf: InfoTable = { ...s.infos, children: [...s.infos.children, { info }], items: [...s.infos.items, info] };

  const oldEnd = s.meta.end;
  const after = bytes.length - oldEnd;
  const tablesFor = (metaSize: number): LocationTable => {
    const growth = metaSize - (s.meta.end - s.meta.start);
    const items = s.locations.items.map((item) => ({
      ...item,
      extents: item.extents.map((e) => {
        const position = item.baseOffset + e.offset;
        if (position < oldEnd) return e;
        const offset = position + growth - item.baseOffset;
        return offset < 0 ? fail("HEIF XMP offset underflows the item base") : { ...e, offset };
      }),
    }));
    const position = s.meta.start + metaSize + after + 8;
    items.push({ id, constructionMethod: 0, dataReference: 0, baseOffset: 0,
      extents: [{ index: 0, offset: position, length: packet.length, offsetField: 0, lengthField: 0 }] });
    return { ...s.locations, items };
  };
  const firstSize = metaBox(bytes, s, { iloc: tablesFor(s.meta.end - s.meta.start), iinf, iref }).length;
  const meta = metaBox(bytes, s, { iloc: tablesFor(firstSize), iinf, iref });
  if (meta.length !== firstSize) fail("HEIF metadata size changed while fixing offsets");
  return concat([bytes.subarray(0, s.meta.start), meta, bytes.subarray(oldEnd), box("mdat", packet)]);
}

function verify(before: HeifStructure, bytes: Uint8Array, output: Uint8Array, xmpId: number | undefined, packet: Uint8Array): void {
  const after = readHeifStructure(output);
  const newXmpId = xmpId ?? after.infos.items.find(isXmpInfo)?.id;
  for (const item of before.locations.items) {
    if (item.id === xmpId) continue;
    const moved = after.locations.items.find((i) => i.id === item.id);
    if (!moved || !bytesEqual(itemBytes(bytes, item), itemBytes(output, moved))) fail("HEIF photo bytes changed while writing the caption");
  }
  const xmp = after.locations.items.find((i) => i.id === newXmpId);
  if (!xmp || !bytesEqual(itemBytes(output, xmp), packet)) fail("HEIF caption XMP did not round-trip");
}

export function embedHeifXmp(bytes: Uint8Array, packet: string, log?: MergeLog): Uint8Array {
  const prepared = preparePacket(packet);
  const s = readHeifStructure(bytes);
  const metaIndex = s.boxes.indexOf(s.meta);
  // Growing `meta` would shift a movie's sample tables out from under it.
  if (s.boxes.slice(metaIndex + 1).some((b) => b.type === "moov")) fail("HEIF file has a movie box after the metadata box");
  const xmpInfo = s.infos.items.find(isXmpInfo);
  let earlier: string | undefined;
  if (xmpInfo) {
    if (xmpInfo.contentEncoding) fail("HEIF XMP item has a content encoding this writer does not support");
    const location = s.locations.items.find((i) => i.id === xmpInfo.id);
    if (location) earlier = fromUtf8(itemBytes(bytes, location));
  }
  const data = utf8(stripImageProperties(mergeXmpPackets(earlier, prepared, log)));
  const output = xmpInfo ? replaceXmp(bytes, s, xmpInfo.id, data) : addXmp(bytes, s, data);
  verify(s, bytes, output, xmpInfo?.id, data);
  return output;
}
