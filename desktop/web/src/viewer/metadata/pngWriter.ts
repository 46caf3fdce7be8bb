// Puts an XMP packet into a PNG as its one iTXt "XML:com.adobe.xmp" chunk, merged with every
// earlier packet the PNG holds, compressed or not, under either keyword producers use.
import { ascii, concat, putU32, startsWithBytes, u32, utf8 } from "./bytes";
import { mergeXmpPackets, type MergeLog } from "./xmpMerge";
import { inflateZlib } from "./zlibText";

const SIGNATURE = Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10);
const XMP_KEYWORD = "XML:com.adobe.xmp\u0000";
const TEXT_CHUNKS = new Set(["iTXt", "tEXt", "zTXt"]);

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = (CRC_TABLE[(crc ^ byte) & 0xff] as number) ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

interface PngChunk {
  type: string;
  raw: Uint8Array;
  data: Uint8Array;
}

function readChunks(bytes: Uint8Array): PngChunk[] {
  const chunks: PngChunk[] = [];
  let at = 8;
  while (bytes.length - at >= 12) {
    const length = u32(bytes, at);
    const end = at + 12 + length;
    if (end > bytes.length) break;
    const type = ascii(bytes, at + 4, 4);
    chunks.push({ type, raw: bytes.subarray(at, end), data: bytes.subarray(at + 8, at + 8 + length) });
    at = end;
    if (type === "IEND") break;
  }
  return chunks;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const body = concat([utf8(type), data]);
  return concat([putU32(data.length), body, putU32(crc32(body))]);
}

const XMP_KEYWORDS = new Set(["XML:com.adobe.xmp", "Raw profile type xmp"]);
const latin1 = new TextDecoder("latin1");
const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

function keywordOf(c: PngChunk): string | undefined {
  if (!TEXT_CHUNKS.has(c.type)) return undefined;
  const nul = c.data.indexOf(0);
  return nul > 0 && nul < 80 ? ascii(c.data, 0, nul) : undefined;
}

/** Chunks holding XMP: the standard keyword, and the hex "raw profile" one ImageMagick writes. */
const isXmpChunk = (c: PngChunk) => XMP_KEYWORDS.has(keywordOf(c) ?? "");

/** XMP is UTF-8 even where PNG text is Latin; text that is not UTF-8 is read as Latin. */
function xmpText(bytes: Uint8Array): string {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return latin1.decode(bytes);
  }
}

/** The chunk's text bytes, inflated when compressed; throws when they cannot be read. */
function textBytes(c: PngChunk, keyword: string): Uint8Array {
  const rest = c.data.subarray(keyword.length + 1);
  if (c.type === "tEXt") return rest;
  if (c.type === "zTXt") return inflateZlib(rest.subarray(1));
  // Compression flag and method, then NUL-terminated language tag and translated keyword.
  let at = 2;
  for (let nul = 0; nul < 2 && at < rest.length; at += 1) if (rest[at] === 0) nul += 1;
  return rest[0] === 0 ? rest.subarray(at) : inflateZlib(rest.subarray(at));
}

/** A raw profile: a line with its name, one with its byte count, then the bytes in hex. */
function rawProfile(text: string): Uint8Array {
  const match = /^\s*\S+\s*\n\s*(\d+)\s*\n([\s\S]*)$/.exec(text);
  const digits = match?.[2]?.replace(/\s+/g, "") ?? "";
  const length = Number(match?.[1] ?? -1);
  if (!match || !/^[0-9a-fA-F]*$/.test(digits) || digits.length < length * 2) throw new Error("raw profile is malformed");
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) out[i] = parseInt(digits.slice(i * 2, i * 2 + 2), 16);
  return out;
}

/** Every earlier packet, in chunk order; one that cannot be read is left out with a log line. */
function earlierPackets(chunks: PngChunk[], log: MergeLog): string[] {
  const out: string[] = [];
  for (const c of chunks) {
    const keyword = keywordOf(c);
    if (!keyword || !XMP_KEYWORDS.has(keyword)) continue;
    try {
      const bytes = textBytes(c, keyword);
      out.push(xmpText(keyword === "Raw profile type xmp" ? rawProfile(latin1.decode(bytes)) : bytes));
    } catch {
      log("[metadata] the photo's earlier XMP could not be read, so it was replaced");
    }
  }
  return out;
}

export function writePngXmp(bytes: Uint8Array, packet: string, log: MergeLog = (line) => console.warn(line)): Uint8Array {
  if (!startsWithBytes(bytes, 0, SIGNATURE)) throw new Error("Not a PNG");
  const chunks = readChunks(bytes);
  const merged = mergeXmpPackets(earlierPackets(chunks, log), packet, log);
  const xmp = chunk("iTXt", concat([utf8(XMP_KEYWORD), Uint8Array.of(0, 0, 0, 0), utf8(merged)]));
  const parts: Uint8Array[] = [SIGNATURE];
  let placed = false;
  for (const c of chunks) {
    if (isXmpChunk(c)) continue;
    if (!placed && c.type !== "IHDR") {
      parts.push(xmp);
      placed = true;
    }
    parts.push(c.raw);
  }
  if (!placed) parts.push(xmp);
  return concat(parts);
}
