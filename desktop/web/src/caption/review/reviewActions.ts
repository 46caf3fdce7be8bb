// The actions on single review items: approve and reject hide the item at once and let the
// dialog move on while the service is asked; the others run as the one busy action.
import type { PendingCaption } from "../captionClient";
import { list, objectOrNull, type Reply } from "../captionRequests";
import { upsertIgnoredPerson } from "../ignoredPeople";
import { initialReviewFieldValues } from "../templateRender";
import { bulkReviewActions } from "./bulkReviewActions";
import { itemTemplates } from "./itemTemplates";
import { actionContext, expandFieldCodes, type ActionContext, type ReviewActionDeps } from "./reviewActionContext";
import { idOf } from "./reviewTypes";
import type { IdentifyAnswer, IgnoreRequest, RescanFilters, ReviewApprovePayload } from "./reviewTypes";
import { failureText } from "../../app/failureText";

export type { ApplyApprovedToLocalJob, Box, ReviewActionDeps, ReviewActionState, ReviewClient, ReviewItemRef } from "./reviewActionContext";

export const referenceLimitText = (name: string): string =>
  `${name} identified for this caption. The library is already at the reference limit, so this photo was not saved.`;
export const cropNotSavedText = (name: string): string => `${name} named on this caption. This face crop could not be saved to the library.`;

/** Takes an item out of the pending list and the selection, and moves the dialog past it. */
function hidePending(ctx: ActionContext, id: string): void {
  const { state } = ctx;
  const before = state.pending.value;
  const position = before.findIndex((item) => idOf(item) === id);
  state.markHandled([id]);
  if (state.selectedPending.value.has(id)) state.selectedPending.value = new Set([...state.selectedPending.value].filter((s) => s !== id));
  const shown = state.dialogItem();
  if (!shown || shown.kind !== "pending" || shown.id !== id) return;
  const after = state.pending.value;
  const next = after[Math.min(Math.max(position, 0), after.length - 1)];
  if (next) state.openItem({ kind: "pending", id: idOf(next) });
  else state.closeDialog();
}

// The service's faces replace the item's only when it sent some; its values go over the item's.
function mergeFaceReply(ctx: ActionContext, id: string, faces: Reply[], suggested: Reply): void {
  const { state } = ctx;
  state.pending.value = state.pending.value.map((item) =>
    idOf(item) !== id ? item : { ...item, ...(faces.length ? { recognizedFaces: faces } : {}), suggestedFieldValues: { ...(objectOrNull(item.suggestedFieldValues) ?? {}), ...suggested } },
  );
  const shown = state.dialogItem();
  if (Object.keys(suggested).length && shown?.kind === "pending" && shown.id === id) state.dialogValues.value = { ...state.dialogValues.value, ...suggested };
}

export function createReviewActions(deps: ReviewActionDeps) {
  const ctx = actionContext(deps);
  const { state, api, refreshQuietly, applyLocally, busyRun } = ctx;
  // A failed dialog action rethrows for the dialog, and the lists are refreshed all the same.
  async function refreshedAfter<T>(action: () => Promise<T>): Promise<T> {
    try {
      return await action();
    } finally {
      await refreshQuietly();
    }
  }

  /** Resolves once the service answered and the workspace refreshed. */
  async function approve(item: PendingCaption, payload: ReviewApprovePayload): Promise<void> {
    const session = state.session();
    if (!session) return;
    const id = idOf(item);
    const fieldValues = expandFieldCodes(payload.fieldValues, deps.shorthandTable());
    state.error.value = "";
    hidePending(ctx, id);
    try {
      await api.approvePendingCaption(session, id, { ...payload, fieldValues });
      await applyLocally(session, item, fieldValues);
    } catch (error) {
      state.unmarkHandled([id]);
      state.error.value = failureText(error, "Approve failed");
    }
    await refreshQuietly();
  }

  // A refused reject brings the item back too: the service still lists it, and a handled id
  // stays hidden for as long as it is listed.
  async function reject(item: PendingCaption): Promise<void> {
    const session = state.session();
    if (!session) return;
    const id = idOf(item);
    state.error.value = "";
    hidePending(ctx, id);
    try {
      await api.rejectPendingCaption(session, id);
    } catch (error) {
      state.unmarkHandled([id]);
      state.error.value = failureText(error, "Reject failed");
    }
    await refreshQuietly();
  }

  async function rescan(id: string, filters: RescanFilters): Promise<void> {
    await refreshedAfter(() => busyRun("rescan", "Could not rescan image", async (session) => {
      const item = await api.rescanPendingCaption(session, id, { ...filters });
      state.pending.value = state.pending.value.map((p) => (idOf(p) === id ? item : p));
      const shown = state.dialogItem();
      if (shown?.kind === "pending" && shown.id === id)
        state.dialogValues.value = initialReviewFieldValues(objectOrNull(item.suggestedFieldValues), itemTemplates(state.config.value, item));
    }, true));
  }

  async function identifyFace(id: string, faceIndex: number, name: string): Promise<IdentifyAnswer | null> {
    const answer = await refreshedAfter(() => busyRun("identify", "Could not add face to library", async (session) => {
      const reply = await api.identifyPendingFace(session, id, { faceIndex, personName: name });
      const faces = list<Reply>(reply.recognizedFaces);
      const suggested = objectOrNull(reply.suggestedFieldValues) ?? {};
      mergeFaceReply(ctx, id, faces, suggested);
      void state.reloadLibrary().catch(() => undefined);
      if (reply.libraryUpdated === false) state.error.value = reply.librarySkipReason === "reference_limit" ? referenceLimitText(name) : cropNotSavedText(name);
      return { recognizedFaces: faces, suggestedFieldValues: suggested };
    }, true));
    return answer ?? null;
  }

  async function markBackdropPrint(id: string, faceIndex: number): Promise<void> {
    const item = state.pending.value.find((p) => idOf(p) === id);
    if (!item) return;
    await refreshedAfter(() => busyRun("print", "Could not remember this print", async (session) => {
      const reply = await api.markBackdropPrint(session, id, faceIndex);
      mergeFaceReply(ctx, id, reply.recognizedFaces, reply.suggestedFieldValues);
    }, true));
  }

  // Without a name the service knows the person by the face only; a named person is a change of
  // the configuration's list, saved whole.
  async function ignorePerson(request: IgnoreRequest): Promise<void> {
    await refreshedAfter(() => busyRun("ignore", "Could not ignore person", async (session) => {
      const config = state.config.value;
      if (!config) throw new Error("Could not ignore person");
      const name = request.personName.trim();
      if (!name) {
        const shown = state.dialogItem();
        const item = shown?.kind === "pending" ? state.pending.value.find((p) => idOf(p) === shown.id) : undefined;
        if (!item || request.faceIndex === undefined) throw new Error("Could not ignore this person");
        const person = await api.ignorePendingFace(session, idOf(item), request.faceIndex, request.until, request.includeInReview);
        const current = state.config.value ?? config;
        state.config.value = { ...current, ignoredPeople: upsertIgnoredPerson(current.ignoredPeople, { personName: String(person.personName), until: typeof person.until === "number" ? person.until : null, includeInReview: person.includeInReview === true }) };
        return;
      }
      const record = { personName: name, until: request.until, includeInReview: request.includeInReview };
      const saved = await api.saveCaptionConfig(session, { ...config, ignoredPeople: upsertIgnoredPerson(config.ignoredPeople, record) });
      state.config.value = saved.config;
    }, true));
  }

  async function reopen(id: string): Promise<void> {
    await busyRun(`reopen:${id}`, "Could not reopen item", async (session) => {
      const item = await api.reopenReviewedCaption(session, id);
      await refreshQuietly();
      if (item && item.id != null && String(item.id)) state.openItem({ kind: "pending", id: String(item.id) });
    });
  }

  async function remove(id: string): Promise<void> {
    await busyRun(`remove:${id}`, "Could not remove item", async (session) => {
      await api.removeReviewedCaption(session, id);
      state.closeDialog();
      await refreshQuietly();
    });
  }

  async function clearHistory(): Promise<void> {
    if (!state.session() || state.busy.value) return;
    const question = state.search.value.trim()
      ? "Clear all reviewed caption history? This removes the full history, not only the images shown for this search."
      : "Clear all reviewed caption history?";
    if (!(await deps.confirm(question))) return;
    await busyRun("clear", "Could not clear reviewed", async (session) => {
      await api.clearReviewedCaptions(session);
      state.resetReviewed();
      state.closeDialog();
      await refreshQuietly();
    });
  }

  return { approve, reject, rescan, identifyFace, markBackdropPrint, ignorePerson, reopen, remove, clearHistory, ...bulkReviewActions(ctx, deps) };
}

export type ReviewActions = ReturnType<typeof createReviewActions>;
