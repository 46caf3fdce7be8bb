// Reading the ISO base media structure of a HEIF still image: top-level boxes, the `meta`
// box and its item tables, with the positions of every field the embedder may rewrite.
import { ascii, concat, u16, u32 } from "./bytes";

export class HeifEmbedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "HeifEmbedError";
  }
}

const fail = (message: string): never => {
  throw new HeifEmbedError(message);
};

export const STILL_IMAGE_BRANDS = new Set(["mif1", "msf1", "heic", "heix", "hevc", "hevx", "heif", "MiHB", "MiHE", "avif"]);

export interface Box {
  type: string;
  start: number;
  payload: number;
  end: number;
}

/** Boxes laid back to back from `start` to `end`. */
export function readBoxes(bytes: Uint8Array, start: number, end: number, topLevel: boolean): Box[] {
  const boxes: Box[] = [];
  let at = start;
  while (at < end) {
    if (end - at < 8) fail(topLevel ? "HEIF file has trailing bytes outside a box" : "HEIF box header is truncated");
    let size = u32(bytes, at);
    const type = ascii(bytes, at + 4, 4);
    let header = 8;
    if (size === 1) {
      if (end - at < 16) fail("HEIF large box header is truncated");
      if (u32(bytes, at + 8) !== 0) fail("HEIF box is larger than this writer supports");
      size = u32(bytes, at + 12);
      header = 16;
    } else if (size === 0) fail("HEIF file has an open-ended box");
    if (size < header || at + size > end) fail(`HEIF ${type} box size is invalid`);
    boxes.push({ type, start: at, payload: at + header, end: at + size });
    at += size;
  }
  return boxes;
}

/** A bounded reader over one box body; running off its end raises `overrun`. */
export class FieldReader {
  constructor(readonly bytes: Uint8Array, public at: number, readonly end: number, readonly overrun: string) {}

  need(n: number): void {
    if (this.at + n > this.end) fail(this.overrun);
  }

  uint(width: number): number {
    if (width === 0) return 0;
    this.need(width);
    const at = this.at;
    this.at += width;
    if (width === 1) return this.bytes[at] as number;
    if (width === 2) return u16(this.bytes, at);
    if (width === 4) return u32(this.bytes, at);
    if (width === 8) {
      if (u32(this.bytes, at) !== 0) fail("HEIF offset is larger than this writer supports");
      return u32(this.bytes, at + 4);
    }
    return fail(`HEIF integer width ${width} is not supported`);
  }

  fourcc(): string {
    this.need(4);
    this.at += 4;
    return ascii(this.bytes, this.at - 4, 4);
  }

  string(): string {
    const nul = this.bytes.subarray(this.at, this.end).indexOf(0);
    if (nul < 0) fail("HEIF string is not terminated");
    const text = new TextDecoder().decode(this.bytes.subarray(this.at, this.at + nul));
    this.at += nul + 1;
    return text;
  }

  remaining(): number {
    return this.end - this.at;
  }
}

export interface FullBoxHeader {
  version: number;
  flags: number;
}

export function fullBox(bytes: Uint8Array, box: Box): FullBoxHeader & { body: number } {
  if (box.end - box.payload < 4) fail(`HEIF ${box.type} box is too small`);
  return { version: bytes[box.payload] as number, flags: u32(bytes, box.payload) & 0xffffff, body: box.payload + 4 };
}

export interface Extent {
  index: number;
  offset: number;
  length: number;
  /** File positions of the offset and length fields, for rewriting them in place. */
  offsetField: number;
  lengthField: number;
}

export interface ItemLocation {
  id: number;
  constructionMethod: number;
  dataReference: number;
  baseOffset: number;
  extents: Extent[];
}

export interface LocationTable extends FullBoxHeader {
  offsetSize: number;
  lengthSize: number;
  baseOffsetSize: number;
  indexSize: number;
  items: ItemLocation[];
}

export interface ItemInfo {
  version: number;
  flags: number;
  id: number;
  protection: number;
  type: string;
  name: string;
  contentType: string;
  contentEncoding: string;
  /** The entry as stored, for copying it unchanged. */
  raw: Uint8Array;
}

export interface InfoTable extends FullBoxHeader {
  /** `infe` entries and any other child boxes, in their order. */
  children: Array<{ info: ItemInfo } | { raw: Uint8Array }>;
  items: ItemInfo[];
}

export interface Reference {
  type: string;
  from: number;
  to: number[];
}

export interface ReferenceTable extends FullBoxHeader {
  references: Reference[];
}

export interface HeifStructure {
  boxes: Box[];
  meta: Box;
  metaHeader: FullBoxHeader;
  metaChildren: Box[];
  primaryId: number;
  primaryVersion: number;
  locations: LocationTable;
  infos: InfoTable;
  references: ReferenceTable;
  hasReferences: boolean;
}

const widthOk = (w: number) => w === 0 || w === 2 || w === 4 || w === 8;

function readLocations(bytes: Uint8Array, box: Box): LocationTable {
  const { version, flags, body } = fullBox(bytes, box);
  if (version > 2) fail("HEIF item-location version is not supported");
  const r = new FieldReader(bytes, body, box.end, "HEIF item-location table does not fill its box");
  const sizes = r.uint(2);
  const offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15, baseOffsetSize = (sizes >> 4) & 15;
  const indexSize = version >= 1 ? sizes & 15 : 0;
  if (![offsetSize, lengthSize, baseOffsetSize, indexSize].every(widthOk)) fail("HEIF item-location field width is not supported");
  const count = r.uint(version < 2 ? 2 : 4);
  const items: ItemLocation[] = [];
  for (let i = 0; i < count; i += 1) {
    const id = r.uint(version < 2 ? 2 : 4);
    const constructionMethod = version >= 1 ? r.uint(2) & 15 : 0;
    if (constructionMethod !== 0) fail("HEIF item data is not stored at a file offset");
    const dataReference = r.uint(2);
    if (dataReference !== 0) fail("HEIF item uses an external data reference");
    const baseOffset = r.uint(baseOffsetSize);
    const extentCount = r.uint(2);
    if (extentCount === 0) fail("HEIF item has no data extents");
    const extents: Extent[] = [];
    for (let e = 0; e < extentCount; e += 1) {
      const index = r.uint(indexSize);
      const offsetField = r.at;
      const offset = r.uint(offsetSize);
      const lengthField = r.at;
      const length = r.uint(lengthSize);
      extents.push({ index, offset, length, offsetField, lengthField });
    }
    items.push({ id, constructionMethod, dataReference, baseOffset, extents });
  }
  if (r.remaining() !== 0) fail("HEIF item-location table does not fill its box");
  return { version, flags, offsetSize, lengthSize, baseOffsetSize, indexSize, items };
}

function readInfoEntry(bytes: Uint8Array, box: Box): ItemInfo {
  const { version, flags, body } = fullBox(bytes, box);
  if (version !== 2 && version !== 3) fail("HEIF item-info version is not supported");
  const r = new FieldReader(bytes, body, box.end, "HEIF infe box is too small");
  const id = r.uint(version === 2 ? 2 : 4);
  const protection = r.uint(2);
  const type = r.fourcc();
  const name = r.string();
  let contentType = "";
  let contentEncoding = "";
  if (type === "mime") {
    contentType = r.string();
    if (r.remaining() > 0) contentEncoding = r.string();
  }
  return { version, flags, id, protection, type, name, contentType, contentEncoding, raw: bytes.slice(box.start, box.end) };
}

function readInfos(bytes: Uint8Array, box: Box): InfoTable {
  const { version, flags, body } = fullBox(bytes, box);
  if (version > 1) fail("HEIF item-info list version is not supported");
  const r = new FieldReader(bytes, body, box.end, "HEIF item-info list is truncated");
  const count = r.uint(version === 0 ? 2 : 4);
  const children: InfoTable["children"] = [];
  const items: ItemInfo[] = [];
  for (const child of readBoxes(bytes, r.at, box.end, false)) {
    if (child.type === "infe") {
      const info = readInfoEntry(bytes, child);
      children.push({ info });
      items.push(info);
    } else children.push({ raw: bytes.slice(child.start, child.end) });
  }
  if (items.length < count) fail("HEIF item-info list is truncated");
  return { version, flags, children, items };
}

function readReferences(bytes: Uint8Array, box: Box): ReferenceTable {
  const { version, flags, body } = fullBox(bytes, box);
  if (version > 1) fail("HEIF item-reference version is not supported");
  const idWidth = version === 0 ? 2 : 4;
  const references: Reference[] = [];
  let at = body;
  while (at < box.end) {
    if (box.end - at < 8) fail("HEIF item-reference list is truncated");
    const size = u32(bytes, at);
    if (size < 8 || at + size > box.end) fail("HEIF item-reference list is truncated");
    const r = new FieldReader(bytes, at + 8, at + size, "HEIF item reference is truncated");
    const type = ascii(bytes, at + 4, 4);
    const from = r.uint(idWidth);
    const count = r.uint(2);
    const to: number[] = [];
    for (let i = 0; i < count; i += 1) to.push(r.uint(idWidth));
    if (r.remaining() !== 0) fail("HEIF item reference has unexpected bytes");
    references.push({ type, from, to });
    at += size;
  }
  return { version, flags, references };
}

function checkBrands(bytes: Uint8Array, ftyp: Box): void {
  const length = ftyp.end - ftyp.payload;
  if (length < 8) fail("HEIF ftyp box is too small");
  const brands = [ascii(bytes, ftyp.payload, 4)];
  for (let at = ftyp.payload + 8; at + 4 <= ftyp.end; at += 4) brands.push(ascii(bytes, at, 4));
  if (!brands.some((b) => STILL_IMAGE_BRANDS.has(b))) fail("file is not a HEIF still image");
}

export function readHeifStructure(bytes: Uint8Array): HeifStructure {
  const boxes = readBoxes(bytes, 0, bytes.length, true);
  const ftyp = boxes.find((b) => b.type === "ftyp");
  const meta = boxes.find((b) => b.type === "meta");
  if (!ftyp || !meta) return fail("HEIF file has no file type or metadata box");
  checkBrands(bytes, ftyp);
  if (meta.end - meta.payload < 4) fail("HEIF metadata box is truncated");
  const metaHeader = fullBox(bytes, meta);
  if (metaHeader.version !== 0) fail("HEIF metadata version is not supported");
  const metaChildren = readBoxes(bytes, metaHeader.body, meta.end, false);
  const child = (type: string) => metaChildren.find((b) => b.type === type);
  const hdlr = child("hdlr");
  if (!hdlr) return fail("HEIF metadata has no handler");
  const handler = fullBox(bytes, hdlr);
  if (hdlr.end - handler.body < 8) fail("HEIF hdlr box is too small");
  if (ascii(bytes, handler.body + 4, 4) !== "pict") fail("HEIF metadata is not a still image");
  const pitm = child("pitm"), iloc = child("iloc"), iinf = child("iinf");
  if (!pitm || !iloc || !iinf) return fail("HEIF metadata is missing the item tables");
  const primary = fullBox(bytes, pitm);
  if (primary.version > 1) fail("HEIF primary-item version is not supported");
  const primaryId = new FieldReader(bytes, primary.body, pitm.end, "HEIF pitm box is too small").uint(primary.version === 0 ? 2 : 4);
  const locations = readLocations(bytes, iloc);
  const infos = readInfos(bytes, iinf);
  const iref = child("iref");
  const references = iref ? readReferences(bytes, iref) : { version: primary.version === 0 ? 0 : 1, flags: 0, references: [] };

  for (const item of locations.items) {
    for (const extent of item.extents) {
      const start = item.baseOffset + extent.offset;
      const end = start + extent.length;
      if (start < meta.end && end > meta.start) fail("HEIF item data overlaps the metadata box");
      if (end > bytes.length) fail("HEIF item extent runs past the end of the file");
    }
  }
  const primaryInfo = infos.items.find((i) => i.id === primaryId);
  if (!primaryInfo) fail("HEIF primary item is missing");
  if (primaryInfo?.protection !== 0) fail("HEIF primary image is protected");
  return {
    boxes, meta, metaHeader, metaChildren, primaryId, primaryVersion: primary.version,
    locations, infos, references, hasReferences: iref !== undefined,
  };
}

/** The item's bytes, its extents concatenated (a view when there is one extent). */
export function itemBytes(bytes: Uint8Array, item: ItemLocation): Uint8Array {
  const parts = item.extents.map((e) => bytes.subarray(item.baseOffset + e.offset, item.baseOffset + e.offset + e.length));
  return parts.length === 1 ? (parts[0] as Uint8Array) : concat(parts);
}

export const isXmpInfo = (info: ItemInfo) => info.type === "mime" && info.contentType.toLowerCase().startsWith("application/rdf+xml");
