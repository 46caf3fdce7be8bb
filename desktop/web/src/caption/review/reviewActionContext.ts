// What the review actions work on: a small view of the workspace's state, the service calls they
// make, and the hand-over of approved captions to this Mac's local caption jobs.
import * as client from "../captionClient";
import type { PendingCaption } from "../captionClient";
import type { CaptionSession } from "../captionRequests";
import type { Config } from "../configRules";
import { expandAllCodes, type ShorthandTable } from "../shorthandCodes";
import type { FieldValues, ReviewKind } from "./reviewTypes";
import { idOf } from "./reviewTypes";
import { failureText } from "../../app/failureText";

/** A signal or anything else with a settable value. */
export interface Box<T> {
  value: T;
}

export interface ReviewItemRef {
  kind: ReviewKind;
  id: string;
}

export interface ReviewActionState {
  session(): CaptionSession | null;
  config: Box<Config | null>;
  pending: Box<PendingCaption[]>;
  reviewed: Box<PendingCaption[]>;
  search: Box<string>;
  error: Box<string>;
  busy: Box<string | null>;
  selectedPending: Box<ReadonlySet<string>>;
  selectedReviewed: Box<ReadonlySet<string>>;
  /** The dialog's values for its pending item. */
  dialogValues: Box<FieldValues>;
  /** The item the open dialog shows, or null when it is closed. */
  dialogItem(): ReviewItemRef | null;
  /** Selects an item and opens the dialog on it (its values start again). */
  openItem(ref: ReviewItemRef): void;
  closeDialog(): void;
  /** Hides pending items at once, and keeps them hidden while a refresh still lists them. */
  markHandled(ids: readonly string[]): void;
  unmarkHandled(ids: readonly string[]): void;
  refresh(): Promise<void>;
  /** A new reviewed generation: no pages, no items, no more pages, total 0, no selection. */
  resetReviewed(): void;
  reloadLibrary(): Promise<void>;
  /** The bulk metadata dialog, closed once its values are applied. */
  bulkMetadataOpen?: Box<boolean>;
}

/** Writes an approved caption into the local original it came from; false when no job matches. */
export type ApplyApprovedToLocalJob = (serverUrl: string, storagePath: string, fieldValues: FieldValues, pendingId: string) => Promise<boolean>;

export type ReviewClient = Pick<
  typeof client,
  | "approvePendingCaption"
  | "rejectPendingCaption"
  | "rescanPendingCaption"
  | "identifyPendingFace"
  | "markBackdropPrint"
  | "ignorePendingFace"
  | "saveCaptionConfig"
  | "reopenReviewedCaption"
  | "removeReviewedCaption"
  | "clearReviewedCaptions"
>;

export interface ReviewActionDeps {
  state: ReviewActionState;
  confirm(text: string): Promise<boolean>;
  applyApprovedToLocalJob: ApplyApprovedToLocalJob;
  shorthandTable(): ShorthandTable | null;
  client?: Partial<ReviewClient>;
}

export const plural = (n: number, word: string): string => (n === 1 ? word : `${word}s`);

export function expandFieldCodes(values: FieldValues, table: ShorthandTable | null): FieldValues {
  if (!table || table.size === 0) return { ...values };
  return Object.fromEntries(Object.entries(values).map(([key, value]) => [key, typeof value === "string" ? expandAllCodes(value, table) : value]));
}

export function actionContext(deps: ReviewActionDeps) {
  const { state } = deps;
  const api: ReviewClient = { ...client, ...deps.client };
  const refreshQuietly = () => state.refresh().catch(() => undefined);
  const applyLocally = (session: CaptionSession, item: PendingCaption, values: FieldValues) =>
    deps.applyApprovedToLocalJob(session.serverUrl, String(item.filePath ?? ""), values, idOf(item)).catch(() => false);

  /** One busy action: nothing while another runs; its failure shows in the error line. */
  async function busyRun<T>(busy: string, fallback: string, work: (session: CaptionSession) => Promise<T>, rethrow = false): Promise<T | undefined> {
    const session = state.session();
    if (!session || state.busy.value) {
      // The dialog must not take a refusal to start for the service's answer.
      if (rethrow) {
        if (session) state.error.value = fallback;
        throw new Error(fallback);
      }
      return undefined;
    }
    state.busy.value = busy;
    state.error.value = "";
    try {
      return await work(session);
    } catch (error) {
      state.error.value = failureText(error, fallback);
      if (rethrow) throw new Error(state.error.value);
      return undefined;
    } finally {
      state.busy.value = null;
    }
  }
  return { state, api, refreshQuietly, applyLocally, busyRun };
}

export type ActionContext = ReturnType<typeof actionContext>;
