// The watch setup window's page: the settings store, the window's globals and their change
// event, the drive's watch command, and closing the window.
import { render } from "preact";
import { createSettingsModule } from "../app/settingsStore";
import { emit, invoke, windowLabel } from "../shell/ipc";
import type { KeyValueStore } from "../shell/keyValueStore";
import { folderEvent, readWatchGlobals } from "./watchSetup";
import { WatchSetupScreen, type WatchSetupScreenDeps } from "./WatchSetupScreen";

export function mountWatchSetup(host: HTMLElement, store: KeyValueStore): () => void {
  const settings = createSettingsModule(store);
  const deps: WatchSetupScreenDeps = {
    loadSettings: () => settings.loadSettings(),
    saveSettings: (patch) => settings.saveSettings(patch),
    setWatch: (request) => invoke("set_finder_watch_duration", { ...request }),
    settingsChanged: () => emit("app-settings-changed"),
    readRequest: () => readWatchGlobals(window as unknown as Record<string, unknown>),
    onFolderChange(handler) {
      window.addEventListener(folderEvent, handler);
      return () => window.removeEventListener(folderEvent, handler);
    },
    closeWindow() {
      const label = windowLabel();
      void invoke("window.close", label ? { label } : {}).catch(() => window.close());
    },
  };
  render(<WatchSetupScreen deps={deps} />, host);
  return () => render(null, host);
}
