// The shell's page services that the panel, the header, the update check and the settings
// workspace use, each as one small function, so that screens stay free of protocol.
import { createUpdateChecker, type PendingUpdate, type UpdateCheckDeps } from "./updateCheck";
import { confirmDialog } from "./confirmDialog";
import { apiGet } from "./api";
import type { HeaderUsageServices } from "./HeaderUsage";
import { invoke, windowLabel } from "../shell/ipc";
import { openExternalLink } from "./externalLink";
import { fetchQuota } from "./usageMeters";
import { endCaptionTrial, loadCaptionUsage } from "../caption/captionClient";

export function hideThisWindow(): Promise<void> {
  const label = windowLabel();
  return invoke("window.hide", label ? { label } : {}).then(
    () => undefined,
    () => undefined,
  );
}

/** The interface's one confirmation. */
export { confirmDialog };

/** Inside the shell `open_external_url` (the back end checks the host); elsewhere a new tab. */
export { openExternalLink };

export interface ChooseFileOptions {
  title: string;
  filterName: string;
  extensions: string[];
}

/** One file chosen with the shell's picker, or null when the user cancelled. */
export async function chooseFile(options: ChooseFileOptions): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("dialog.open", {
    title: options.title,
    multiple: false,
    directory: false,
    filters: [{ name: options.filterName, extensions: options.extensions }],
  });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return typeof chosen === "string" && chosen ? chosen : null;
}

interface FoundUpdate {
  rid: number;
  version: string;
  currentVersion?: string;
  body?: string;
  notes?: string;
}

async function findUpdate(): Promise<PendingUpdate | null> {
  const found = await invoke<FoundUpdate | null>("updater.check", {});
  if (!found || typeof found.version !== "string") return null;
  const update: PendingUpdate = {
    version: found.version,
    downloadAndInstall: () => invoke("updater.download_and_install", { rid: found.rid }).then(() => undefined),
  };
  if (found.currentVersion) update.currentVersion = found.currentVersion;
  const notes = found.notes ?? found.body;
  if (notes) update.notes = notes;
  return update;
}

/** The update check's services as the desktop shell offers them. */
export function shellUpdateServices(getRelease: UpdateCheckDeps["getRelease"] = apiGet): UpdateCheckDeps {
  return {
    appVersion: () => invoke<string>("app.version"),
    findUpdate,
    confirm: confirmDialog,
    notificationPermitted: () => invoke<boolean>("notification.is_permission_granted"),
    notify: (title, body) => invoke("notification.notify", { options: { title, body } }).then(() => undefined),
    relaunch: () => invoke("relaunch_after_update").then(() => undefined),
    getRelease,
    openExternalLink,
    log: (message, error) => console.warn(message, error),
  };
}

/** The main window's once-per-page release check. */
export const checkForUpdates = createUpdateChecker(() => shellUpdateServices());

/** The header's usage loads and actions over the service. */
export const headerUsageServices: HeaderUsageServices = {
  fetchQuota: (session) => fetchQuota(session),
  loadCaptionUsage: (session) => loadCaptionUsage(session),
  startPaidPlan: (session) => endCaptionTrial(session),
  openLink: (url) => void openExternalLink(url),
};
