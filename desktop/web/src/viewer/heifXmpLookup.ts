// A read-only look-up of the XMP item of a HEIF file. Unlike the embedder it accepts layouts it
// could not rewrite (item data inside the metadata box, any field widths), since it only reads;
// anything it does not understand gives no packet rather than an error.
import { concat, fromUtf8 } from "./metadata/bytes";

interface RawBox {
  type: string;
  body: number;
  end: number;
}

class Reader {
  constructor(private bytes: Uint8Array, public at: number, private end: number) {}
  uint(width: number): number {
    if (width === 0) return 0;
    if (this.at + width > this.end) throw new RangeError("short");
    let value = 0;
    for (let i = 0; i < width; i++) value = value * 256 + (this.bytes[this.at + i] as number);
    this.at += width;
    return value;
  }
  text(): string {
    let stop = this.at;
    while (stop < this.end && this.bytes[stop] !== 0) stop++;
    const value = String.fromCharCode(...this.bytes.subarray(this.at, stop));
    this.at = Math.min(this.end, stop + 1);
    return value;
  }
  fourcc(): string {
    const value = String.fromCharCode(...this.bytes.subarray(this.at, this.at + 4));
    this.at += 4;
    return value;
  }
}

function boxesIn(bytes: Uint8Array, start: number, end: number): RawBox[] {
  const found: RawBox[] = [];
  for (let at = start; at + 8 <= end; ) {
    const r = new Reader(bytes, at, end);
    let size = r.uint(4);
    const type = r.fourcc();
    if (size === 1) size = r.uint(8);
    else if (size === 0) size = end - at;
    if (size < r.at - at || at + size > end) break;
    found.push({ type, body: r.at, end: at + size });
    at += size;
  }
  return found;
}

interface Location {
  method: number;
  base: number;
  extents: Array<[number, number]>;
}

function readLocation(bytes: Uint8Array, iloc: RawBox, wanted: number): Location | null {
  const r = new Reader(bytes, iloc.body, iloc.end);
  const version = r.uint(1);
  r.uint(3);
  const sizes = r.uint(2);
  const [offsetSize, lengthSize, baseSize] = [sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15];
  const indexSize = version >= 1 ? sizes & 15 : 0;
  const count = r.uint(version < 2 ? 2 : 4);
  for (let i = 0; i < count; i++) {
    const id = r.uint(version < 2 ? 2 : 4);
    const method = version >= 1 ? r.uint(2) & 15 : 0;
    const reference = r.uint(2);
    const base = r.uint(baseSize);
    const extents: Array<[number, number]> = [];
    for (let e = r.uint(2); e > 0; e--) {
      r.uint(indexSize);
      extents.push([r.uint(offsetSize), r.uint(lengthSize)]);
    }
    if (id === wanted) return reference === 0 && method <= 1 ? { method, base, extents } : null;
  }
  return null;
}

function xmpItemId(bytes: Uint8Array, iinf: RawBox): number | null {
  const r = new Reader(bytes, iinf.body, iinf.end);
  const version = r.uint(1);
  r.uint(3);
  r.uint(version === 0 ? 2 : 4);
  for (const infe of boxesIn(bytes, r.at, iinf.end)) {
    if (infe.type !== "infe") continue;
    const e = new Reader(bytes, infe.body, infe.end);
    const infeVersion = e.uint(1);
    e.uint(3);
    if (infeVersion < 2) continue;
    const id = e.uint(infeVersion === 2 ? 2 : 4);
    e.uint(2);
    if (e.fourcc() !== "mime") continue;
    e.text();
    const contentType = e.text().toLowerCase();
    const encoding = e.at < infe.end ? e.text() : "";
    if (contentType.startsWith("application/rdf+xml") && encoding === "") return id;
  }
  return null;
}

/** The XMP packet a HEIF file holds, or undefined when it has none this look-up can find. */
export function findHeifXmp(bytes: Uint8Array): string | undefined {
  try {
    const meta = boxesIn(bytes, 0, bytes.length).find((b) => b.type === "meta");
    if (!meta) return undefined;
    const children = boxesIn(bytes, meta.body + 4, meta.end);
    const child = (type: string) => children.find((b) => b.type === type);
    const iinf = child("iinf"), iloc = child("iloc");
    if (!iinf || !iloc) return undefined;
    const id = xmpItemId(bytes, iinf);
    if (id === null) return undefined;
    const location = readLocation(bytes, iloc, id);
    if (!location) return undefined;
    const idat = child("idat");
    const origin = location.method === 1 ? idat?.body : 0;
    const limit = location.method === 1 ? idat?.end : bytes.length;
    if (origin === undefined || limit === undefined) return undefined;
    const parts = location.extents.map(([offset, length]) => {
      const start = origin + location.base + offset;
      if (start + length > limit) throw new RangeError("outside");
      return bytes.subarray(start, start + length);
    });
    return fromUtf8(concat(parts));
  } catch {
    return undefined;
  }
}
