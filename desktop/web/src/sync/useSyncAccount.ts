// The sync workspace's account data: destinations, pause, status and watch folder, loaded on
// activation and then every 1.5 s while a job runs (4 s otherwise), only while shown. Local
// sync settings are kept in step with what the service reports.
import { failureText } from "../app/failureText";
import { useEffect, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { storageRoot } from "../app/appSettings";
import { accountWatchFolder } from "./folderRules";
import { loadSyncStatus, type SyncStatus } from "./syncControl";
import { loadSyncDestinations, type SyncDestination } from "./syncDestinations";
import { localSyncStep, type LocalSyncSettings } from "./workspaceRules";

export const runningRefreshMs = 1_500;
export const idleRefreshMs = 4_000;

export interface SyncAccount {
  destinations: SyncDestination[];
  paused: boolean;
  status: SyncStatus | null;
  planNote: string;
  multipleSources: boolean;
  savedFolder: string;
  selectedFolder: string;
  loading: boolean;
  error: string;
}

export interface SyncAccountOptions {
  session: Session;
  enabled: boolean;
  local: LocalSyncSettings;
  saveSettings(patch: Partial<LocalSyncSettings>): Promise<unknown>;
}

export function useSyncAccount({ session, enabled, local, saveSettings }: SyncAccountOptions) {
  const [account, setAccount] = useState<SyncAccount>({
    destinations: [],
    paused: false,
    status: null,
    planNote: "",
    multipleSources: false,
    savedFolder: storageRoot,
    selectedFolder: storageRoot,
    loading: true,
    error: "",
  });
  const unsaved = useRef(false);
  const latest = useRef({ local, saveSettings, session });
  latest.current = { local, saveSettings, session };

  async function load(): Promise<void> {
    const { session: current } = latest.current;
    try {
      const [reply, status] = await Promise.all([loadSyncDestinations(current), loadSyncStatus(current)]);
      const watch = accountWatchFolder(reply);
      const step = localSyncStep(reply, latest.current.local);
      if (step) void latest.current.saveSettings(step).catch(() => undefined);
      setAccount((a) => ({
        ...a,
        destinations: reply.destinations,
        paused: reply.sync_paused === true,
        planNote: typeof reply.plan_limit_note === "string" ? reply.plan_limit_note : "",
        multipleSources: reply.multiple_sync_sources === true,
        savedFolder: watch,
        selectedFolder: unsaved.current ? a.selectedFolder : watch,
        status,
        error: "",
        loading: false,
      }));
    } catch (failure) {
      setAccount((a) => ({ ...a, error: failureText(failure, "Failed to load sync data"), loading: false }));
    }
  }

  const running = account.status?.state === "running";
  useEffect(() => {
    if (enabled) void load();
  }, [enabled, session.accessToken]);
  useEffect(() => {
    if (!enabled) return;
    const timer = setInterval(() => void load(), running ? runningRefreshMs : idleRefreshMs);
    return () => clearInterval(timer);
  }, [enabled, running, session.accessToken]);

  return {
    account,
    reload: load,
    setPaused: (paused: boolean) => setAccount((a) => ({ ...a, paused })),
    setError: (error: string) => setAccount((a) => ({ ...a, error })),
    /** A folder picked in the source card: an unsaved change while it differs from the saved one. */
    pick(folder: string) {
      setAccount((a) => {
        unsaved.current = folder !== a.savedFolder;
        return { ...a, selectedFolder: folder };
      });
    },
    /** A folder the service confirmed as the source. */
    confirm(folder: string) {
      unsaved.current = false;
      setAccount((a) => ({ ...a, savedFolder: folder, selectedFolder: folder }));
    },
  };
}
