// The rows of the face panel: a named face with its identity choices, an unidentified face to
// name, a backdrop print and a person left out of the caption.
import type { ComponentChildren } from "preact";
import { canSaveFaceToLibrary, hasLibraryReferences, isNamedFace, unnamedFaceLabel } from "../peopleRules";
import type { ShorthandTable } from "../shorthandCodes";
import type { Reply } from "../captionRequests";
import type { Face, FaceChoice } from "./faceChoices";
import { faceDisplayName, faceSummaryLabel } from "./faceLabels";
import { IgnoreControl, type IgnoreAnswer } from "./IgnoreControl";
import { ReviewTextField } from "./ReviewTextField";

export const noReferencesText = "No reference photos yet — add this face to improve future matching.";
export const backdropTitle = "Remember this exact crop as a backdrop print. The real person is still named in other photos.";

/** What every row needs from the panel. */
export interface RowContext {
  faces: readonly Face[];
  choices: readonly FaceChoice[];
  people: readonly Reply[];
  names: readonly string[];
  table: ShorthandTable | null;
  trigger?: number;
  disabled: boolean;
  selected: number | null;
  adding: number | null;
  pendingItem: boolean;
  select(i: number): void;
  accept(i: number): void;
  reject(i: number): void;
  skip(i: number): void;
  include(i: number): void;
  entry(i: number, text: string): void;
  addToLibrary(i: number, name: string): void;
  ignore(i: number, answer: IgnoreAnswer): Promise<void>;
  backdrop?(i: number): Promise<void>;
}

function Row({ ctx, i, children }: { ctx: RowContext; i: number; children: ComponentChildren }) {
  return (
    <div class={`face-row${ctx.selected === i ? " is-selected" : ""}`} data-face-index={i} onClick={() => ctx.select(i)}>
      <strong class="face-row-label">{unnamedFaceLabel(i)}</strong>
      {children}
    </div>
  );
}

const stop = (run: () => void) => (e: Event) => {
  e.stopPropagation();
  run();
};

function NameEntry({ ctx, i, label }: { ctx: RowContext; i: number; label: string }) {
  const text = ctx.choices[i]?.entry ?? "";
  return (
    <div class="caption-row" onClick={(e) => e.stopPropagation()}>
      <ReviewTextField label={label} placeholder={label} value={text} onChange={(v) => ctx.entry(i, v)} table={ctx.table} names={ctx.names} trigger={ctx.trigger} disabled={ctx.disabled} />
      <button type="button" class="secondary" disabled={ctx.disabled || !text.trim() || ctx.adding !== null} onClick={stop(() => ctx.addToLibrary(i, text))}>
        {ctx.adding === i ? "Adding…" : "Add to library"}
      </button>
    </div>
  );
}

const SkipButton = ({ ctx, i }: { ctx: RowContext; i: number }) => (
  <button type="button" class="secondary" disabled={ctx.disabled} onClick={stop(() => ctx.skip(i))}>
    Skip person
  </button>
);

export function NamedFaceRow({ ctx, i }: { ctx: RowContext; i: number }) {
  const face = ctx.faces[i] ?? {};
  const choice = ctx.choices[i];
  const name = String(face.name ?? "").trim();
  const offered = !choice?.rejected && canSaveFaceToLibrary(face, ctx.people);
  return (
    <Row ctx={ctx} i={i}>
      <span class="face-summary">{faceSummaryLabel(face)}</span>
      <div class="caption-row">
        <button type="button" class={choice?.accepted ? "primary" : "secondary"} aria-pressed={!!choice?.accepted} disabled={ctx.disabled} onClick={stop(() => ctx.accept(i))}>
          Accept ID
        </button>
        <button type="button" class={choice?.rejected ? "primary" : "secondary"} aria-pressed={!!choice?.rejected} disabled={ctx.disabled} onClick={stop(() => ctx.reject(i))}>
          Reject ID
        </button>
        {offered && (
          <button type="button" class="secondary" disabled={ctx.disabled || ctx.adding !== null} onClick={stop(() => ctx.addToLibrary(i, name))}>
            {ctx.adding === i ? "Adding…" : "Add face to library"}
          </button>
        )}
        {ctx.pendingItem && ctx.backdrop && (
          <button type="button" class="secondary" title={backdropTitle} disabled={ctx.disabled} onClick={stop(() => void ctx.backdrop?.(i).catch(() => undefined))}>
            Ignore Printed Face
          </button>
        )}
        {face.ignored !== true && <IgnoreControl name={faceDisplayName(face, choice?.entry)} disabled={ctx.disabled} onIgnore={(answer) => ctx.ignore(i, answer)} />}
        {ctx.faces.length > 1 && <SkipButton ctx={ctx} i={i} />}
      </div>
      {offered && !hasLibraryReferences(name, ctx.people) && <p class="caption-hint">{noReferencesText}</p>}
      {choice?.rejected && <NameEntry ctx={ctx} i={i} label="Correct name" />}
    </Row>
  );
}

export function UnidentifiedFaceRow({ ctx, i }: { ctx: RowContext; i: number }) {
  return (
    <Row ctx={ctx} i={i}>
      <div class="caption-row">
        <IgnoreControl name="" disabled={ctx.disabled} onIgnore={(answer) => ctx.ignore(i, answer)} />
        <SkipButton ctx={ctx} i={i} />
      </div>
      <NameEntry ctx={ctx} i={i} label="Person name" />
    </Row>
  );
}

export function BackdropRow({ ctx, i }: { ctx: RowContext; i: number }) {
  const face = ctx.faces[i] ?? {};
  const printed = String(face.backdropPrintOf ?? face.name ?? "").trim();
  return (
    <Row ctx={ctx} i={i}>
      <span class="face-summary">Backdrop print</span>
      <p class="caption-hint">Left out of the caption. Later photos still name {printed}.</p>
    </Row>
  );
}

export function SkippedRow({ ctx, i }: { ctx: RowContext; i: number }) {
  const face = ctx.faces[i] ?? {};
  const ignoredName = String(face.ignoredPersonName ?? "").trim();
  const shownName = (ignoredName.startsWith("__ignored__:") ? "" : ignoredName) || (isNamedFace(face) ? String(face.name).trim() : "");
  return (
    <Row ctx={ctx} i={i}>
      {shownName && <span class="face-summary">{shownName}</span>}
      <span class="caption-hint">Not in caption</span>
      <button type="button" class="secondary" disabled={ctx.disabled} onClick={stop(() => ctx.include(i))}>
        Include this person
      </button>
    </Row>
  );
}
