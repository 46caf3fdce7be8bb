// The Viewer workspace as the main window mounts it: the sync watch folder kept fresh while it
// shows, the main window's open request, and the editor the user chose to remember.
import { useEffect, useMemo, useState } from "preact/hooks";
import type { AppSettings } from "../app/appSettings";
import type { ViewerRequest } from "../app/mainApp";
import type { Session } from "../app/session";
import { emit } from "../shell/ipc";
import { accountWatchFolder } from "../sync/folderRules";
import { loadSyncDestinations } from "../sync/syncDestinations";
import { storagePathFromLocal, storageRootPath, type ViewerPhoto } from "./storagePaths";
import { ViewerWorkspace, type ViewerRequestWithId } from "./ViewerWorkspace";

export const watchFolderEveryMs = 15_000;

function useSyncWatchFolder(session: Session | null, active: boolean): string {
  const [folder, setFolder] = useState(storageRootPath);
  useEffect(() => {
    if (!active || !session) return;
    let live = true;
    // A failure keeps the last answer.
    const ask = () => void loadSyncDestinations(session).then((reply) => live && setFolder(accountWatchFolder(reply)), () => undefined);
    ask();
    const timer = setInterval(ask, watchFolderEveryMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [active, session?.accessToken, session?.username]);
  return folder;
}

export interface ViewerScreenProps {
  settings: AppSettings;
  saveSettings: (patch: Partial<AppSettings>) => unknown;
  session: Session | null;
  visible: boolean;
  request: ViewerRequest | null;
  tetherShots?: readonly ViewerPhoto[];
}

export function ViewerScreen({ settings, saveSettings, session, visible, request, tetherShots = [] }: ViewerScreenProps) {
  const watchFolder = useSyncWatchFolder(session, visible);
  const opened = useMemo<ViewerRequestWithId | null>(() => {
    if (!request) return null;
    // A folder inside the Finder drive's local folder opens as the storage folder it mirrors.
    const path = request.source === "storage" ? (storagePathFromLocal(request.path) ?? request.path) : request.path;
    return { id: request.id, folder: { source: request.source, path } };
  }, [request?.id]);
  return (
    <ViewerWorkspace
      settings={settings}
      saveSettings={saveSettings}
      session={session}
      tetherShots={tetherShots}
      watchFolder={watchFolder}
      active={visible}
      request={opened}
      onRememberEditor={(path) => void emit("tether-remember-editor", { path }).catch(() => undefined)}
    />
  );
}
