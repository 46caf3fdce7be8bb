// What the status-bar panel reads and writes outside itself, as the desktop shell offers it:
// the shared settings file (session and application settings), the service's usage
// endpoints through the shell's fetch, and hiding its own window.
import { hideThisWindow, shellGet } from "../desktopServices";
import { invoke } from "../ipc";
import { fetchQuota, loadCaptionUsage, type UsageSession } from "../usageMeters";
import type { PanelDeps, PanelSettings } from "./panelStore";

const settingsFile = "settings.json";

function settingsStore() {
  let rid: Promise<number> | null = null;
  const handle = () => (rid ??= invoke<number>("store.load", { path: settingsFile, options: null }));
  return {
    async get(key: string): Promise<unknown> {
      const [value, exists] = await invoke<[unknown, boolean]>("store.get", { rid: await handle(), key });
      return exists ? value : undefined;
    },
    async set(key: string, value: unknown): Promise<void> {
      const id = await handle();
      await invoke("store.set", { rid: id, key, value });
      await invoke("store.save", { rid: id });
    },
  };
}

const text = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);

export function readPanelSettings(stored: unknown): PanelSettings {
  const s = (typeof stored === "object" && stored !== null ? stored : {}) as Record<string, unknown>;
  return {
    watching: s.watching === true,
    uploading: s.uploading === true,
    watchFolder: text(s.watchFolder, "/Storage"),
    uploadLocalFolder: text(s.uploadLocalFolder, ""),
  };
}

export function readUsageSession(stored: unknown): UsageSession | null {
  if (typeof stored !== "object" || stored === null) return null;
  const s = stored as Record<string, unknown>;
  if (typeof s.accessToken !== "string" || typeof s.username !== "string" || typeof s.serverUrl !== "string") return null;
  return { accessToken: s.accessToken, username: s.username, serverUrl: s.serverUrl };
}

export function shellPanelDeps(): PanelDeps {
  const store = settingsStore();
  return {
    loadSession: async () => readUsageSession(await store.get("session")),
    loadSettings: async () => readPanelSettings(await store.get("appSettings")),
    async saveSettings(patch) {
      const current = await store.get("appSettings");
      const record = typeof current === "object" && current !== null ? current : {};
      await store.set("appSettings", { ...record, ...patch });
    },
    fetchQuota: (session) => fetchQuota(session, shellGet),
    loadCaptionUsage: (session) => loadCaptionUsage(session, shellGet),
    hideWindow: hideThisWindow,
  };
}
