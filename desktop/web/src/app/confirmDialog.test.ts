// @vitest-environment happy-dom
import { afterEach, expect, it, vi } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { confirmDialog } from "./confirmDialog";

let uninstall = () => {};
afterEach(() => {
  uninstall();
  vi.restoreAllMocks();
});

it("asks Yes or No in a warning titled for the app unless told otherwise", async () => {
  const shell = createFakeShell();
  uninstall = shell.install();
  shell.handle("dialog.message", () => "Yes");
  expect(await confirmDialog("Delete it?")).toBe(true);
  expect(shell.calls[0]?.args).toEqual({ message: "Delete it?", title: "Ferry Lane Desktop", kind: "warning", buttons: { ok: "Yes", cancel: "No" } });
  shell.handle("dialog.message", () => "No");
  expect(await confirmDialog("Delete it?", "Delete XMP template")).toBe(false);
  expect((shell.calls[1]?.args as { title: string }).title).toBe("Delete XMP template");
  shell.handle("dialog.message", () => "Upgrade");
  expect(await confirmDialog("Over quota", { title: "Storage", okLabel: "Upgrade", cancelLabel: "Close" })).toBe(true);
});

it("falls back to the page's box, and to No when that fails too", async () => {
  const shell = createFakeShell();
  uninstall = shell.install();
  shell.handle("dialog.message", () => Promise.reject("no dialogs"));
  window.confirm = vi.fn<(message?: string) => boolean>().mockReturnValueOnce(true).mockImplementationOnce(() => {
    throw new Error("blocked");
  });
  expect(await confirmDialog("Sure?")).toBe(true);
  expect(await confirmDialog("Sure?")).toBe(false);
});
