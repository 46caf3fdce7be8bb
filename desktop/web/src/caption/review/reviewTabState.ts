// The Review tab's own state: the opened item and its dialog values, the two selections, the
// bulk dialogs' values, and sending photos for scanning with the status line it shows.
import { effect, signal, type ReadonlySignal } from "@preact/signals";
import type { CaptionSession } from "../captionRequests";
import type { PendingCaption } from "../captionClient";
import type { Config } from "../configRules";
import { initialReviewFieldValues } from "../templateRender";
import { itemTemplates } from "./itemTemplates";
import { prunedSelection } from "./tileSelection";
import type { ReviewKind } from "./reviewTypes";
import { idOf } from "./reviewTypes";
import { failureText } from "../../app/failureText";

export interface SelectedItem {
  kind: ReviewKind;
  id: string;
}

export interface SendStatus {
  text: string;
  running: boolean;
  failed: boolean;
}

export interface ReviewTabDeps {
  session(): CaptionSession | null;
  pending: ReadonlySignal<PendingCaption[]>;
  reviewed: ReadonlySignal<PendingCaption[]>;
  config: ReadonlySignal<Config | null>;
  refresh(): Promise<void>;
  sendDropped(session: CaptionSession, paths: readonly string[]): Promise<string>;
  chooseFiles(): Promise<string[]>;
  isFolder(path: string): Promise<boolean>;
}


export function createReviewTab(deps: ReviewTabDeps) {
  const selectedItem = signal<SelectedItem | null>(null);
  const dialogOpen = signal(false);
  const fieldValues = signal<Record<string, unknown>>({});
  const fieldsEdited = signal(false);
  const selectedPending = signal<ReadonlySet<string>>(new Set());
  const selectedReviewed = signal<ReadonlySet<string>>(new Set());
  const rescanMinFaceSize = signal(0);
  const bulkOpen = signal(false);
  const bulkValues = signal<Record<string, string>>({});
  const sendStatus = signal<SendStatus | null>(null);
  const dropHighlight = signal(false);
  let sending = false;

  const listOf = (kind: ReviewKind) => (kind === "pending" ? deps.pending.value : deps.reviewed.value);
  const itemOf = (selection: SelectedItem | null): PendingCaption | null => (selection ? listOf(selection.kind).find((item) => idOf(item) === selection.id) ?? null : null);

  function valuesFor(item: PendingCaption, kind: ReviewKind): Record<string, unknown> {
    if (kind !== "pending") return {};
    return initialReviewFieldValues(item.suggestedFieldValues as Record<string, unknown> | undefined, itemTemplates(deps.config.value, item));
  }

  /** Opens an item (or moves the open dialog to it); a newly chosen item starts from its own values. */
  function openItem(kind: ReviewKind, id: string): void {
    const same = selectedItem.value?.kind === kind && selectedItem.value.id === id;
    selectedItem.value = { kind, id };
    dialogOpen.value = true;
    if (same && fieldsEdited.value) return;
    const item = itemOf(selectedItem.value);
    fieldValues.value = item ? valuesFor(item, kind) : {};
    fieldsEdited.value = false;
  }

  function closeDialog(): void {
    dialogOpen.value = false;
    selectedItem.value = null;
  }

  function editFieldValues(values: Record<string, unknown>): void {
    fieldValues.value = values;
    fieldsEdited.value = true;
  }

  // Every change of the lists leaves the selections only the items still listed.
  const stopPruning = effect(() => {
    const pendingIds = deps.pending.value.map(idOf);
    const reviewedIds = deps.reviewed.value.map(idOf);
    selectedPending.value = prunedSelection(selectedPending.peek(), pendingIds);
    selectedReviewed.value = prunedSelection(selectedReviewed.peek(), reviewedIds);
  });

  /** After a refresh: a vanished open item closes; unedited values follow the item. */
  function reconcile(): void {
    const open = selectedItem.value;
    if (!open) return;
    const item = itemOf(open);
    if (!item) return closeDialog();
    if (!fieldsEdited.value) fieldValues.value = valuesFor(item, open.kind);
  }

  /** Sends photos for scanning, one request at a time; another while one runs is ignored. */
  async function sendPhotos(paths: readonly string[]): Promise<void> {
    const session = deps.session();
    if (!session || sending || paths.length === 0) return;
    sending = true;
    sendStatus.value = { text: "Scanning photos…", running: true, failed: false };
    try {
      const text = await deps.sendDropped(session, paths);
      sendStatus.value = { text, running: false, failed: false };
      await deps.refresh().catch(() => undefined);
    } catch (error) {
      sendStatus.value = { text: failureText(error, "Could not scan those photos."), running: false, failed: true };
    } finally {
      sending = false;
    }
  }

  async function addPhotos(): Promise<void> {
    let chosen: string[];
    try {
      chosen = await deps.chooseFiles();
    } catch {
      sendStatus.value = { text: "Could not open the photo picker.", running: false, failed: true };
      return;
    }
    await sendPhotos(chosen);
  }

  /** A drop on the pending card: every dropped path that is not a folder. */
  async function dropPaths(paths: readonly string[]): Promise<void> {
    const folders = await Promise.all(paths.map((path) => deps.isFolder(path).catch(() => false)));
    await sendPhotos(paths.filter((_, at) => !folders[at]));
  }

  return {
    selectedItem, dialogOpen, fieldValues, fieldsEdited, selectedPending, selectedReviewed, rescanMinFaceSize, bulkOpen, bulkValues, sendStatus, dropHighlight,
    openItem, closeDialog, editFieldValues, reconcile, sendPhotos, addPhotos, dropPaths, itemOf, stopPruning,
  };
}

export type ReviewTabState = ReturnType<typeof createReviewTab>;
