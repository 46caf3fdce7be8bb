// The shapes the review dialog, the face panel and the review actions hand each other.
import type { PendingCaption } from "../captionClient";
import type { CaptionSession, Reply } from "../captionRequests";
import type { ShorthandTable } from "../shorthandCodes";
import type { WordForms } from "../templateCleanup";
import type { TemplateLike } from "../templateRender";

/** An item's id as the lists, selections and the dialog key it. */
export const idOf = (item: { id?: unknown } | null | undefined): string => String(item?.id ?? "");

export type ReviewKind = "pending" | "reviewed";
export type FieldValues = Record<string, unknown>;

export interface IdentifiedFace {
  faceIndex: number;
  personName: string;
}

/** The face panel's choices; each key is present only when it applies. */
export interface FaceApprovalPayload {
  identifiedFaces?: IdentifiedFace[];
  acceptedFaceIndexes?: number[];
  skippedFaceIndexes?: number[];
}

/** What the dialog hands to the approve action. */
export interface ReviewApprovePayload extends FaceApprovalPayload {
  fieldValues: FieldValues;
  editedFieldKeys?: string[];
}

export interface RescanFilters {
  minFaceSizePercent: number;
  minFaceSharpness: number;
  maxFacesPerImage: number;
}

/** The ignore control's answer, with the face it was given for. */
export interface IgnoreRequest {
  personName: string;
  until: number | null;
  includeInReview: boolean;
  faceIndex?: number;
}

/** The service's answer to naming a face: its new faces (may be empty) and suggested values. */
export interface IdentifyAnswer {
  recognizedFaces?: Reply[];
  suggestedFieldValues?: Reply;
}

export interface CaptionReviewDialogProps {
  session: CaptionSession;
  open: boolean;
  item: PendingCaption | null;
  kind: ReviewKind;
  /** The local original the workspace knows for a storage path. */
  localPathFor(storagePath: string): string | null;
  fieldValues?: FieldValues;
  onFieldValuesChange?(values: FieldValues): void;
  navigation: readonly PendingCaption[];
  onNavigate(item: PendingCaption): void;
  onClose(): void;
  /** "approve", "reject", "reopen:{id}", "remove:{id}", or null. */
  runningAction: string | null;
  onApprove?(payload: ReviewApprovePayload): void;
  onReject?(): void;
  onReopen?(id: string): void;
  onRemove?(id: string): void;
  onIgnorePerson?(request: IgnoreRequest): Promise<void>;
  /** Offered for pending items only. */
  onMarkBackdropPrint?(faceIndex: number): Promise<void>;
  onRescan?(id: string, filters: RescanFilters): Promise<void>;
  /** Without it the Faces tab says face review is unavailable. */
  onIdentifyFace?(id: string, faceIndex: number, name: string): Promise<IdentifyAnswer | null>;
  libraryPeople: readonly Reply[];
  shorthandCodes: ShorthandTable | null;
  completions: readonly string[];
  completionTrigger?: number;
  defaultScanFilters: RescanFilters;
  fieldTemplates: readonly TemplateLike[] | null;
  guestForms: WordForms | null;
  pluralForms: WordForms | null;
  faceListFormat: string | null;
}
