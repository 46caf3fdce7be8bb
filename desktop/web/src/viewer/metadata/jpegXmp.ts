// A JPEG's XMP: the main APP1 packet and the extended XMP that continues it in further APP1
// segments, read for merging and written again, the part that does not fit the main packet
// going into extended segments named by the MD5 digest of that part.
import { md5 } from "@noble/hashes/legacy.js";
import { ascii, concat, fromUtf8, putU16, putU32, startsWithBytes, u32, utf8 } from "./bytes";
import { EXTENDED_XMP_SIGNATURE, XMP_SIGNATURE, type JpegSegment } from "./jpegSegments";
import type { XmlElement } from "./xml";
import {
  describeGroup, mergedPacket, planXmpMerge, withDescriptions, XMP_NOTE_NS, type KeptGroup, type MergeLog, type XmpMerge,
} from "./xmpMerge";
import { RDF_NS } from "./xmpFields";

const MAX_SEGMENT = 0xffff;
const GUID_LENGTH = 32;
/** Signature, GUID, full length and offset come before each extended chunk. */
const EXTENDED_HEADER = EXTENDED_XMP_SIGNATURE.length + GUID_LENGTH + 8;
const MAX_CHUNK = MAX_SEGMENT - 2 - EXTENDED_HEADER;

const tooLarge = (n: number) => `XMP packet too large for a single JPEG APP1 segment (${n} bytes)`;

interface ExtendedChunk {
  guid: string;
  fullLength: number;
  offset: number;
  data: Uint8Array;
}

function extendedChunks(bytes: Uint8Array, segments: JpegSegment[]): ExtendedChunk[] {
  const out: ExtendedChunk[] = [];
  for (const s of segments) {
    if (!s.isXmp || !startsWithBytes(bytes, s.payloadStart, EXTENDED_XMP_SIGNATURE)) continue;
    const at = s.payloadStart + EXTENDED_XMP_SIGNATURE.length;
    if (at + GUID_LENGTH + 8 > s.end) continue;
    out.push({
      guid: ascii(bytes, at, GUID_LENGTH),
      fullLength: u32(bytes, at + GUID_LENGTH),
      offset: u32(bytes, at + GUID_LENGTH + 4),
      data: bytes.subarray(at + GUID_LENGTH + 8, s.end),
    });
  }
  return out;
}

const extendedGuid = (main: string) =>
  /HasExtendedXMP\s*(?:=\s*["']\s*([0-9A-Fa-f]{32})\s*["']|>\s*([0-9A-Fa-f]{32})\s*<)/.exec(main)?.slice(1).find(Boolean);

/** The extended packet that `guid` names, joined from its chunks; throws when it has gaps. */
function joinExtended(chunks: ExtendedChunk[], guid: string): string | undefined {
  const own = chunks.filter((c) => c.guid.toUpperCase() === guid.toUpperCase()).sort((a, b) => a.offset - b.offset);
  if (own.length === 0) return undefined;
  const fullLength = own[0]?.fullLength ?? 0;
  const whole = new Uint8Array(fullLength);
  let filled = 0;
  for (const c of own) {
    if (c.fullLength !== fullLength || c.offset > filled || c.offset + c.data.length > fullLength) {
      throw new Error("JPEG extended XMP is incomplete");
    }
    whole.set(c.data, c.offset);
    filled = Math.max(filled, c.offset + c.data.length);
  }
  if (filled !== fullLength) throw new Error("JPEG extended XMP is incomplete");
  return fromUtf8(whole);
}

/** The photo's earlier XMP: the main packet, then the extended packet it names. */
export function readJpegXmp(bytes: Uint8Array, segments: JpegSegment[], log: MergeLog): string[] {
  const main = segments.find((s) => s.isXmp && startsWithBytes(bytes, s.payloadStart, XMP_SIGNATURE));
  const chunks = extendedChunks(bytes, segments);
  const text = main ? fromUtf8(bytes.subarray(main.payloadStart + XMP_SIGNATURE.length, main.end)) : "";
  const guid = extendedGuid(text);
  // Readers ignore extended XMP that the main packet does not name; so does the merge.
  if (chunks.some((c) => !guid || c.guid.toUpperCase() !== guid.toUpperCase())) {
    log("[metadata] extended XMP that the photo's XMP does not name was dropped");
  }
  if (!main) return [];
  const extended = guid ? joinExtended(chunks, guid) : undefined;
  return extended === undefined ? [text] : [text, extended];
}

function app1(payload: Uint8Array): Uint8Array {
  const length = payload.length + 2;
  if (length > MAX_SEGMENT) throw new Error(tooLarge(length));
  return concat([Uint8Array.of(0xff, 0xe1), putU16(length), payload]);
}

const mainSegment = (packet: string) => app1(concat([utf8(XMP_SIGNATURE), utf8(packet)]));

function extendedSegments(extended: Uint8Array, guid: string): Uint8Array[] {
  const out: Uint8Array[] = [];
  for (let offset = 0; offset < extended.length; offset += MAX_CHUNK) {
    const data = extended.subarray(offset, offset + MAX_CHUNK);
    out.push(app1(concat([utf8(EXTENDED_XMP_SIGNATURE), utf8(guid), putU32(extended.length), putU32(offset), data])));
  }
  return out;
}

function extendedPacket(merge: XmpMerge, children: XmlElement[]): string {
  const description = describeGroup(merge, { attributes: [], children });
  return `<x:xmpmeta xmlns:x="adobe:ns:meta/">\n  <rdf:RDF xmlns:rdf="${RDF_NS}">\n${description}\n  </rdf:RDF>\n</x:xmpmeta>`;
}

const hex = (bytes: Uint8Array) => [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("").toUpperCase();
const fitsMain = (text: string) => utf8(text).length + XMP_SIGNATURE.length + 2 <= MAX_SEGMENT;

/** The main packet without the moved properties, pointing at the extended part by its GUID. */
function mainPacket(merge: XmpMerge, moved: ReadonlySet<XmlElement>, guid: string): string {
  const groups: KeptGroup[] = merge.kept
    .map((g) => ({ attributes: g.attributes, children: g.children.filter((c) => !moved.has(c)) }))
    .filter((g) => g.attributes.length > 0 || g.children.length > 0);
  const pointer = { qname: "xmpNote:HasExtendedXMP", prefix: "xmpNote", local: "HasExtendedXMP", ns: XMP_NOTE_NS, value: guid };
  const note = describeGroup(merge, { attributes: [pointer], children: [] });
  return withDescriptions(merge.packet, [...groups.map((g) => describeGroup(merge, g)), note]);
}

/**
 * The XMP segments for a new packet merged with the photo's earlier XMP: one main segment, and
 * extended segments for kept properties (largest first) that do not fit in it. `finish` makes
 * the final main text. Throws the too-large error when even the new packet alone does not fit.
 */
export function jpegXmpSegments(earlier: string[], packet: string, finish: (text: string) => string, log: MergeLog): Uint8Array[] {
  const merge = planXmpMerge(earlier, packet, log);
  const whole = finish(merge ? mergedPacket(merge) : packet);
  if (!merge || fitsMain(whole)) return [mainSegment(whole)];

  const sizeOf = (child: XmlElement) => utf8(describeGroup(merge, { attributes: [], children: [child] })).length;
  const movable = merge.kept.flatMap((group) => group.children).map((child) => ({ child, size: sizeOf(child) }))
    .sort((a, b) => b.size - a.size).map((entry) => entry.child);
  const moved = new Set<XmlElement>();
  for (const child of movable) {
    moved.add(child);
    const extended = utf8(extendedPacket(merge, movable.filter((c) => moved.has(c))));
    const guid = hex(md5(extended));
    const main = finish(mainPacket(merge, moved, guid));
    if (fitsMain(main)) return [mainSegment(main), ...extendedSegments(extended, guid)];
  }
  return [mainSegment(whole)];
}
