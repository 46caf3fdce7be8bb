// Applies the appearance and chrome to the page and asks the shell to match: window
// background and application theme. The shell's answers are not awaited by callers.
import type { Appearance, AppSettings, Chrome } from "./appSettings";
import { invoke, isDesktop } from "../shell/ipc";

export const lightBackground = "#fbfbfb";
export const darkBackground = "#141414";

// "#rrggbb" as the shell's [red, green, blue, alpha].
export function rgba(hex: string): number[] {
  const n = Number.parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255, 255];
}

export interface ThemeHost {
  root: HTMLElement;
  prefersDark(): boolean;
  // Calls back on a change of the system colour scheme; returns the stop function.
  onSystemChange(handler: () => void): () => void;
}

export function browserThemeHost(): ThemeHost {
  const query = typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: dark)") : null;
  return {
    root: document.documentElement,
    prefersDark: () => query?.matches ?? false,
    onSystemChange(handler) {
      query?.addEventListener("change", handler);
      return () => query?.removeEventListener("change", handler);
    },
  };
}

export function createTheme(host: ThemeHost) {
  let stopSystem: (() => void) | null = null;

  function apply(appearance: Appearance, chrome: Chrome): void {
    const dark = appearance === "dark" || (appearance === "system" && host.prefersDark());
    const theme = dark ? "dark" : "light";
    host.root.setAttribute("data-theme", theme);
    host.root.setAttribute("data-chrome", chrome);
    host.root.style.colorScheme = theme;
    if (isDesktop()) {
      invoke("app.set_theme", { theme: appearance === "system" ? null : theme }).catch(() => {});
      invoke("window.set_background_color", { color: rgba(dark ? darkBackground : lightBackground) }).catch(() => {});
    }
    stopSystem?.();
    stopSystem = appearance === "system" ? host.onSystemChange(() => apply(appearance, chrome)) : null;
  }

  return {
    apply,
    applySettings: (record: Pick<AppSettings, "appearance" | "chrome">) => apply(record.appearance, record.chrome),
  };
}
export type Theme = ReturnType<typeof createTheme>;
