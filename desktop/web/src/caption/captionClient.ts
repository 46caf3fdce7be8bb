// The caption service's account calls: configuration, mode switch, usage and plan, sending
// photos for captioning, and the pending and reviewed queues. Every screen reaches the service
// through these operations (and those of captionLibrary.ts) only.
import { readCaptionUsage } from "../app/usageMeters";
import type { CaptionUsage } from "../app/scanUsage";
import {
  api,
  bodyFirst,
  captionWorkerBase,
  failureOf,
  list,
  numberOr,
  objectOrNull,
  pathId,
  requireKey,
  requireSuccess,
  send,
  statusFirst,
  workerFirst,
  type CaptionSession,
  type Reply,
} from "./captionRequests";
import { CaptionServiceError } from "./captionRequests";

export { CaptionServiceError, type CaptionSession };

export interface CaptionConfigReply {
  config: Reply;
  planAccess: Reply | null;
  scanSettings: Reply | null;
}

export interface ScanSendResult {
  status: string;
  queued: number;
  skipped: number;
  truncated: boolean;
}

export type PendingCaption = Reply & { id?: string; filePath?: string; status?: string };

// The three mode flags belong to `toggleCaption` alone: a whole-configuration save made from a
// copy read earlier must not undo a mode switch made since.
const modeFlags = ["enabled", "paused", "localCaptionActive"] as const;

export async function loadCaptionUsage(session: CaptionSession): Promise<CaptionUsage | null> {
  const reply = await statusFirst(await send(session, api("/usage")), "Failed to load caption usage ({status})");
  return readCaptionUsage(reply);
}

/** Ends the free trial and starts the paid plan; `code` carries the service's error word. */
export async function endCaptionTrial(session: CaptionSession): Promise<Reply> {
  const response = await send(session, api("/end-trial"), { method: "POST" });
  return bodyFirst(response, "Could not start the paid plan.", true);
}

function configReply(reply: Reply): CaptionConfigReply {
  return { config: objectOrNull(reply.config) ?? {}, planAccess: objectOrNull(reply.planAccess), scanSettings: objectOrNull(reply.scanSettings) };
}

export async function loadCaptionConfig(session: CaptionSession): Promise<CaptionConfigReply> {
  return configReply(await statusFirst(await send(session, api("/config")), "Failed to load caption config ({status})"));
}

/** Saves a whole or partial configuration, never its mode flags. */
export async function saveCaptionConfig(session: CaptionSession, config: Reply): Promise<CaptionConfigReply> {
  const sent = Object.fromEntries(Object.entries(config).filter(([key]) => !(modeFlags as readonly string[]).includes(key)));
  const response = await send(session, api("/config"), { method: "POST", json: { config: sent } });
  const fallback = "Save config failed ({status})";
  return configReply(requireKey(await bodyFirst(response, fallback), "config", fallback, response.status));
}

export interface ToggleOptions {
  localCaptionActive?: boolean;
  confirmClearQueue?: boolean;
}

export async function toggleCaption(session: CaptionSession, enabled?: boolean, options: ToggleOptions = {}): Promise<Omit<CaptionConfigReply, "scanSettings">> {
  const body: Reply = {};
  if (typeof enabled === "boolean") body.enabled = enabled;
  if (typeof options.localCaptionActive === "boolean") body.localCaptionActive = options.localCaptionActive;
  if (options.confirmClearQueue === true) body.confirmClearQueue = true;
  const response = await send(session, api("/toggle"), { method: "POST", json: body });
  const fallback = "Toggle failed ({status})";
  const reply = await bodyFirst(response, fallback, true);
  if (!objectOrNull(reply.config)) throw failureOf(reply, fallback, response.status, true);
  const { config, planAccess } = configReply(reply);
  return { config, planAccess };
}

export async function sendPathsForCloudCaption(session: CaptionSession, paths: string[]): Promise<ScanSendResult> {
  const response = await send(session, `${captionWorkerBase()}/api/caption/scan-paths`, { method: "POST", json: { paths } });
  const fallback =
    response.status === 404 ? "Cloud caption scanning is not available until the caption service is updated." : "Could not ferry lane ({status})";
  const reply = await bodyFirst(response, fallback);
  return {
    status: typeof reply.status === "string" && reply.status ? reply.status : "empty",
    queued: numberOr(reply.queued, 0),
    skipped: numberOr(reply.skipped, 0),
    truncated: reply.truncated === true,
  };
}

// A refusal's body may be JSON or plain text; either way the user sees its words.
async function localScanFailure(response: { status: number; text(): Promise<string> }): Promise<CaptionServiceError> {
  const body = (await response.text().catch(() => "")).trim();
  let message = body;
  try {
    const reply = JSON.parse(body) as unknown;
    if (reply && typeof reply === "object") {
      const r = reply as Reply;
      message = (typeof r.message === "string" && r.message.trim()) || (typeof r.error === "string" && r.error.trim()) || body;
    }
  } catch {
    // Not JSON: the text itself is the message.
  }
  return new CaptionServiceError(message || `Local scan failed (${response.status})`, undefined, response.status);
}

/** Sends one prepared JPEG under its scan name. */
export async function sendLocalScan(session: CaptionSession, fileName: string, bytes: Uint8Array<ArrayBuffer> | Blob): Promise<void> {
  const response = await send(session, `${captionWorkerBase()}/api/caption/local-scan`, {
    method: "POST",
    body: bytes,
    headers: { "Content-Type": "image/jpeg", "X-Scan-Filename": encodeURIComponent(fileName) },
  });
  if (!response.ok) throw await localScanFailure(response);
}

const pageLimit = 200;
const pageCount = 50;

/** Pages backwards through the pending queue until a page brings nothing new. */
export async function loadAllPendingCaptions(session: CaptionSession): Promise<PendingCaption[]> {
  const seen = new Set<string>();
  const items: PendingCaption[] = [];
  let before: unknown = null;
  let beforeId: unknown = null;
  for (let page = 0; page < pageCount; page++) {
    const cursors = before != null && beforeId != null ? { before: String(before), beforeId: String(beforeId) } : {};
    const response = await workerFirst(session, "/pending", { limit: pageLimit, includeLocal: 1, ...cursors });
    const reply = await bodyFirst(response, "Failed to load pending captions ({status})");
    let fresh = 0;
    for (const item of list<PendingCaption>(reply.pending)) {
      const id = item && typeof item === "object" && item.id != null ? String(item.id) : "";
      if (!id || seen.has(id)) continue;
      seen.add(id);
      items.push(item);
      fresh++;
    }
    if (!reply.hasMore || reply.nextBefore == null || reply.nextBeforeId == null || fresh === 0) break;
    before = reply.nextBefore;
    beforeId = reply.nextBeforeId;
  }
  return items;
}

export interface ReviewedOptions {
  limit?: number;
  q?: string;
  before?: string | null;
  beforeId?: string | null;
}

export interface ReviewedPage {
  reviewed: PendingCaption[];
  hasMore: boolean;
  nextBefore: string | null;
  nextBeforeId: string | null;
  total: number;
}

export async function loadReviewedCaptions(session: CaptionSession, options: ReviewedOptions = {}): Promise<ReviewedPage> {
  const cursors = options.before != null && options.beforeId != null ? { before: options.before, beforeId: options.beforeId } : {};
  const query = { limit: options.limit ?? 100, includeLocal: 1, q: options.q || undefined, ...cursors };
  const reply = await bodyFirst(await workerFirst(session, "/reviewed", query), "Failed to load reviewed captions ({status})");
  const reviewed = list<PendingCaption>(reply.reviewed);
  const hasMore = reply.hasMore === true;
  const last = reviewed[reviewed.length - 1] ?? {};
  const cursor = (value: unknown): string | null => (value == null || value === "" ? null : String(value));
  return {
    reviewed,
    hasMore,
    nextBefore: hasMore ? cursor(reply.nextBefore) ?? cursor(last.reviewedAt) ?? cursor(last.createdAt) : null,
    nextBeforeId: hasMore ? cursor(reply.nextBeforeId) ?? cursor(last.id) : null,
    total: numberOr(typeof reply.total === "string" ? Number(reply.total) : reply.total, reviewed.length),
  };
}

export async function loadReviewedFirstPage(session: CaptionSession): Promise<PendingCaption[]> {
  return (await loadReviewedCaptions(session)).reviewed;
}

// The review actions: a POST with a JSON body whose reply must not say `success` false.
async function reviewAction(session: CaptionSession, path: string, body: unknown, fallback: string): Promise<Reply> {
  const response = await send(session, api(path), { method: "POST", json: body });
  return requireSuccess(await bodyFirst(response, fallback), fallback, response.status);
}

export async function approvePendingCaption(session: CaptionSession, id: string, approval: Reply): Promise<void> {
  await reviewAction(session, `/pending/${pathId(id)}/approve`, approval, "Approve failed ({status})");
}

export async function rejectPendingCaption(session: CaptionSession, id: string): Promise<void> {
  await reviewAction(session, `/pending/${pathId(id)}/reject`, {}, "Reject failed ({status})");
}

export async function removeReviewedCaption(session: CaptionSession, id: string): Promise<void> {
  await reviewAction(session, `/reviewed/${pathId(id)}/remove`, {}, "Remove failed ({status})");
}

export async function clearReviewedCaptions(session: CaptionSession): Promise<number> {
  return numberOr((await reviewAction(session, "/reviewed/clear", {}, "Clear failed ({status})")).deleted, 0);
}

export async function reopenReviewedCaption(session: CaptionSession, id: string): Promise<PendingCaption | null> {
  const reply = await reviewAction(session, `/reviewed/${pathId(id)}/reopen`, {}, "Reopen failed ({status})");
  return objectOrNull(reply.item) as PendingCaption | null;
}

export async function rescanPendingWithSettings(session: CaptionSession): Promise<{ rescanned: number; failed: number }> {
  const reply = await reviewAction(session, "/pending/rescan-settings", {}, "Rescan failed ({status})");
  return { rescanned: numberOr(reply.rescanned, 0), failed: numberOr(reply.failed, 0) };
}

export async function rescanPendingCaption(session: CaptionSession, id: string, filters: Reply): Promise<PendingCaption> {
  const { minFaceSizePercent, minFaceSharpness, maxFacesPerImage } = filters;
  const response = await send(session, api(`/pending/${pathId(id)}/rescan`), { method: "POST", json: { minFaceSizePercent, minFaceSharpness, maxFacesPerImage } });
  const fallback = "Rescan failed ({status})";
  return requireKey(await bodyFirst(response, fallback), "item", fallback, response.status).item as PendingCaption;
}

export interface IdentifyFace {
  faceIndex: number;
  personName: string;
  groupIds?: string[];
  namePrefix?: string;
  nameSuffix?: string;
}

export async function identifyPendingFace(session: CaptionSession, id: string, face: IdentifyFace): Promise<Reply> {
  const body = { faceIndex: face.faceIndex, personName: face.personName, groupIds: face.groupIds ?? [], namePrefix: face.namePrefix ?? "", nameSuffix: face.nameSuffix ?? "" };
  const response = await send(session, api(`/pending/${pathId(id)}/identify-face`), { method: "POST", json: body });
  const reply = await bodyFirst(response, "Identify failed ({status})");
  return {
    recognizedFaces: list(reply.recognizedFaces),
    suggestedFieldValues: objectOrNull(reply.suggestedFieldValues) ?? {},
    libraryUpdated: reply.libraryUpdated,
    librarySkipReason: reply.librarySkipReason,
  };
}

export async function ignorePendingFace(session: CaptionSession, id: string, faceIndex: number, until: number | null, includeInReview: boolean): Promise<Reply> {
  const response = await send(session, api(`/pending/${pathId(id)}/ignore-face`), { method: "POST", json: { faceIndex, until, includeInReview } });
  const fallback = "Ignore failed ({status})";
  const ignored = objectOrNull((await bodyFirst(response, fallback)).ignoredPerson);
  if (!ignored || typeof ignored.personName !== "string" || !ignored.personName) throw failureOf({}, fallback, response.status);
  return ignored;
}

export async function markBackdropPrint(session: CaptionSession, id: string, faceIndex: number): Promise<{ recognizedFaces: Reply[]; suggestedFieldValues: Reply; personName: string }> {
  const response = await send(session, api(`/pending/${pathId(id)}/backdrop-print`), { method: "POST", json: { faceIndex } });
  const reply = await bodyFirst(response, "Could not remember this print ({status})");
  // The print comes back as a name or as a person record.
  const printed = reply.printedFace;
  const personName = typeof printed === "string" ? printed : typeof objectOrNull(printed)?.personName === "string" ? String(objectOrNull(printed)?.personName) : "";
  return { recognizedFaces: list(reply.recognizedFaces), suggestedFieldValues: objectOrNull(reply.fieldValues) ?? {}, personName };
}

/** One sentence for the outcome of sending photos for cloud caption. */
export function scanSendResultText(result: ScanSendResult): string {
  switch (result.status) {
    case "off":
      return "AI Caption is off. Turn it on to scan these files.";
    case "paused":
      return "AI Caption is paused. Resume it to scan these files.";
    case "local":
      return "Local AI Caption is on. Cloud scanning stays off while that is the current mode.";
    case "plan":
    case "allowance":
      return "This account cannot scan more files right now.";
    case "tools":
      return "Turn on a scanning tool to send these files.";
  }
  if (result.status === "empty" || result.queued === 0) return "That selection has no photos.";
  let text = `Sent ${result.queued} ${result.queued === 1 ? "file" : "files"} for cloud caption.`;
  if (result.truncated) text += " Only the first 500 photos were sent.";
  if (result.skipped > 0) text += ` ${result.skipped} ${result.skipped === 1 ? "item was" : "items were"} not a photo.`;
  return text;
}
