// What the status-bar panel reads and writes outside itself, as the desktop shell offers it:
// the shared settings file through the one settings module, the service's usage endpoints,
// and hiding its own window.
import { hideThisWindow } from "../desktopServices";
import { shellStore, type KeyValueStore } from "../../shell/keyValueStore";
import { createSettingsModule } from "../settingsStore";
import { fetchQuota, type UsageSession } from "../usageMeters";
import { loadCaptionUsage } from "../../caption/captionClient";
import type { PanelDeps } from "./panelStore";

// A half-written session record reads as signed out rather than as requests without a token.
export function readUsageSession(stored: unknown): UsageSession | null {
  if (typeof stored !== "object" || stored === null) return null;
  const s = stored as Record<string, unknown>;
  if (typeof s.accessToken !== "string" || typeof s.username !== "string" || typeof s.serverUrl !== "string") return null;
  return { accessToken: s.accessToken, username: s.username, serverUrl: s.serverUrl };
}

export function shellPanelDeps(store: KeyValueStore = shellStore()): PanelDeps {
  const settings = createSettingsModule(store);
  return {
    loadSession: async () => readUsageSession(await settings.loadSession()),
    loadSettings: () => settings.loadSettings(),
    saveSettings: (patch) => settings.saveSettings(patch),
    fetchQuota: (session) => fetchQuota(session),
    loadCaptionUsage: (session) => loadCaptionUsage(session),
    hideWindow: hideThisWindow,
  };
}
