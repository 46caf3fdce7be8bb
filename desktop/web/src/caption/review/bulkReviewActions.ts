// The selection bars' actions: each runs over every selected item with at most six requests in
// flight, waits for all of them and then names how many failed.
import type { PendingCaption } from "../captionClient";
import { objectOrNull } from "../captionRequests";
import type { Config } from "../configRules";
import { hasFilteredFacesOnly, rescanMinFaceSize } from "../peopleRules";
import { bulkApproveFieldValues, type TemplateLike } from "../templateRender";
import { itemTemplates } from "./itemTemplates";
import { expandFieldCodes, plural, type ActionContext, type ReviewActionDeps } from "./reviewActionContext";
import { idOf } from "./reviewTypes";
import type { FieldValues } from "./reviewTypes";
import { failedCount, settleLimited } from "./settleLimited";

const finiteOr = (value: unknown, fallback: number): number => (typeof value === "number" && Number.isFinite(value) ? value : fallback);

/** The selected pending items whose faces were all filtered out by size or sharpness. */
export const bulkRescanItems = (pending: readonly PendingCaption[], selected: ReadonlySet<string>): PendingCaption[] =>
  pending.filter((item) => selected.has(idOf(item)) && hasFilteredFacesOnly(item));

/** The largest minimum face size these items were scanned with. */
export function bulkRescanLimit(items: readonly PendingCaption[], config: Config | null): number {
  const fallback = finiteOr(config?.minFaceSizePercent, 0);
  return items.reduce((largest, item) => Math.max(largest, finiteOr(item.scanMinFaceSizePercent, fallback)), 0);
}

/** Where the bulk rescan slider starts: half a step below the limit. */
export const bulkRescanStart = (limit: number): number => Math.max(0, limit - 0.5);

export const approveFailureText = (k: number, n: number): string => `Could not approve ${k} of ${n} ${plural(n, "image")}`;

export function bulkReviewActions(ctx: ActionContext, deps: ReviewActionDeps) {
  const { state, api, refreshQuietly, applyLocally, busyRun } = ctx;
  const selectedOf = (list: readonly PendingCaption[], ids: ReadonlySet<string>) => list.filter((item) => ids.has(idOf(item)));

  // Afterwards the selection is cleared, the dialog closes when it showed one of the items, and
  // the workspace refreshes.
  async function finish(items: readonly PendingCaption[], kind: "pending" | "reviewed", closeDialog = true): Promise<void> {
    if (kind === "pending") state.selectedPending.value = new Set();
    else state.selectedReviewed.value = new Set();
    const shown = state.dialogItem();
    if (closeDialog && shown && shown.kind === kind && items.some((item) => idOf(item) === shown.id)) state.closeDialog();
    await refreshQuietly();
  }

  async function confirmed(text: string): Promise<boolean> {
    return !!state.session() && !state.busy.value && (await deps.confirm(text));
  }

  async function approveAll(busy: string, fallback: string, failure: (k: number, n: number) => string, items: PendingCaption[], valuesOf: (item: PendingCaption) => FieldValues, extra: Record<string, unknown> = {}): Promise<void> {
    await busyRun(busy, fallback, async (session) => {
      const results = await settleLimited(items, async (item) => {
        const fieldValues = valuesOf(item);
        await api.approvePendingCaption(session, idOf(item), { fieldValues, ...extra });
        await applyLocally(session, item, fieldValues);
      });
      const k = failedCount(results);
      if (k > 0) state.error.value = failure(k, items.length);
    });
    await finish(items, "pending");
  }

  async function approveSelected(): Promise<void> {
    const items = selectedOf(state.pending.value, state.selectedPending.value);
    if (!items.length || !(await confirmed(`Approve ${items.length} selected ${plural(items.length, "image")} in their current state?`))) return;
    const config = state.config.value;
    await approveAll("bulk-approve", "Could not approve selected", approveFailureText, items, (item) =>
      bulkApproveFieldValues(objectOrNull(item.suggestedFieldValues) ?? {}, itemTemplates(config, item)),
    );
  }

  /** The values of the bulk metadata dialog, applied to every selected pending item. */
  async function applyBulkMetadata(values: FieldValues): Promise<void> {
    const items = selectedOf(state.pending.value, state.selectedPending.value);
    if (!items.length || !state.session() || state.busy.value) return;
    const templates = state.config.value?.fieldTemplates;
    const fieldValues = bulkApproveFieldValues(expandFieldCodes(values, deps.shorthandTable()), Array.isArray(templates) ? (templates as TemplateLike[]) : null);
    await approveAll("bulk-metadata", "Could not apply metadata", (k, n) => `Could not apply metadata to ${k} of ${n} ${plural(n, "image")}`, items, () => fieldValues, { skipFaceLibrary: true });
    if (state.bulkMetadataOpen) state.bulkMetadataOpen.value = false;
  }

  async function rejectSelected(): Promise<void> {
    const items = selectedOf(state.pending.value, state.selectedPending.value);
    if (!items.length || !(await confirmed(`Reject ${items.length} selected ${plural(items.length, "image")}?`))) return;
    await busyRun("bulk-reject", "Could not reject selected", async (session) => {
      const k = failedCount(await settleLimited(items, (item) => api.rejectPendingCaption(session, idOf(item))));
      if (k > 0) state.error.value = `Could not reject ${k} of ${items.length} ${plural(items.length, "image")}`;
    });
    await finish(items, "pending");
  }

  // One after another: each rescan spends AI scans, and the service scans one photo per request.
  async function rescanSelected(chosenPercent: number): Promise<void> {
    const items = bulkRescanItems(state.pending.value, state.selectedPending.value);
    const config = state.config.value;
    if (!items.length || !state.session() || state.busy.value) return;
    const limit = bulkRescanLimit(items, config);
    if (limit > 0 && chosenPercent >= limit) {
      state.error.value = `Lower the minimum face size below ${limit}%`;
      return;
    }
    await busyRun("bulk-rescan", "Could not rescan selected", async (session) => {
      let k = 0;
      for (const item of items) {
        const filters = {
          minFaceSizePercent: rescanMinFaceSize(item.scanMinFaceSizePercent, chosenPercent, finiteOr(config?.minFaceSizePercent, 0)),
          minFaceSharpness: finiteOr(config?.minFaceSharpness, 0),
          maxFacesPerImage: finiteOr(config?.maxFacesPerImage, 0),
        };
        await api.rescanPendingCaption(session, idOf(item), filters).catch(() => k++);
      }
      if (k > 0) state.error.value = `Rescanned ${items.length - k} of ${items.length}; ${k} failed`;
    });
    await finish(items, "pending", false);
  }

  async function reviewedAll(busy: string, fallback: string, word: string, items: PendingCaption[], call: (session: NonNullable<ReturnType<typeof state.session>>, id: string) => Promise<unknown>): Promise<void> {
    await busyRun(busy, fallback, async (session) => {
      const k = failedCount(await settleLimited(items, (item) => call(session, idOf(item))));
      if (k > 0) state.error.value = `${word} ${items.length - k} of ${items.length}; ${k} failed`;
    });
    await finish(items, "reviewed");
  }

  async function reopenSelected(): Promise<void> {
    const items = selectedOf(state.reviewed.value, state.selectedReviewed.value);
    if (!items.length || !state.session() || state.busy.value) return;
    await reviewedAll("bulk-reopen", "Could not reopen selected", "Reopened", items, (session, id) => api.reopenReviewedCaption(session, id));
  }

  async function clearSelected(): Promise<void> {
    const items = selectedOf(state.reviewed.value, state.selectedReviewed.value);
    if (!items.length || !(await confirmed(`Remove ${items.length} selected ${plural(items.length, "image")} from reviewed history?`))) return;
    await reviewedAll("bulk-clear", "Could not clear selected", "Cleared", items, (session, id) => api.removeReviewedCaption(session, id));
  }

  return { approveSelected, applyBulkMetadata, rejectSelected, rescanSelected, reopenSelected, clearSelected };
}
