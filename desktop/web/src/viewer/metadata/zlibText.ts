// Inflating the zlib streams of compressed PNG text chunks, with a bound on what one chunk may
// grow to, since a few kilobytes of deflate data can expand to gigabytes.
import { Unzlib } from "fflate";

/** Far above any real XMP packet; a chunk that inflates past it is refused, not read. */
export const MAX_INFLATED_TEXT = 32 * 1024 * 1024;
const SLICE = 4096;

/** The inflated bytes; throws when the stream is broken or grows past `limit`. */
export function inflateZlib(data: Uint8Array, limit = MAX_INFLATED_TEXT): Uint8Array {
  const parts: Uint8Array[] = [];
  let total = 0;
  let ended = false;
  const stream = new Unzlib((chunk, final) => {
    total += chunk.length;
    if (total > limit) throw new Error("compressed text is too large");
    parts.push(chunk);
    if (final) ended = true;
  });
  // Small slices keep each step's output small enough to stop at the limit.
  for (let at = 0; at < data.length; at += SLICE) stream.push(data.subarray(at, at + SLICE), at + SLICE >= data.length);
  if (data.length === 0) stream.push(data, true);
  if (!ended) throw new Error("compressed text is truncated");
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
