// The watch folders' part of the activity monitor as the main window's state holds it, with
// the account's sync watch folder looked up for the signed-in session.
import { useEffect, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { storageRoot } from "../app/appSettings";
import { accountWatchFolder } from "../sync/folderRules";
import { loadSyncDestinations } from "../sync/syncDestinations";
import type { ActivityMonitorProps } from "./ActivityMonitor";
import type { WatchActivity } from "./watchActivity";

export type WatchActivityView = Pick<ActivityMonitorProps, "syncWatchFolder" | "remoteCount" | "localCount" | "lastDownload" | "lastUpload">;

export type LoadSyncWatchFolder = (session: Session) => Promise<string>;

const loadAccountWatchFolder: LoadSyncWatchFolder = async (session) => accountWatchFolder(await loadSyncDestinations(session));

/** "/Storage" until the account answers; asked again whenever the view is shown. A failure keeps the last answer. */
export function useSyncWatchFolder(session: Session | null, active: boolean, load: LoadSyncWatchFolder = loadAccountWatchFolder): string {
  const [folder, setFolder] = useState(storageRoot);
  const account = session ? `${session.serverUrl} ${session.username}` : null;
  useEffect(() => {
    if (!session || !active) return;
    let current = true;
    load(session).then(
      (found) => current && setFolder(found),
      () => undefined,
    );
    return () => void (current = false);
  }, [account, active]);
  return folder;
}

export function useWatchActivityView(watch: WatchActivity, session: Session | null, active: boolean, load?: LoadSyncWatchFolder): WatchActivityView {
  return {
    syncWatchFolder: useSyncWatchFolder(session, active, load),
    remoteCount: watch.remoteCount.value,
    localCount: watch.localCount.value,
    lastDownload: watch.lastDownload.value,
    lastUpload: watch.lastUpload.value,
  };
}
