import type { KeyValueStore } from "../shell/keyValueStore";
import { pickRootScreen, type RootScreen } from "./rootScreen";
import { mountStatusBar } from "./statusBar/mountPanel";
import { mountShareFolder } from "../shares/mountShareFolder";
import { mountWatchSetup } from "../finder/mountWatchSetup";

// Screens that have landed render here; the others still name the screen their window asked for.
// `store` is the page's settings store, shared with the theme.
export function renderRoot(host: HTMLElement, store: KeyValueStore): void {
  const screen: RootScreen = pickRootScreen(window as unknown as Record<string, unknown>);
  host.dataset.screen = screen;
  if (screen === "status-bar") {
    mountStatusBar(host, store);
    return;
  }
  if (screen === "finder-watch") {
    mountWatchSetup(host, store);
    return;
  }
  if (screen === "finder-share") {
    mountShareFolder(host, store);
    return;
  }
  host.textContent = "Ferry Lane Desktop";
}
