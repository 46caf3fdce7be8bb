// The account's usage as the header and the status-bar panel show it: the storage quota
// (storage and monthly downloads) and the AI scan meter of the caption usage record.
import * as build from "../generated/settings";
import { apiGet, apiHeaders, type ApiResponse } from "./api";
import { formatBytes } from "./formatBytes";
import type { Session } from "./session";
import { type CaptionUsage, extraScanCost, formatDollars, periodLabel, scanPrice } from "./scanUsage";

export interface QuotaRecord {
  used_quota_size: number;
  total_quota_size: number;
  used_download_data_transfer: number;
  total_data_transfer_down: number;
}

/** The signed-in session as far as usage requests need it. */
export type UsageSession = Pick<Session, "accessToken" | "username" | "serverUrl">;

export type UsageResponse = Pick<ApiResponse, "ok" | "status" | "text">;

export type UsageGet = (url: string, headers: Record<string, string>) => Promise<UsageResponse>;

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

// A record the meters cannot draw (no finite sizes, a negative total) is no record at all.
export function readQuota(reply: unknown): QuotaRecord | null {
  if (typeof reply !== "object" || reply === null) return null;
  const r = reply as Record<string, unknown>;
  if (!finite(r.used_quota_size) || !finite(r.total_quota_size) || r.total_quota_size < 0) return null;
  return {
    used_quota_size: r.used_quota_size,
    total_quota_size: r.total_quota_size,
    used_download_data_transfer: finite(r.used_download_data_transfer) ? r.used_download_data_transfer : 0,
    total_data_transfer_down: finite(r.total_data_transfer_down) ? r.total_data_transfer_down : 0,
  };
}

export async function fetchQuota(session: UsageSession, get: UsageGet = apiGet, apiBase: string = build.apiBase): Promise<QuotaRecord | null> {
  const url =
    `${apiBase.replace(/\/+$/, "")}/api/quota/${encodeURIComponent(session.username)}` +
    `?server=${encodeURIComponent(session.serverUrl)}`;
  const response = await get(url, apiHeaders(session));
  if (!response.ok) throw new Error(`Failed to load quota (${response.status})`);
  const body = await response.text();
  try {
    return readQuota(body.trim() ? JSON.parse(body) : null);
  } catch {
    return null;
  }
}

export const quotaFailedText = "Storage and download usage could not be loaded.";
export const scansFailedText = "AI scan usage could not be loaded.";

/** One usage record as a screen holds it: the last value, whether the last load failed, when it ended. */
export interface UsageSlot<T> {
  value: T | null;
  failed: boolean;
  loadedAt: number | null;
}

/**
 * What a usage meter shows, the same in the header and the panel: once a refresh fails, its
 * failure text and not the last numbers, which may be long out of date; before the first load
 * ends, its loading state.
 */
export function usageShown<T>(slot: UsageSlot<T>): "failed" | "value" | "loading" | "none" {
  if (slot.failed) return "failed";
  if (slot.value !== null) return "value";
  return slot.loadedAt === null ? "loading" : "none";
}

export interface MeterView {
  /** Which quota the meter shows. */
  id: "storage" | "download";
  label: string;
  /** "{used} / {total}". */
  text: string;
  /** Bar width in percent, 0..100. */
  percent: number;
  /** "{used} / {total} ({percent}% used)": the tooltip without its label, read out with the bar. */
  valueText: string;
  tooltip: string;
  over: boolean;
}

export function byteMeter(id: MeterView["id"], label: string, used: number, total: number): MeterView {
  const share = total > 0 ? (used / total) * 100 : 0;
  const text = `${formatBytes(used)} / ${formatBytes(total)}`;
  const valueText = `${text} (${share.toFixed(1)}% used)`;
  return {
    id,
    label,
    text,
    percent: Math.max(0, Math.min(100, share)),
    valueText,
    tooltip: `${label}: ${valueText}`,
    over: share >= 100,
  };
}

/** The header's meters: "Storage", and "Monthly download" when the plan limits downloads. */
export function quotaMeters(quota: QuotaRecord, downloadLabel = "Monthly download"): MeterView[] {
  const meters = [byteMeter("storage", "Storage", quota.used_quota_size, quota.total_quota_size)];
  if (quota.total_data_transfer_down > 0)
    meters.push(byteMeter("download", downloadLabel, quota.used_download_data_transfer, quota.total_data_transfer_down));
  return meters;
}

// ---- AI scans ----

const rounded = (value: number): number => Math.max(0, Math.round(finite(value) ? value : 0));
const scanWord = (n: number): string => (n === 1 ? "scan" : "scans");

export function isScanGated(usage: CaptionUsage): boolean {
  return usage.planAccess.hasAccess === false && usage.planAccess.gatingEnabled === true;
}

export interface ScanMeterView {
  gated: boolean;
  label: string;
  /** Bar width in percent, or null when no bar is drawn. */
  percent: number | null;
  /** The period line under the meter, or null. */
  period: string | null;
  over: boolean;
  tooltip: string;
}

function scanBar(usage: CaptionUsage): number | null {
  const included = rounded(usage.includedMonthly);
  if (included === 0 || usage.trialAllowanceReached) return null;
  return Math.min(100, (rounded(usage.count) / included) * 100);
}

function tooltipPeriod(usage: CaptionUsage): string {
  const label = periodLabel(usage);
  if (label === "today") return "today";
  if (label.startsWith("resets ") && usage.periodEnd) {
    const end = new Date(usage.periodEnd);
    const when = end.toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
    return `this billing period (resets ${when})`;
  }
  return "this billing period";
}

export function scanTooltip(usage: CaptionUsage): string {
  const n = rounded(usage.count);
  const lines = [`${n} image scan${n === 1 ? "" : "s"} ${tooltipPeriod(usage)}`];
  const cost = extraScanCost(usage);
  const price = scanPrice(usage.planAccess.planKey);
  if (usage.trialAllowanceReached) {
    lines.push("You have reached the end of your free allowance. Scanning is paused.");
  } else if (cost && cost.scans > 0 && price !== undefined) {
    const what = cost.metered ? scanWord(cost.scans) : cost.scans === 1 ? "extra scan" : "extra scans";
    lines.push(`${cost.scans} ${what} at ${formatDollars(price)} each, ${formatDollars(cost.dollars)} so far.`);
  } else if (price !== undefined && rounded(usage.includedMonthly) > 0) {
    lines.push(`Additional image scans are charged at ${formatDollars(price)} per scan.`);
  }
  return lines.join("\n");
}

function isOver(usage: CaptionUsage): boolean {
  const cost = extraScanCost(usage);
  return usage.isOverIncluded || usage.trialAllowanceReached || (cost !== undefined && cost.dollars > 0);
}

/** The status-bar panel's "AI scans" meter. */
export function panelScanMeter(usage: CaptionUsage): ScanMeterView {
  const gated = isScanGated(usage);
  const count = rounded(usage.count);
  const included = rounded(usage.includedMonthly);
  const cost = extraScanCost(usage);
  let label: string;
  if (gated) label = "Plan required";
  else if (usage.trialAllowanceReached) label = "Free allowance used";
  else label = included > 0 ? `${count} / ${included}` : `${count} ${scanWord(count)}`;
  if (!gated && !usage.trialAllowanceReached && cost && cost.dollars > 0) label += ` · ${formatDollars(cost.dollars)}`;
  return {
    gated,
    label,
    percent: gated ? null : scanBar(usage),
    period: gated || usage.trialAllowanceReached ? null : periodLabel(usage),
    over: !gated && isOver(usage),
    tooltip: gated ? "An AI Caption plan is required" : scanTooltip(usage),
  };
}

/** The header's caption usage button. */
export function headerScanMeter(usage: CaptionUsage): ScanMeterView {
  if (isScanGated(usage))
    return { gated: true, label: "AI Caption plan required", percent: null, period: null, over: false, tooltip: "An AI Caption plan is required" };
  const count = rounded(usage.count);
  const included = rounded(usage.includedMonthly);
  const cost = extraScanCost(usage);
  let label = usage.trialAllowanceReached ? "Free allowance used" : included > 0 ? `${count} / ${included}` : `${count} scans`;
  if (cost && cost.dollars > 0) label += ` · ${formatDollars(cost.dollars)}`;
  return { gated: false, label, percent: scanBar(usage), period: periodLabel(usage), over: isOver(usage), tooltip: scanTooltip(usage) };
}

// Reads the caption service's usage reply into the record the meters use; null when absent.
export function readCaptionUsage(reply: unknown): CaptionUsage | null {
  if (typeof reply !== "object" || reply === null) return null;
  const usage = (reply as { usage?: unknown }).usage;
  if (typeof usage !== "object" || usage === null) return null;
  const u = usage as Record<string, unknown>;
  const access = (typeof u.planAccess === "object" && u.planAccess !== null ? u.planAccess : {}) as Record<string, unknown>;
  const record: CaptionUsage = {
    count: finite(u.count) ? u.count : 0,
    includedMonthly: finite(u.includedMonthly) ? u.includedMonthly : 0,
    isOverIncluded: u.isOverIncluded === true,
    trialAllowanceReached: u.trialAllowanceReached === true,
    periodSource: typeof u.periodSource === "string" ? u.periodSource : "",
    periodEnd: typeof u.periodEnd === "string" ? u.periodEnd : null,
    planAccess: {
      planKey: typeof access.planKey === "string" ? access.planKey : "",
      hasAccess: access.hasAccess !== false,
      gatingEnabled: access.gatingEnabled === true,
    },
  };
  if (typeof access.upgradeUrl === "string") record.planAccess.upgradeUrl = access.upgradeUrl;
  return record;
}
