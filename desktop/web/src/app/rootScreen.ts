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

// A flag counts only when exactly true, so a stray "false" text or 1 opens no extra screen. The
// share window needs a folder to share: a blank path shows the main application instead.
const isSet = (name: string, value: unknown): boolean =>
  name === "__finderSharePath" ? typeof value === "string" && value.trim() !== "" : value === true;

export function pickRootScreen(globals: Readonly<Record<string, unknown>>): RootScreen {
  for (const [name, screen] of globalsInOrder) {
    if (isSet(name, globals[name])) return screen;
  }
  return "main";
}
