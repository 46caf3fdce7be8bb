// Test-only JPEG pieces: segments, EXIF orientation blocks and Photoshop resources.
import { concat, putU16, putU32, utf8 } from "../bytes";

export const SOI = Uint8Array.of(0xff, 0xd8);
/** A start of scan with a few bytes of "image data" and the end marker. */
export const SCAN = Uint8Array.of(0xff, 0xda, 0x00, 0x04, 0x01, 0x02, 0x11, 0x22, 0xff, 0x00, 0x33, 0xff, 0xd9);

export function segment(marker: number, payload: Uint8Array | string): Uint8Array {
  const body = typeof payload === "string" ? utf8(payload) : payload;
  return concat([Uint8Array.of(0xff, marker), putU16(body.length + 2), body]);
}

export const app0 = () => segment(0xe0, concat([utf8("JFIF\u0000"), Uint8Array.of(1, 1, 0, 0, 1, 0, 1, 0, 0)]));

export function jpeg(...parts: Uint8Array[]): Uint8Array {
  return concat([SOI, ...parts, SCAN]);
}

/** An Exif APP1 whose first IFD holds one orientation entry. */
export function exifOrientation(value: number, order: "II" | "MM", type = 3, count = 1): Uint8Array {
  const le = order === "II";
  const u16 = (n: number) => (le ? Uint8Array.of(n & 0xff, n >> 8) : putU16(n));
  const u32 = (n: number) => (le ? Uint8Array.of(n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, n >>> 24) : putU32(n));
  const tiff = concat([utf8(order), u16(42), u32(8), u16(1), u16(274), u16(type), u32(count), u16(value), u16(0), u32(0)]);
  return segment(0xe1, concat([utf8("Exif\u0000\u0000"), tiff]));
}

export function resource(id: number, data: Uint8Array, name = ""): Uint8Array {
  const nameBytes = concat([Uint8Array.of(name.length), utf8(name)]);
  const namePad = nameBytes.length % 2 ? Uint8Array.of(0) : new Uint8Array(0);
  const pad = data.length % 2 ? Uint8Array.of(0) : new Uint8Array(0);
  return concat([utf8("8BIM"), putU16(id), nameBytes, namePad, putU32(data.length), data, pad]);
}

export const photoshop = (...resources: Uint8Array[]) => segment(0xed, concat([utf8("Photoshop 3.0\u0000"), ...resources]));

export function iimDataset(record: number, dataset: number, value: Uint8Array | string): Uint8Array {
  const bytes = typeof value === "string" ? utf8(value) : value;
  return concat([Uint8Array.of(0x1c, record, dataset), putU16(bytes.length), bytes]);
}
