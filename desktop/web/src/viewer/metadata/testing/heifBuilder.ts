// Test-only HEIF files with the layouts the embedder must handle or refuse.
import { concat, putU16, putU32, utf8 } from "../bytes";

export interface TestItem {
  id: number;
  type: string;
  data: Uint8Array;
  contentType?: string;
  contentEncoding?: string;
  protection?: number;
  /** Split the data into this many extents. */
  extents?: number;
}

export interface HeifLayout {
  brands?: ReadonlyArray<string>;
  handler?: string;
  pitmVersion?: 0 | 1;
  primary?: number;
  ilocVersion?: number;
  /** offset, length, base offset, index widths */
  widths?: readonly [number, number, number, number];
  constructionMethod?: number;
  dataReference?: number;
  infeVersion?: number;
  iinfVersion?: number;
  items: ReadonlyArray<TestItem>;
  references?: ReadonlyArray<{ type: string; from: number; to: ReadonlyArray<number> }>;
  irefVersion?: number;
  /** Boxes after the meta box and before the item data. */
  between?: ReadonlyArray<Uint8Array>;
  /** Boxes after the item data. */
  trailing?: ReadonlyArray<Uint8Array>;
}

export function box(type: string, ...body: Uint8Array[]): Uint8Array {
  const payload = concat(body);
  return concat([putU32(payload.length + 8), utf8(type), payload]);
}

export const fullBox = (type: string, version: number, flags: number, ...body: Uint8Array[]) =>
  box(type, Uint8Array.of(version, (flags >> 16) & 255, (flags >> 8) & 255, flags & 255), ...body);

function uint(width: number, value: number): Uint8Array {
  if (width === 0) return new Uint8Array(0);
  if (width === 2) return putU16(value);
  if (width === 4) return putU32(value);
  return concat([putU32(0), putU32(value)]);
}

const cstring = (s: string) => concat([utf8(s), Uint8Array.of(0)]);

function splitData(item: TestItem): Uint8Array[] {
  const n = item.extents ?? 1;
  const size = Math.ceil(item.data.length / n);
  return Array.from({ length: n }, (_, i) => item.data.subarray(i * size, Math.min(item.data.length, (i + 1) * size)));
}

function metaBox(layout: HeifLayout, dataStart: number): Uint8Array {
  const ilocVersion = layout.ilocVersion ?? 0;
  const [offsetSize, lengthSize, baseSize, indexSize] = layout.widths ?? [4, 4, 0, 0];
  const idWidth = ilocVersion < 2 ? 2 : 4;
  const infeVersion = layout.infeVersion ?? 2;
  const pitmVersion = layout.pitmVersion ?? 0;
  const locations: Uint8Array[] = [];
  let position = dataStart;
  for (const item of layout.items) {
    const pieces = splitData(item);
    locations.push(uint(idWidth, item.id));
    if (ilocVersion >= 1) locations.push(putU16(layout.constructionMethod ?? 0));
    locations.push(putU16(layout.dataReference ?? 0), uint(baseSize, 0), putU16(pieces.length));
    for (const piece of pieces) {
      if (ilocVersion >= 1) locations.push(uint(indexSize, 0));
      locations.push(uint(offsetSize, position), uint(lengthSize, piece.length));
      position += piece.length;
    }
  }
  const iloc = fullBox("iloc", ilocVersion, 0,
    putU16((offsetSize << 12) | (lengthSize << 8) | (baseSize << 4) | (ilocVersion >= 1 ? indexSize : 0)),
    uint(idWidth, layout.items.length), ...locations);
  const entries = layout.items.map((item) => fullBox("infe", infeVersion, 0,
    uint(infeVersion === 3 ? 4 : 2, item.id), putU16(item.protection ?? 0), utf8(item.type), cstring(""),
    ...(item.type === "mime" ? [cstring(item.contentType ?? "application/rdf+xml"), ...(item.contentEncoding !== undefined ? [cstring(item.contentEncoding)] : [])] : [])));
  const iinfVersion = layout.iinfVersion ?? 0;
  const iinf = fullBox("iinf", iinfVersion, 0, uint(iinfVersion === 0 ? 2 : 4, layout.items.length), ...entries);
  const refId = (layout.irefVersion ?? 0) === 0 ? 2 : 4;
  const iref = layout.references
    ? [fullBox("iref", layout.irefVersion ?? 0, 0, ...layout.references.map((r) => box(r.type, uint(refId, r.from), putU16(r.to.length), ...r.to.map((t) => uint(refId, t)))))]
    : [];
  return fullBox("meta", 0, 0,
    fullBox("hdlr", 0, 0, putU32(0), utf8(layout.handler ?? "pict"), new Uint8Array(12), cstring("")),
    fullBox("pitm", pitmVersion, 0, uint(pitmVersion === 0 ? 2 : 4, layout.primary ?? layout.items[0]?.id ?? 1)),
    iinf, iloc, ...iref);
}

/** ftyp, meta, any boxes between, one mdat holding every item's data, any trailing boxes. */
export function buildHeif(layout: HeifLayout): Uint8Array {
  const brands = layout.brands ?? ["heic", "mif1"];
  const ftyp = box("ftyp", utf8(brands[0] as string), putU32(0), ...brands.map((b) => utf8(b)));
  const between = concat(layout.between ?? []);
  const data = concat(layout.items.map((i) => i.data));
  const metaSize = metaBox(layout, 0).length;
  const dataStart = ftyp.length + metaSize + between.length + 8;
  return concat([ftyp, metaBox(layout, dataStart), between, box("mdat", data), ...(layout.trailing ?? [])]);
}

export const image = (id: number, size = 64, fill = 0x5a): TestItem => ({ id, type: "hvc1", data: new Uint8Array(size).fill(fill) });
export const xmpItem = (id: number, text: string, extra: Partial<TestItem> = {}): TestItem => ({ id, type: "mime", data: utf8(text), ...extra });
