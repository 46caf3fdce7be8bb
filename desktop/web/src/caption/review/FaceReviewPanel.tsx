// The Faces tab: accept or reject suggested identities, name unidentified people, leave people
// out, ignore them for a while, mark backdrop prints, and add faces to the library.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { PendingCaption } from "../captionClient";
import type { Reply } from "../captionRequests";
import { mergeNameLists } from "../nameCompletion";
import { isNamedFace, unnamedFaceLabel } from "../peopleRules";
import { expandAllCodes, type ShorthandTable } from "../shorthandCodes";
import type { WordForms } from "../templateCleanup";
import type { TemplateLike } from "../templateRender";
import * as choose from "./faceChoices";
import { faceSummaryLabel } from "./faceLabels";
import type { Face, FaceChoice, RenderSettings } from "./faceChoices";
import { BackdropRow, NamedFaceRow, SkippedRow, UnidentifiedFaceRow, type RowContext } from "./FaceRows";
import { IgnoreControl } from "./IgnoreControl";
import type { FaceApprovalPayload, FieldValues, IdentifyAnswer, IgnoreRequest } from "./reviewTypes";
import { failureText } from "../../app/failureText";

export interface FaceReviewPanelProps {
  item: PendingCaption;
  libraryPeople: readonly Reply[];
  shorthandCodes: ShorthandTable | null;
  completions: readonly string[];
  completionTrigger?: number;
  disabled?: boolean;
  selectedFace: number | null;
  onSelectFace(index: number | null): void;
  onIdentifyFace(faceIndex: number, name: string): Promise<IdentifyAnswer | null>;
  onIgnorePerson(request: IgnoreRequest): Promise<void>;
  /** Pending items only. */
  onMarkBackdropPrint?(faceIndex: number): Promise<void>;
  onPayloadChange(payload: FaceApprovalPayload): void;
  onRequestApprove(fieldValues: FieldValues, payload: FaceApprovalPayload): void;
  onDisregardChange(available: boolean, action: () => void): void;
  fieldValues: FieldValues;
  /** New values, with the names the change took out of the caption. */
  onFieldValuesChange(values: FieldValues, removedNames: string[]): void;
  fieldTemplates: readonly TemplateLike[] | null;
  guestForms: WordForms | null;
  pluralForms: WordForms | null;
  faceListFormat: string | null;
}

const facesOf = (item: PendingCaption): Face[] => (Array.isArray(item.recognizedFaces) ? (item.recognizedFaces as Face[]) : []);

export function FaceReviewPanel(props: FaceReviewPanelProps) {
  const { item, disabled = false, selectedFace } = props;
  const latest = useRef(props);
  latest.current = props;
  const listKey = JSON.stringify(item.recognizedFaces ?? []);
  const [faces, setFaces] = useState<Face[]>(() => facesOf(item));
  const [choices, setChoices] = useState<FaceChoice[]>(() => choose.initialChoices(facesOf(item)));
  const [adding, setAdding] = useState<number | null>(null);
  const [error, setError] = useState("");

  // A new list of faces (another item, a rescan, the service's answer) starts the choices again.
  useEffect(() => {
    setFaces(facesOf(item));
    setChoices(choose.initialChoices(facesOf(item)));
    setError("");
  }, [String(item.id ?? ""), listKey]);

  const settings = (): RenderSettings => {
    const p = latest.current;
    return { fieldTemplates: p.fieldTemplates, guestForms: p.guestForms, pluralForms: p.pluralForms, faceListFormat: p.faceListFormat, clock: { capturedAt: p.item.capturedAt, today: p.item.captionClock, photographer: p.item.photographer } };
  };

  // Every change of the choices renders the fields again and names what it took out.
  const applyChoices = (next: FaceChoice[], nextFaces: Face[] = faces) => {
    const { values, removedNames } = choose.rerenderFields(latest.current.fieldValues, nextFaces, choices, next, settings());
    setChoices(next);
    latest.current.onFieldValuesChange(values, removedNames);
  };

  const payload = useMemo(() => choose.approvalPayload(faces, choices), [faces, choices]);
  useEffect(() => latest.current.onPayloadChange(payload), [JSON.stringify(payload)]);

  const disregardable = choose.canDisregardUnidentified(faces, choices, !disabled);
  const disregard = () => {
    const result = choose.disregardUnidentified(latest.current.fieldValues, faces, choices, settings());
    setChoices(result.choices);
    latest.current.onFieldValuesChange(result.fieldValues, []);
    latest.current.onRequestApprove(result.fieldValues, result.payload);
  };
  const disregardRef = useRef(disregard);
  disregardRef.current = disregard;
  useEffect(() => latest.current.onDisregardChange(disregardable, () => disregardRef.current()), [disregardable]);

  async function addToLibrary(i: number, given: string) {
    const name = expandAllCodes(given.trim(), latest.current.shorthandCodes).trim();
    if (!name || disabled) return;
    setAdding(i);
    setError("");
    try {
      const answer = await latest.current.onIdentifyFace(i, name);
      const next = choose.afterIdentify(faces, choices, i, name, (answer?.recognizedFaces ?? []) as Face[]);
      setFaces(next.faces);
      applyChoices(next.choices, next.faces);
    } catch (e) {
      setError(failureText(e, "Could not add face to library"));
    } finally {
      setAdding(null);
    }
  }

  async function ignore(i: number, answer: { personName: string; until: number | null; includeInReview: boolean }) {
    await latest.current.onIgnorePerson({ ...answer, faceIndex: i });
    const next = choose.afterIgnore(faces, choices, i, answer.until, answer.personName);
    setFaces(next.faces);
    applyChoices(next.choices, next.faces);
  }

  async function backdrop(i: number) {
    await latest.current.onMarkBackdropPrint?.(i);
    const next = choose.afterBackdropPrint(faces, choices, i);
    setFaces(next.faces);
    applyChoices(next.choices, next.faces);
  }

  const ctx: RowContext = {
    faces,
    choices,
    people: props.libraryPeople,
    names: mergeNameLists(props.completions, props.libraryPeople.map((p) => String(p.personName ?? ""))),
    table: props.shorthandCodes,
    trigger: props.completionTrigger,
    disabled,
    selected: selectedFace,
    adding,
    pendingItem: item.status === "pending",
    select: (i) => latest.current.onSelectFace(i),
    accept: (i) => applyChoices(choose.acceptId(choices, i)),
    reject: (i) => applyChoices(choose.rejectId(choices, i)),
    skip: (i) => applyChoices(choose.skipPerson(choices, i)),
    include: (i) => applyChoices(choose.includePerson(choices, faces, i)),
    entry: (i, text) => setChoices(choose.setEntry(choices, i, text)),
    addToLibrary: (i, name) => void addToLibrary(i, name),
    ignore,
    backdrop: props.onMarkBackdropPrint ? backdrop : undefined,
  };

  if (faces.length === 0) return <div class="face-review"><p class="caption-hint">No faces on this image.</p>{error && <p class="caption-error">{error}</p>}</div>;
  const indexes = faces.map((_, i) => i);
  const isPrint = (i: number) => faces[i]?.backdropPrint === true;
  const named = indexes.filter((i) => isNamedFace(faces[i]!) && !choices[i]?.skipped && !isPrint(i));
  const prints = indexes.filter(isPrint);
  const unidentified = indexes.filter((i) => !isNamedFace(faces[i]!) && !choices[i]?.skipped && !isPrint(i));
  const skipped = indexes.filter((i) => choices[i]?.skipped && !isPrint(i));
  const anyNamed = faces.some((f) => isNamedFace(f));
  const selectedUnidentified = selectedFace !== null && faces[selectedFace] && !isNamedFace(faces[selectedFace]!) && !choices[selectedFace]?.skipped;

  return (
    <div class="face-review">
      {error && <p class="caption-error">{error}</p>}
      {selectedUnidentified && (
        <div class="face-selected caption-row">
          <strong>{unnamedFaceLabel(selectedFace)} is unidentified</strong>
          <IgnoreControl name="" disabled={disabled} onIgnore={(answer) => ignore(selectedFace, answer)} />
          <button type="button" class="secondary" disabled={disabled} onClick={() => ctx.skip(selectedFace)}>
            Skip person
          </button>
        </div>
      )}
      {anyNamed ? (
        <>
          <p class="caption-hint">
            {faces.length === 1
              ? "Accept the suggested identity, reject it and enter the correct name, or skip the person."
              : "Accept or reject each suggested identity, or skip people you do not want in the caption. Click a person in the image to jump to their row."}
          </p>
          {prints.map((i) => <BackdropRow key={`p${i}`} ctx={ctx} i={i} />)}
          {named.map((i) => <NamedFaceRow key={`n${i}`} ctx={ctx} i={i} />)}
        </>
      ) : (
        <div class="caption-choice">
          {faces.map((face, i) => <span key={i} class="chip">{faceSummaryLabel(face)}</span>)}
        </div>
      )}
      {unidentified.length > 0 && (
        <>
          <p class="caption-hint">Name the people you want in the caption, or skip any you want to ignore. Click a person in the image to jump to their row.</p>
          {unidentified.map((i) => <UnidentifiedFaceRow key={`u${i}`} ctx={ctx} i={i} />)}
        </>
      )}
      {skipped.length > 0 && (
        <>
          <h4>Skipped people</h4>
          {skipped.map((i) => <SkippedRow key={`s${i}`} ctx={ctx} i={i} />)}
        </>
      )}
    </div>
  );
}
