// Byte helpers shared by the metadata writers. All integers here are big-endian.

const encoder = new TextEncoder();
const decoder = new TextDecoder("utf-8");

export const utf8 = (text: string): Uint8Array => encoder.encode(text);
export const fromUtf8 = (bytes: Uint8Array): string => decoder.decode(bytes);

export function ascii(bytes: Uint8Array, start: number, length: number): string {
  let text = "";
  for (let i = start; i < start + length && i < bytes.length; i += 1) text += String.fromCharCode(bytes[i] as number);
  return text;
}

export function startsWithBytes(bytes: Uint8Array, start: number, prefix: Uint8Array | string): boolean {
  const want = typeof prefix === "string" ? utf8(prefix) : prefix;
  if (start + want.length > bytes.length) return false;
  for (let i = 0; i < want.length; i += 1) if (bytes[start + i] !== want[i]) return false;
  return true;
}

export const u16 = (bytes: Uint8Array, at: number): number => ((bytes[at] as number) << 8) | (bytes[at + 1] as number);
export const u32 = (bytes: Uint8Array, at: number): number =>
  (((bytes[at] as number) << 24) >>> 0) + ((bytes[at + 1] as number) << 16) + ((bytes[at + 2] as number) << 8) + (bytes[at + 3] as number);

export function putU16(value: number): Uint8Array {
  return Uint8Array.of((value >>> 8) & 0xff, value & 0xff);
}

export function putU32(value: number): Uint8Array {
  return Uint8Array.of((value >>> 24) & 0xff, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff);
}

export function concat(parts: ReadonlyArray<Uint8Array>): Uint8Array {
  let length = 0;
  for (const part of parts) length += part.length;
  const out = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

export function bytesEqual(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let i = 0;
  // Image items run to megabytes: compare four bytes at a time where both views line up.
  if ((a.byteOffset & 3) === (b.byteOffset & 3)) {
    while (i < a.length && ((a.byteOffset + i) & 3) !== 0) {
      if (a[i] !== b[i]) return false;
      i += 1;
    }
    const words = (a.length - i) >>> 2;
    const wa = new Uint32Array(a.buffer, a.byteOffset + i, words);
    const wb = new Uint32Array(b.buffer, b.byteOffset + i, words);
    for (let w = 0; w < words; w += 1) if (wa[w] !== wb[w]) return false;
    i += words * 4;
  }
  for (; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}
