// The release check the main window runs once per start: a signed in-place update through
// the shell's updater first, and when that cannot update, the service's release record with
// a download link.
import * as build from "../generated/settings";

/** Digits and dots, optionally after "v"; anything else (a "-beta" suffix) has no order. */
export function parseVersion(text: string): number[] | null {
  const trimmed = text.trim();
  if (!/^[vV]?\d+(\.\d+)*$/.test(trimmed)) return null;
  return trimmed.replace(/^[vV]/, "").split(".").map(Number);
}

export function isNewerVersion(candidate: string, current: string): boolean {
  const a = parseVersion(candidate);
  const b = parseVersion(current);
  if (!a || !b) return false;
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

export function versionLabel(version: string): string {
  const trimmed = version.trim();
  return /^[vV]/.test(trimmed) ? trimmed : `v${trimmed}`;
}

/** An https URL on the service's own domain or one of its subdomains. */
export function isServiceDownloadUrl(url: string, domain: string = build.serviceDomain): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  const host = parsed.hostname.toLowerCase();
  const own = domain.toLowerCase();
  return parsed.protocol === "https:" && (host === own || host.endsWith(`.${own}`));
}

const notesPart = (notes: string | undefined): string => {
  const trimmed = notes?.trim() ?? "";
  return trimmed ? `\n\nWhat changed:\n${trimmed}` : "";
};

const availableText = (next: string, current: string): string =>
  `Ferry Lane ${versionLabel(next)} is available. You are using ${versionLabel(current)}.`;

export function installPrompt(next: string, current: string, notes?: string): string {
  return `${availableText(next, current)}${notesPart(notes)}\n\nInstall it now? Ferry Lane will quit and reopen when the download finishes.`;
}

export function downloadPrompt(release: Release, current: string, installFailed: boolean): string {
  const opening = installFailed ? `Ferry Lane ${versionLabel(release.version)} could not be installed.` : availableText(release.version, current);
  return `${opening}${notesPart(release.notes)}\n\nDownload it from:\n${release.downloadUrl}`;
}

export interface Release {
  version: string;
  downloadUrl: string;
  notes: string;
}

export function readRelease(reply: unknown): Release | null {
  if (typeof reply !== "object" || reply === null) return null;
  const r = reply as Record<string, unknown>;
  const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
  return { version: text(r.version), downloadUrl: text(r.downloadUrl), notes: text(r.notes) };
}

/** An update the shell's updater found and can download and install in place. */
export interface PendingUpdate {
  version: string;
  currentVersion?: string;
  notes?: string;
  downloadAndInstall(): Promise<void>;
}

export interface ConfirmOptions {
  title: string;
  kind: "info" | "warning";
  okLabel: string;
  cancelLabel: string;
}

export interface UpdateCheckDeps {
  appVersion(): Promise<string>;
  findUpdate(): Promise<PendingUpdate | null>;
  confirm(message: string, options: ConfirmOptions): Promise<boolean>;
  notificationPermitted(): Promise<boolean>;
  notify(title: string, body: string): Promise<void>;
  relaunch(): Promise<void>;
  getRelease(url: string, headers: Record<string, string>): Promise<{ ok: boolean; text(): Promise<string> }>;
  openExternalLink(url: string): Promise<void>;
  log(message: string, error?: unknown): void;
  apiBase?: string;
  serviceDomain?: string;
}

export type UpdateOutcome = "no-version" | "dismissed" | "installed" | "offered" | "none";

type InPlace = "unavailable" | "dismissed" | "installed" | "failed";

async function inPlaceUpdate(deps: UpdateCheckDeps, appVersion: string): Promise<InPlace> {
  let update: PendingUpdate | null;
  try {
    update = await deps.findUpdate();
  } catch (error) {
    deps.log("Desktop update check failed", error);
    return "unavailable";
  }
  if (!update) return "unavailable";
  const current = update.currentVersion?.trim() || appVersion;
  const install = await deps.confirm(installPrompt(update.version, current, update.notes), {
    title: "Update available",
    kind: "info",
    okLabel: "Install",
    cancelLabel: "Later",
  });
  if (!install) return "dismissed";
  try {
    if (await deps.notificationPermitted().catch(() => false)) {
      await deps
        .notify("Updating Ferry Lane", `Downloading ${versionLabel(update.version)}. Ferry Lane will reopen when it finishes.`)
        .catch(() => undefined);
    }
    await update.downloadAndInstall();
    await deps.relaunch();
    return "installed";
  } catch (error) {
    deps.log("Desktop in-app update failed", error);
    return "failed";
  }
}

async function offerDownload(deps: UpdateCheckDeps, appVersion: string, installFailed: boolean): Promise<UpdateOutcome> {
  try {
    const base = (deps.apiBase ?? build.apiBase).replace(/\/+$/, "");
    const response = await deps.getRelease(`${base}/api/desktop/release`, { Accept: "application/json" });
    if (!response.ok) return "none";
    const body = await response.text();
    const release = readRelease(body.trim() ? JSON.parse(body) : null);
    if (!release || !release.version) return "none";
    if (!isServiceDownloadUrl(release.downloadUrl, deps.serviceDomain ?? build.serviceDomain)) return "none";
    if (!isNewerVersion(release.version, appVersion)) return "none";
    const download = await deps.confirm(downloadPrompt(release, appVersion, installFailed), {
      title: "Update available",
      kind: "info",
      okLabel: "Download",
      cancelLabel: "Later",
    });
    if (download) await deps.openExternalLink(release.downloadUrl);
    return "offered";
  } catch (error) {
    deps.log("Desktop update check failed", error);
    return "none";
  }
}

export async function runUpdateCheck(deps: UpdateCheckDeps): Promise<UpdateOutcome> {
  let appVersion: string;
  try {
    appVersion = (await deps.appVersion()).trim();
  } catch (error) {
    deps.log("Desktop version lookup failed", error);
    return "no-version";
  }
  if (!appVersion) return "no-version";
  const inPlace = await inPlaceUpdate(deps, appVersion);
  if (inPlace === "dismissed" || inPlace === "installed") return inPlace;
  return offerDownload(deps, appVersion, inPlace === "failed");
}

/** `checkForUpdates` of one page: the first call runs the check, later calls do nothing. */
export function createUpdateChecker(deps: () => UpdateCheckDeps): () => Promise<UpdateOutcome | null> {
  let started = false;
  return async () => {
    if (started) return null;
    started = true;
    return runUpdateCheck(deps());
  };
}
