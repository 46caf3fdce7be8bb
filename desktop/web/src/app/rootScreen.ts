// Each window's start script sets one global; the page renders the one root screen it names.
export type RootScreen =
  | "status-bar"
  | "tether-stage"
  | "tether-preview"
  | "finder-watch"
  | "finder-share"
  | "main";

const globalsInOrder: ReadonlyArray<readonly [string, RootScreen]> = [
  ["__statusBar", "status-bar"],
  ["__tetherStage", "tether-stage"],
  ["__tetherPreview", "tether-preview"],
  ["__finderWatchNotifications", "finder-watch"],
  ["__finderSharePath", "finder-share"],
];

export function pickRootScreen(globals: Readonly<Record<string, unknown>>): RootScreen {
  for (const [name, screen] of globalsInOrder) {
    const value = globals[name];
    if (value !== undefined && value !== null && value !== false) return screen;
  }
  return "main";
}
