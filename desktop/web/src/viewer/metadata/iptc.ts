// The IPTC-IIM block written into a JPEG's Photoshop APP13 segment, merged with the datasets
// the photo already had.
import { concat, putU16, putU32, utf8 } from "./bytes";
import type { TemplateFieldMap } from "./xmpFields";

export interface IimDataset {
  record: number;
  dataset: number;
  value: Uint8Array;
}

const UTF8_MARKER = Uint8Array.of(0x1b, 0x25, 0x47);
const HEADER: IimDataset[] = [
  { record: 1, dataset: 0, value: Uint8Array.of(0, 4) },
  { record: 1, dataset: 90, value: UTF8_MARKER },
  { record: 2, dataset: 0, value: Uint8Array.of(0, 4) },
];

/** Record 2 datasets in writing order; supplemental categories come after all of these. */
const RECORD2: ReadonlyArray<readonly [string, number]> = [
  ["caption", 120], ["headline", 105], ["title", 5], ["keywords", 25], ["credit", 110], ["photographer", 110],
  ["creator", 80], ["category", 15], ["copyright", 116], ["instructions", 40], ["transmissionReference", 103],
  ["authorsPosition", 85], ["source", 115], ["location", 92], ["city", 90], ["state", 95], ["country", 101],
  ["isoCountry", 100], ["dateCreated", 55], ["urgency", 10],
];
// Lengths with the top bit set announce an extended length, so a plain dataset stops here.
const MAX_PLAIN_BYTES = 0x7fff;
/** The longest new value written; earlier values are carried over whatever their length. */
const MAX_NEW_BYTES = 0xffff;

function record2Values(fields: TemplateFieldMap): [number, string][] {
  const out: [number, string][] = [];
  const creditTexts = new Set<string>();
  for (const [key, dataset] of RECORD2) {
    const value = String(fields[key] ?? "").trim();
    if (!value) continue;
    if (key === "keywords") {
      for (const item of value.split(",").map((k) => k.trim()).filter(Boolean)) out.push([dataset, item]);
    } else if (key === "credit" || key === "photographer") {
      if (creditTexts.has(value)) continue;
      creditTexts.add(value);
      out.push([dataset, value]);
    } else if (key === "dateCreated") {
      const digits = value.replace(/\D/g, "");
      out.push([dataset, digits.length >= 8 ? digits.slice(0, 8) : value]);
    } else out.push([dataset, value]);
  }
  for (const [key, raw] of Object.entries(fields)) {
    const value = String(raw ?? "").trim();
    if (key.startsWith("supplementalCategory") && value) out.push([20, value]);
  }
  return out;
}

/** Datasets of an IIM block; reading stops at the first byte that does not start one. */
export function parseIim(block: Uint8Array): IimDataset[] {
  const out: IimDataset[] = [];
  let at = 0;
  while (at + 5 <= block.length && block[at] === 0x1c) {
    const record = block[at + 1] as number;
    const dataset = block[at + 2] as number;
    let length = ((block[at + 3] as number) << 8) | (block[at + 4] as number);
    at += 5;
    if (length & 0x8000) {
      const size = length & 0x7fff;
      if (size > 4 || at + size > block.length) break;
      length = 0;
      for (let i = 0; i < size; i += 1) length = length * 256 + (block[at + i] as number);
      at += size;
    }
    if (at + length > block.length) break;
    out.push({ record, dataset, value: block.slice(at, at + length) });
    at += length;
  }
  return out;
}

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });
const latin = new TextDecoder("windows-1252");

/** Earlier text in UTF-8, as the new block declares; undeclared text that is not UTF-8 is Latin. */
function asUtf8(value: Uint8Array, declaredUtf8: boolean): Uint8Array {
  if (declaredUtf8 || value.every((b) => b < 0x80)) return value;
  try {
    strictUtf8.decode(value);
    return value;
  } catch {
    return utf8(latin.decode(value));
  }
}

/** A longer value gets an extended dataset: 0x8004, then its length in four bytes. */
function encodeDataset({ record, dataset, value }: IimDataset): Uint8Array {
  if (value.length <= MAX_PLAIN_BYTES) return concat([Uint8Array.of(0x1c, record, dataset), putU16(value.length), value]);
  return concat([Uint8Array.of(0x1c, record, dataset), putU16(0x8004), putU32(value.length), value]);
}

/** The new block: header datasets, the fields' record 2 datasets, and earlier datasets not written anew. */
export function buildIimBlock(fields: TemplateFieldMap, earlier: IimDataset[] = []): Uint8Array {
  const fresh = record2Values(fields).map(([dataset, text]) => ({ record: 2, dataset, value: utf8(text) }));
  const long = fresh.find((d) => d.value.length > MAX_NEW_BYTES);
  if (long) throw new Error(`IPTC dataset ${long.record}:${long.dataset} value too long`);
  const written = new Set(fresh.map((d) => d.dataset));
  const declaredUtf8 = earlier.some((d) => d.record === 1 && d.dataset === 90 &&
    d.value.length === 3 && d.value.every((b, i) => b === UTF8_MARKER[i]));
  const kept = earlier
    .filter((d) => d.record === 1 ? d.dataset !== 0 && d.dataset !== 90 : !(d.record === 2 && (d.dataset === 0 || written.has(d.dataset))))
    .map((d) => ({ ...d, value: d.record >= 2 ? asUtf8(d.value, declaredUtf8) : d.value }));
  const ordered = [
    ...HEADER.slice(0, 2), ...kept.filter((d) => d.record === 1),
    HEADER[2] as IimDataset, ...fresh, ...kept.filter((d) => d.record === 2),
    ...kept.filter((d) => d.record > 2).sort((a, b) => a.record - b.record),
  ];
  return concat(ordered.map(encodeDataset));
}
