// Puts an XMP packet into a PNG as its one iTXt "XML:com.adobe.xmp" chunk.
import { ascii, concat, fromUtf8, putU32, startsWithBytes, u32, utf8 } from "./bytes";
import { mergeXmpPackets, type MergeLog } from "./xmpMerge";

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

const isXmpChunk = (c: PngChunk) => TEXT_CHUNKS.has(c.type) && startsWithBytes(c.data, 0, XMP_KEYWORD);

/** The earlier packet when it is stored uncompressed, which is how XMP is written in PNG. */
function earlierPacket(chunks: PngChunk[], log?: MergeLog): string | undefined {
  const found = chunks.find(isXmpChunk);
  if (!found) return undefined;
  const rest = found.data.subarray(XMP_KEYWORD.length);
  if (found.type === "tEXt") return new TextDecoder("latin1").decode(rest);
  if (found.type !== "iTXt" || rest[0] !== 0) {
    (log ?? ((line: string) => console.warn(line)))("[metadata] the photo's earlier XMP is compressed, so it was replaced");
    return undefined;
  }
  // Compression flag and method, then NUL-terminated language tag and translated keyword.
  let at = 2;
  for (let nul = 0; nul < 2 && at < rest.length; at += 1) if (rest[at] === 0) nul += 1;
  return fromUtf8(rest.subarray(at));
}

export function writePngXmp(bytes: Uint8Array, packet: string, log?: MergeLog): Uint8Array {
  if (!startsWithBytes(bytes, 0, SIGNATURE)) throw new Error("Not a PNG");
  const chunks = readChunks(bytes);
  const merged = mergeXmpPackets(earlierPacket(chunks, log), packet, log);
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
