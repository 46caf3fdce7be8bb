// Rewrites a JPEG's XMP (APP1) and IPTC (Photoshop APP13) while every other segment and the
// compressed image data stay byte for byte.
import { ascii, concat, putU16, putU32, u16, u32, utf8 } from "./bytes";
import { buildIimBlock, parseIim, type IimDataset } from "./iptc";
import {
  jpegExifOrientation, PHOTOSHOP_HEADER, walkJpegForWriting, type JpegSegment,
} from "./jpegSegments";
import { jpegXmpSegments, readJpegXmp } from "./jpegXmp";
import { TIFF_NS, type TemplateFieldMap } from "./xmpFields";
import { stripImageProperties, type MergeLog } from "./xmpMerge";

const defaultLog: MergeLog = (line) => console.warn(line);

const MAX_SEGMENT = 0xffff;
const IPTC_RESOURCE = 1028;
const IPTC_DIGEST = 1061;

interface PhotoshopResource {
  id: number;
  /** The whole resource as stored, padding included. */
  raw: Uint8Array;
  data: Uint8Array;
}

/** Resources of one Photoshop APP13 payload (after the length field). */
function readResources(payload: Uint8Array): PhotoshopResource[] {
  const out: PhotoshopResource[] = [];
  let at = PHOTOSHOP_HEADER.length;
  while (payload.length - at >= 12 && ascii(payload, at, 4) === "8BIM") {
    const id = u16(payload, at + 4);
    const nameLength = payload[at + 6] as number;
    const nameSpan = (1 + nameLength + 1) & ~1;
    const lengthAt = at + 6 + nameSpan;
    const dataAt = lengthAt + 4;
    const length = dataAt <= payload.length ? u32(payload, lengthAt) : Number.POSITIVE_INFINITY;
    if (dataAt + length > payload.length) {
      // Long resource streams continue in the next APP13; splitting them apart would lose data.
      throw new Error("Photoshop resources continued across APP13 segments are not supported");
    }
    const end = Math.min(dataAt + length + (length & 1), payload.length);
    out.push({ id, raw: payload.slice(at, end), data: payload.slice(dataAt, dataAt + length) });
    at = end;
  }
  return out;
}

function resource(id: number, data: Uint8Array): Uint8Array {
  const pad = data.length & 1 ? Uint8Array.of(0) : new Uint8Array(0);
  return concat([utf8("8BIM"), putU16(id), Uint8Array.of(0, 0), putU32(data.length), data, pad]);
}

function segmentBytes(marker: number, payload: Uint8Array, tooLarge: (n: number) => string): Uint8Array {
  const length = payload.length + 2;
  if (length > MAX_SEGMENT) throw new Error(tooLarge(length));
  return concat([Uint8Array.of(0xff, marker), putU16(length), payload]);
}

/** Puts the photo's own orientation into a finished packet, as the pixels decide it. */
function withOrientation(text: string, orientation: number | undefined): string {
  if (orientation === undefined) return text;
  const tag = /<rdf:Description\b[^>]*?(\/?)>/.exec(text);
  if (!tag) return text;
  let open = tag[0];
  // Only the tag itself and its ancestors, all before its end, can put the prefix in scope.
  if (!/xmlns:tiff\s*=/.test(text.slice(0, tag.index + tag[0].length))) open = open.replace("<rdf:Description", `<rdf:Description xmlns:tiff="${TIFF_NS}"`);
  let insert = `\n      <tiff:Orientation>${orientation}</tiff:Orientation>`;
  if (tag[1]) {
    open = open.replace(/\s*\/>$/, ">");
    insert += "\n    </rdf:Description>";
  }
  return text.slice(0, tag.index) + open + insert + text.slice(tag.index + tag[0].length);
}

/** The XMP segments: the caption packet merged with the photo's XMP, with its own orientation. */
function xmpSegments(bytes: Uint8Array, segments: JpegSegment[], packet: string, log: MergeLog): Uint8Array[] {
  const orientation = jpegExifOrientation(bytes);
  const finish = (text: string) => withOrientation(stripImageProperties(text), orientation);
  return jpegXmpSegments(readJpegXmp(bytes, segments, log), packet, finish, log);
}

/**
 * Every Photoshop APP13 rebuilt without its stale IPTC and digest; the first also gets the new
 * IPTC, built over the datasets the photo had. An emptied later block maps to undefined.
 */
function rebuildPhotoshop(bytes: Uint8Array, segments: JpegSegment[], fields: TemplateFieldMap) {
  const photoshop = segments.filter((s) => s.isPhotoshop).map((s) => ({
    segment: s,
    resources: readResources(bytes.subarray(s.payloadStart, s.end)),
  }));
  const earlierIim = photoshop.flatMap((p) => p.resources).find((r) => r.id === IPTC_RESOURCE);
  const earlierDatasets: IimDataset[] = earlierIim ? parseIim(earlierIim.data) : [];
  const iptc = resource(IPTC_RESOURCE, buildIimBlock(fields, earlierDatasets));

  const rebuilt = new Map<JpegSegment, Uint8Array | undefined>();
  photoshop.forEach(({ segment: s, resources }, index) => {
    const kept = resources.filter((r) => r.id !== IPTC_RESOURCE && r.id !== IPTC_DIGEST).map((r) => r.raw);
    if (index === 0) kept.push(iptc);
    else if (kept.length === 0) {
      rebuilt.set(s, undefined);
      return;
    }
    const header = bytes.subarray(s.payloadStart, s.payloadStart + PHOTOSHOP_HEADER.length);
    rebuilt.set(s, segmentBytes(0xed, concat([header, ...kept]), (n) => `Rebuilt APP13 too large (${n} bytes)`));
  });
  return { rebuilt, iptc };
}

export function writeJpegMetadata(bytes: Uint8Array, packet: string, fields: TemplateFieldMap, log: MergeLog = defaultLog): Uint8Array {
  const { segments, tailStart } = walkJpegForWriting(bytes);
  const xmp = xmpSegments(bytes, segments, packet, log);
  const { rebuilt, iptc } = rebuildPhotoshop(bytes, segments, fields);
  const inserted = rebuilt.size > 0 ? xmp
    : [...xmp, segmentBytes(0xed, concat([utf8(PHOTOSHOP_HEADER), iptc]), (n) => `IPTC APP13 segment too large (${n} bytes)`)];

  // Old XMP (main and extended) goes; the new segments follow the first APP0, else the SOI.
  const parts: Uint8Array[] = [bytes.subarray(0, 2)];
  const firstApp0 = segments.find((s) => s.isApp0);
  if (!firstApp0) parts.push(...inserted);
  for (const s of segments) {
    if (s.isXmp) continue;
    if (rebuilt.has(s)) {
      const replacement = rebuilt.get(s);
      if (replacement) parts.push(replacement);
    } else parts.push(bytes.subarray(s.start, s.end));
    if (s === firstApp0) parts.push(...inserted);
  }
  parts.push(bytes.subarray(tailStart));
  return concat(parts);
}

export { hasJpegStart, jpegExifOrientation } from "./jpegSegments";
