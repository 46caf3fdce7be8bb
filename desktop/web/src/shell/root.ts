import { pickRootScreen, type RootScreen } from "./rootScreen";

// Until the screens land, the page names the screen its window asked for.
export function renderRoot(host: HTMLElement): void {
  const screen: RootScreen = pickRootScreen(window as unknown as Record<string, unknown>);
  host.dataset.screen = screen;
  host.textContent = "Ferry Lane Desktop";
}
