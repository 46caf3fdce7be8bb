// One name draft per detected face of a reference photo: the service's matches, the photo's
// metadata names and the face sheet's printed names, then kit numbers and face positions.
import type { FaceBox } from "./captionImage";
import { UNGROUPED_ID } from "./peopleRules";

export interface DetectedFace {
  name?: string;
  source?: string;
  confidence?: number;
  sharpness?: number;
  boundingBox?: Partial<FaceBox>;
  detectedNumber?: string | number | null;
  nameCandidates?: { name?: string; confidence?: number }[];
}

export interface NameSuggestion {
  nameDrafts: string[];
  nameFromMetadata: Record<number, true>;
  nameFromDocumentText: Record<number, true>;
  suggestedSkippedFaces: Record<number, true>;
}

const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const key = (text: unknown): string => String(text ?? "").trim().toLowerCase();
const faceAt = (faces: DetectedFace[], i: number): DetectedFace => faces[i] ?? {};
const nameOf = (face: DetectedFace): string => String(face.name ?? "").trim();

export function faceScore(face: DetectedFace): number {
  const box = face.boundingBox ?? {};
  return num(face.confidence) * 10_000 + Math.max(0, num(box.Width)) * Math.max(0, num(box.Height)) * 100 + num(face.sharpness);
}

/** The index of the best face among `indexes` (the earlier one on a tie), or -1. */
function bestOf(faces: DetectedFace[], indexes: number[]): number {
  let best = -1;
  for (const i of indexes) if (best < 0 || faceScore(faceAt(faces, i)) > faceScore(faceAt(faces, best))) best = i;
  return best;
}

export const isRecognisedFace = (face: DetectedFace): boolean => nameOf(face) !== "" && (face.source === "custom" || face.source === "celebrity");
export const isFaceSheetFace = (face: DetectedFace): boolean => nameOf(face) !== "" && face.source === "document_text";

/** Face indexes from left to right (by `Left`, then `Top`, else detection order). */
export function leftToRight(faces: DetectedFace[]): number[] {
  return faces
    .map((_, i) => i)
    .sort((a, b) => num(faceAt(faces, a).boundingBox?.Left) - num(faceAt(faces, b).boundingBox?.Left) || num(faceAt(faces, a).boundingBox?.Top) - num(faceAt(faces, b).boundingBox?.Top) || a - b);
}

export function facePositions(faces: DetectedFace[]): Record<number, number> {
  const positions: Record<number, number> = {};
  leftToRight(faces).forEach((index, order) => (positions[index] = order + 1));
  return positions;
}

function groupBy(indexes: number[], keyOf: (i: number) => string): Map<string, number[]> {
  const groups = new Map<string, number[]>();
  for (const i of indexes) groups.set(keyOf(i), [...(groups.get(keyOf(i)) ?? []), i]);
  return groups;
}

export function suggestFaceNames(faces: DetectedFace[], metadataNames: string[]): NameSuggestion {
  const drafts = faces.map(() => "");
  const fromMetadata: Record<number, true> = {};
  const fromSheet: Record<number, true> = {};
  const skipped: Record<number, true> = {};
  const names = metadataNames.map((n) => n.trim()).filter(Boolean);
  const used = new Set<string>();
  const all = faces.map((_, i) => i);
  const recognised = all.filter((i) => isRecognisedFace(faceAt(faces, i)));

  for (const name of names) {
    const best = bestOf(faces, recognised.filter((i) => key(faceAt(faces, i).name) === key(name)));
    if (best >= 0 && !drafts[best]) {
      drafts[best] = nameOf(faceAt(faces, best)) || name;
      used.add(key(name));
    }
  }
  for (const [groupKey, members] of groupBy(recognised.filter((i) => !drafts[i]), (i) => key(faceAt(faces, i).name))) {
    const best = bestOf(faces, members);
    drafts[best] = nameOf(faceAt(faces, best));
    if (names.some((n) => key(n) === groupKey)) used.add(groupKey);
    // The weaker shots of one recognised person are that person again, not someone to name.
    for (const i of members) if (i !== best) skipped[i] = true;
  }
  const unused = names.filter((n) => !used.has(key(n)));
  for (const i of leftToRight(faces)) {
    if (drafts[i] || skipped[i]) continue;
    const next = unused.find((n) => !used.has(key(n)));
    if (next === undefined) break;
    drafts[i] = next;
    fromMetadata[i] = true;
    used.add(key(next));
  }
  for (const i of all) {
    if (drafts[i] || skipped[i] || !isFaceSheetFace(faceAt(faces, i))) continue;
    drafts[i] = nameOf(faceAt(faces, i));
    fromSheet[i] = true;
  }
  for (const members of groupBy(all.filter((i) => drafts[i]), (i) => key(drafts[i])).values()) {
    if (members.length < 2) continue;
    const best = bestOf(faces, members);
    for (const i of members) {
      if (i === best) continue;
      skipped[i] = true;
      drafts[i] = "";
      delete fromMetadata[i];
      delete fromSheet[i];
    }
  }
  return { nameDrafts: drafts, nameFromMetadata: fromMetadata, nameFromDocumentText: fromSheet, suggestedSkippedFaces: skipped };
}

export interface KitPerson {
  personName?: unknown;
  groupIds?: unknown;
  recognitionNumber?: unknown;
}

/** A recognition number as a kit number: digits only, at most 3 ("No. 123a" gives 123). */
export const kitNumberOf = (value: unknown): string => String(value ?? "").replace(/\D/g, "").slice(0, 3);

function allowedBy(person: KitPerson, groupIds: string[]): boolean {
  if (groupIds.length === 0) return true;
  const own = Array.isArray(person.groupIds) ? (person.groupIds as unknown[]).map(String) : [];
  return own.length === 0 ? groupIds.includes(UNGROUPED_ID) : own.some((id) => groupIds.includes(id));
}

export function suggestKitNumbers(faces: DetectedFace[], drafts: string[], people: KitPerson[], groupIds: string[]): string[] {
  return faces.map((face, i) => {
    const detected = String(face.detectedNumber ?? "").trim();
    if (detected) return detected;
    if (face.source !== "custom") return "";
    const wanted = key(drafts[i] || face.name);
    const person = people.find((p) => key(p.personName) === wanted && allowedBy(p, groupIds));
    return person ? kitNumberOf(person.recognitionNumber) : "";
  });
}

export interface LabelledItem {
  skippedFaces: Record<number, true>;
  nameDrafts: string[];
  indexedNames: Record<number, string>;
}

export function faceLabel(item: LabelledItem, face: DetectedFace, index: number): { text: string; matched: boolean } {
  if (item.skippedFaces[index]) return { text: "Skipped", matched: false };
  const text = item.nameDrafts[index]?.trim() || item.indexedNames[index] || nameOf(face);
  return text ? { text, matched: true } : { text: "Unmatched", matched: false };
}

/** Size and offsets of a photo shown so that one face fills a square of `size` pixels. */
export function faceThumbStyle(width: number, height: number, box: Partial<FaceBox>, size = 72) {
  const fw = Math.max(1, num(box.Width) * width);
  const fh = Math.max(1, num(box.Height) * height);
  const scale = size / (Math.max(fw, fh) * 1.24);
  const cx = (num(box.Left) + num(box.Width) / 2) * width;
  const cy = (num(box.Top) + num(box.Height) / 2) * height;
  return { width: width * scale, height: height * scale, left: -(cx * scale - size / 2), top: -(cy * scale - size / 2) };
}

let uploadCounter = 0;
export const newUploadItemId = (): string => `ref-upload-${Date.now()}-${++uploadCounter}`;
