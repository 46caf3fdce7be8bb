// Walking a JPEG's marker segments, and the EXIF orientation they carry.
import { ascii, startsWithBytes, u16, u32 } from "./bytes";

export const XMP_SIGNATURE = "http://ns.adobe.com/xap/1.0/\u0000";
export const EXTENDED_XMP_SIGNATURE = "http://ns.adobe.com/xmp/extension/\u0000";
export const PHOTOSHOP_HEADER = "Photoshop 3.0\u0000";

const SOI = 0xd8, EOI = 0xd9, SOS = 0xda, TEM = 0x01, APP0 = 0xe0, APP1 = 0xe1, APP13 = 0xed;
const isRst = (marker: number) => marker >= 0xd0 && marker <= 0xd7;

export interface JpegSegment {
  marker: number;
  /** At the 0xFF of the marker. */
  start: number;
  /** After the payload. */
  end: number;
  payloadStart: number;
  isXmp: boolean;
  isPhotoshop: boolean;
  isApp0: boolean;
}

export interface JpegLayout {
  segments: JpegSegment[];
  /** Start of the bytes copied unchanged: SOS, EOI, or what is left when the walk stops. */
  tailStart: number;
}

export const hasJpegStart = (bytes: Uint8Array): boolean => bytes.length >= 4 && bytes[0] === 0xff && bytes[1] === SOI;

function segment(bytes: Uint8Array, marker: number, start: number, end: number, payloadStart: number): JpegSegment {
  const isApp1 = marker === APP1;
  return {
    marker, start, end, payloadStart,
    isXmp: isApp1 && (startsWithBytes(bytes, payloadStart, XMP_SIGNATURE) || startsWithBytes(bytes, payloadStart, EXTENDED_XMP_SIGNATURE)),
    isPhotoshop: marker === APP13 && startsWithBytes(bytes, payloadStart, "Photoshop 3.0"),
    isApp0: marker === APP0,
  };
}

/** The segments before the image data; throws the writer's errors on a broken header. */
export function walkJpegForWriting(bytes: Uint8Array): JpegLayout {
  if (bytes.length < 2 || bytes[0] !== 0xff || bytes[1] !== SOI) throw new Error("Not a JPEG (missing SOI)");
  const segments: JpegSegment[] = [];
  let at = 2;
  while (bytes.length - at >= 4) {
    if (bytes[at] !== 0xff) throw new Error(`JPEG parse error at offset ${at}`);
    let markerAt = at + 1;
    while (markerAt < bytes.length && bytes[markerAt] === 0xff) markerAt += 1;
    if (bytes.length - markerAt < 3) {
      at = markerAt - 1;
      break;
    }
    const marker = bytes[markerAt] as number;
    const start = markerAt - 1;
    if (marker === EOI || marker === SOS) return { segments, tailStart: start };
    if (isRst(marker) || marker === TEM) {
      segments.push(segment(bytes, marker, start, markerAt + 1, markerAt + 1));
      at = markerAt + 1;
      continue;
    }
    const length = u16(bytes, markerAt + 1);
    if (length < 2 || markerAt + 1 + length > bytes.length) {
      throw new Error(`JPEG segment length invalid at marker 0x${marker.toString(16)}`);
    }
    segments.push(segment(bytes, marker, start, markerAt + 1 + length, markerAt + 3));
    at = markerAt + 1 + length;
  }
  // The last few bytes that cannot hold a segment stay with the file as its tail.
  return { segments, tailStart: Math.min(at, bytes.length) };
}

function orientationFromExif(bytes: Uint8Array, start: number, end: number): number | undefined {
  const tiff = start + 6;
  const order = ascii(bytes, tiff, 2);
  if (order !== "II" && order !== "MM") return undefined;
  const little = order === "II";
  const read16 = (at: number) => (little ? (bytes[at] as number) | ((bytes[at + 1] as number) << 8) : u16(bytes, at));
  const read32 = (at: number) => (little ? (read16(at) + read16(at + 2) * 0x10000) : u32(bytes, at));
  if (tiff + 8 > end) return undefined;
  const ifd = tiff + read32(tiff + 4);
  if (ifd + 2 > end) return undefined;
  const count = read16(ifd);
  for (let i = 0; i < count; i += 1) {
    const entry = ifd + 2 + i * 12;
    if (entry + 12 > end) return undefined;
    if (read16(entry) !== 274) continue;
    if (read16(entry + 2) !== 3 || read32(entry + 4) !== 1) return undefined;
    const value = read16(entry + 8);
    return value >= 1 && value <= 8 ? value : undefined;
  }
  return undefined;
}

/** The EXIF orientation (1 to 8) of a JPEG, or undefined. */
export function jpegExifOrientation(bytes: Uint8Array): number | undefined {
  let at = 2;
  if (!hasJpegStart(bytes)) return undefined;
  while (at + 1 < bytes.length) {
    if (bytes[at] !== 0xff) {
      at += 1;
      continue;
    }
    const marker = bytes[at + 1] as number;
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    if (marker === SOS || marker === EOI) return undefined;
    if (marker === SOI || marker === TEM || isRst(marker)) {
      at += 2;
      continue;
    }
    if (at + 4 > bytes.length) return undefined;
    const length = u16(bytes, at + 2);
    const end = at + 2 + length;
    if (length < 2 || end > bytes.length) return undefined;
    const payload = at + 4;
    if (marker === APP1 && length - 2 >= 14 && startsWithBytes(bytes, payload, "Exif\u0000\u0000")) {
      const found = orientationFromExif(bytes, payload, end);
      if (found !== undefined) return found;
    }
    at = end;
  }
  return undefined;
}
