// The Share Folder window's page: its session keeper and store, the path from the window's
// global and the back end's hand-overs, and closing the window.
import { render } from "preact";
import { apiBase, websiteUrl } from "../generated/settings";
import { createSessionKeeper } from "../app/session";
import { createSettingsModule } from "../app/settingsStore";
import { invoke, listen, windowLabel } from "../shell/ipc";
import type { KeyValueStore } from "../shell/keyValueStore";
import { bindStorageServices } from "../storage/storageServices";
import { ShareFolderScreen, type ShareFolderDeps } from "./ShareFolderScreen";

export const sharePathGlobal = "__finderSharePath";

export function readSharePath(): string {
  const value = (window as unknown as Record<string, unknown>)[sharePathGlobal];
  return typeof value === "string" ? value : "";
}

export function mountShareFolder(host: HTMLElement, store: KeyValueStore): () => void {
  const settings = createSettingsModule(store);
  const keeper = createSessionKeeper({ apiBase, websiteUrl, saveSession: settings.saveSession });
  bindStorageServices({ keeper, store });
  const deps: ShareFolderDeps = {
    loadSession: () => settings.loadSession(),
    readPath: readSharePath,
    onPathRequest(handler) {
      const stop = listen<{ path?: unknown }>("finder-share-request", (event) => {
        if (typeof event.payload?.path === "string") handler(event.payload.path);
      }).catch(() => null);
      return () => void stop.then((unlisten) => unlisten?.()).catch(() => undefined);
    },
    closeWindow() {
      const label = windowLabel();
      void invoke("window.close", label ? { label } : {}).catch(() => window.close());
    },
  };
  render(<ShareFolderScreen deps={deps} />, host);
  return () => render(null, host);
}
