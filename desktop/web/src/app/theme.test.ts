// @vitest-environment happy-dom
import { afterEach, expect, it } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { createTheme, type ThemeHost } from "./theme";

let restore: (() => void) | null = null;
afterEach(() => restore?.());

function host(dark: boolean) {
  const listeners = new Set<() => void>();
  const h: ThemeHost & { dark: boolean; flip(): void } = {
    dark,
    root: document.createElement("html"),
    prefersDark: () => h.dark,
    onSystemChange(handler) {
      listeners.add(handler);
      return () => listeners.delete(handler);
    },
    flip() {
      h.dark = !h.dark;
      for (const l of [...listeners]) l();
    },
  };
  return h;
}

it("marks the page and asks the shell for the theme and background", async () => {
  const shell = createFakeShell();
  shell.handle("app.set_theme", () => null);
  shell.handle("window.set_background_color", () => {
    throw "window not found";
  });
  restore = shell.install();
  const h = host(false);
  createTheme(h).apply("dark", "sheet");
  await Promise.resolve();
  expect([h.root.dataset.theme, h.root.dataset.chrome, h.root.style.colorScheme]).toEqual(["dark", "sheet", "dark"]);
  expect(shell.calls.map((c) => [c.command, c.args])).toEqual([
    ["app.set_theme", { theme: "dark" }],
    ["window.set_background_color", { color: [0x14, 0x14, 0x14, 255] }],
  ]);
});

it("follows the system scheme only while the appearance is system", () => {
  const h = host(false);
  const theme = createTheme(h);
  theme.apply("system", "sheet");
  expect(h.root.dataset.theme).toBe("light");
  h.flip();
  expect(h.root.dataset.theme).toBe("dark");
  theme.apply("light", "sheet");
  h.flip();
  expect(h.root.dataset.theme).toBe("light");
});
