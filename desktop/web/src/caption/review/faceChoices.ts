// The face panel's choices, one entry per face, and what they mean for the caption: the
// approval payload, the re-rendered field values and the names taken out of them.
import { isNamedFace } from "../peopleRules";
import { acceptAllFaces, renderCaptionFields, type RenderInput } from "../templateRender";
import type { FaceApprovalPayload, FieldValues, IdentifiedFace } from "./reviewTypes";

export type Face = Record<string, unknown>;

export interface FaceChoice {
  entry: string;
  accepted: boolean;
  rejected: boolean;
  skipped: boolean;
}

export function initialChoices(faces: readonly Face[]): FaceChoice[] {
  return faces.map((face) => ({ entry: "", accepted: isNamedFace(face) && !face.identityConflict && face.ignored !== true, rejected: false, skipped: face.ignored === true }));
}

const change = (choices: readonly FaceChoice[], i: number, patch: (c: FaceChoice) => Partial<FaceChoice>): FaceChoice[] =>
  choices.map((c, at) => (at === i ? { ...c, ...patch(c) } : c));

export const acceptId = (choices: readonly FaceChoice[], i: number) => change(choices, i, () => ({ accepted: true, rejected: false, skipped: false }));
export const rejectId = (choices: readonly FaceChoice[], i: number) => change(choices, i, () => ({ accepted: false, rejected: true, skipped: false }));
export const skipPerson = (choices: readonly FaceChoice[], i: number) => change(choices, i, () => ({ skipped: true, accepted: false }));
export const includePerson = (choices: readonly FaceChoice[], faces: readonly Face[], i: number) =>
  change(choices, i, (c) => ({ skipped: false, accepted: isNamedFace(faces[i] ?? {}) ? true : c.accepted }));
export const setEntry = (choices: readonly FaceChoice[], i: number, entry: string) => change(choices, i, () => ({ entry }));

export function approvalPayload(faces: readonly Face[], choices: readonly FaceChoice[]): FaceApprovalPayload {
  const identified: IdentifiedFace[] = [];
  const accepted: number[] = [];
  const skipped: number[] = [];
  let namedRejected = false;
  faces.forEach((face, i) => {
    const c = choices[i] ?? { entry: "", accepted: false, rejected: false, skipped: false };
    const named = isNamedFace(face);
    const entry = c.entry.trim();
    if (c.skipped) skipped.push(i);
    if (named && c.rejected && !c.accepted) namedRejected = true;
    if (!c.skipped && entry && (!named || (c.rejected && !c.accepted))) identified.push({ faceIndex: i, personName: entry });
    if (c.skipped || face.ignored === true) return;
    if ((named && c.accepted) || (!named && entry) || (named && c.rejected && entry) || (!named && face.boundingBox)) accepted.push(i);
  });
  const payload: FaceApprovalPayload = {};
  if (identified.length) payload.identifiedFaces = identified;
  if (namedRejected || skipped.length || (accepted.length > 0 && accepted.length < faces.length)) payload.acceptedFaceIndexes = accepted;
  if (skipped.length) payload.skippedFaceIndexes = skipped;
  return payload;
}

export type RenderSettings = Omit<RenderInput, "values" | "faces" | "accepted" | "skipped">;

/** The values rendered again for new choices, and the names the new choices dropped. */
export function rerenderFields(values: FieldValues, faces: readonly Face[], before: readonly FaceChoice[], after: readonly FaceChoice[], settings: RenderSettings): { values: FieldValues; removedNames: string[] } {
  const rendered = renderCaptionFields({ ...settings, values, faces, accepted: after.map((c) => c.accepted), skipped: after.map((c) => c.skipped) });
  const removedNames = faces.flatMap((face, i) =>
    isNamedFace(face) && before[i]?.accepted && !before[i]?.skipped && !after[i]?.accepted ? [String(face.name).trim()] : [],
  );
  return { values: rendered, removedNames };
}

export const canDisregardUnidentified = (faces: readonly Face[], choices: readonly FaceChoice[], enabled: boolean): boolean =>
  enabled && faces.some((face, i) => !isNamedFace(face) && !choices[i]?.skipped) && !faces.some((face) => !!face.identityConflict);

/** Every unidentified face left out (or kept by its box when nobody is named) for a quick approve. */
export function disregardUnidentified(values: FieldValues, faces: readonly Face[], choices: readonly FaceChoice[], settings: RenderSettings) {
  const result = acceptAllFaces({ ...settings, values, faces, accepted: choices.map((c) => c.accepted), skipped: choices.map((c) => c.skipped) });
  const next = choices.map((c, i) => ({ ...c, accepted: result.accepted[i] === true, skipped: result.skipped[i] === true }));
  const payload: FaceApprovalPayload = {};
  if (result.acceptedFaceIndexes.length) payload.acceptedFaceIndexes = result.acceptedFaceIndexes;
  if (result.skippedFaceIndexes.length) payload.skippedFaceIndexes = result.skippedFaceIndexes;
  return { choices: next, fieldValues: result.fieldValues as FieldValues, payload };
}

/** After a name was given to face i: the service's new faces, or the name kept on this face. */
export function afterIdentify(faces: readonly Face[], choices: readonly FaceChoice[], i: number, name: string, answered: readonly Face[]): { faces: Face[]; choices: FaceChoice[] } {
  if (answered.length) {
    const next = answered.map((face, at): FaceChoice => {
      const old = choices[at];
      if (at === i) return { entry: "", accepted: true, rejected: false, skipped: false };
      if (old) return { ...old, entry: "" };
      return { entry: "", accepted: isNamedFace(face), rejected: false, skipped: false };
    });
    return { faces: [...answered], choices: next };
  }
  const confidence = typeof faces[i]?.confidence === "number" ? Math.max(100, faces[i]!.confidence as number) : 100;
  return {
    faces: faces.map((face, at) => (at === i ? { ...face, name, source: "custom", confidence } : face)),
    choices: change(choices, i, () => ({ entry: "", accepted: true, rejected: false, skipped: false })),
  };
}

export function afterBackdropPrint(faces: readonly Face[], choices: readonly FaceChoice[], i: number) {
  return {
    faces: faces.map((face, at) => (at === i ? { ...face, backdropPrint: true, ignored: true, backdropPrintOf: face.name } : face)),
    choices: change(choices, i, () => ({ accepted: false })),
  };
}

export function afterIgnore(faces: readonly Face[], choices: readonly FaceChoice[], i: number, until: number | null, personName: string) {
  return {
    faces: faces.map((face, at) => (at === i ? { ...face, ignored: true, ignoredUntil: until, ignoredPersonName: personName } : face)),
    choices: change(choices, i, () => ({ skipped: true, accepted: false })),
  };
}
