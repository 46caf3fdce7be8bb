// The account's allowance running out: the error uploads and downloads fail with, its
// messages by plan, and the one notice per 15 seconds that tells the user.
import * as build from "../generated/settings";
import { loadCaptionConfig } from "../caption/captionClient";
import { confirmDialog } from "../app/desktopServices";
import { openExternalLink } from "../app/externalLink";
import { invoke } from "../shell/ipc";
import type { ServiceSession } from "./serviceCalls";

export type QuotaKind = "storage" | "download";

export function isTopPlan(planKey: string | null | undefined): boolean {
  const key = (planKey ?? "").trim().toLowerCase();
  return key === "advanced" || key.startsWith("advanced_") || key === "enterprise";
}

export function quotaMessage(kind: string, planKey: string | null | undefined): string {
  const top = isTopPlan(planKey);
  if (kind === "download")
    return top
      ? `Downloads have stopped because this account has used its monthly download allowance. Email ${build.supportEmail} if you'd like to purchase additional monthly download capacity.`
      : `Downloads have stopped because this account has used its monthly download allowance. Upgrade to a higher plan at ${build.profilePageUrl} to keep downloading.`;
  const stopped = "Uploads have stopped because this file would go past the storage included on this account.";
  return top ? stopped : `${stopped} Upgrade to a higher plan at ${build.profilePageUrl} to keep uploading.`;
}

export class QuotaExceededUploadError extends Error {
  readonly kind: QuotaKind;
  readonly planKey: string | null;

  constructor(kind: QuotaKind = "storage", planKey: string | null = null) {
    super(quotaMessage(kind, planKey));
    this.name = "QuotaExceededUploadError";
    this.kind = kind;
    this.planKey = planKey;
  }
}

const planKeyFreshMs = 300_000;
const planKeys = new Map<string, { planKey: string | null; at: number }>();

/** The account's plan key, asked again after 5 minutes; a failed ask keeps what was known. */
export async function cachedPlanKey(session: ServiceSession, now: () => number = Date.now): Promise<string | null> {
  const known = planKeys.get(session.username);
  if (known && now() - known.at < planKeyFreshMs) return known.planKey;
  try {
    const key = (await loadCaptionConfig(session)).planAccess?.planKey;
    const planKey = typeof key === "string" && key !== "" ? key : null;
    planKeys.set(session.username, { planKey, at: now() });
    return planKey;
  } catch {
    return known?.planKey ?? null;
  }
}

export const forgetPlanKeys = (): void => planKeys.clear();

export async function quotaError(session: ServiceSession, kind: QuotaKind): Promise<QuotaExceededUploadError> {
  return new QuotaExceededUploadError(kind, await cachedPlanKey(session));
}

const noticeGapMs = 15_000;
let lastNotice: number | null = null;

export const resetQuotaNotices = (): void => void (lastNotice = null);

/** Shows the notice unless another was shown less than 15 s ago; resolves once it is closed. */
export async function showQuotaNotice(kind: string, planKey: string | null, message: string = quotaMessage(kind, planKey)): Promise<void> {
  const now = Date.now();
  if (lastNotice !== null && now - lastNotice < noticeGapMs) return;
  lastNotice = now;
  const title = kind === "download" ? "Downloads stopped" : "Uploads stopped";
  try {
    if (isTopPlan(planKey) || (kind !== "download" && kind !== "storage")) {
      await invoke("dialog.message", { message, title, kind: "warning" });
      return;
    }
    const upgrade = await confirmDialog(message, { title, kind: "warning", okLabel: "Upgrade", cancelLabel: "Close" });
    if (upgrade) await openExternalLink(build.profilePageUrl);
  } catch (error) {
    console.warn("[quota] the notice could not be shown:", error);
  }
}
