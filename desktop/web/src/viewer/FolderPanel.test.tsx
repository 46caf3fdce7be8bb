// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { FolderPanel } from "./FolderPanel";
import type { ViewerFolder } from "./storagePaths";

const host = document.createElement("div");
document.body.append(host);
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

// A home with a/b/c: only "a" shows until the tree is revealed down to "c".
const folders: Record<string, string[]> = { "/home/ann": ["a", "z"], "/home/ann/a": ["b"], "/home/ann/a/b": ["c"], "/home/ann/a/b/c": [] };

let scrolled: string[];
let uninstall: () => void;
beforeEach(() => {
  scrolled = [];
  const shell = createFakeShell();
  shell.handle("list_local_places", () => [{ name: "ann", path: "/home/ann", kind: "home", hasSubfolders: true }]);
  shell.handle("list_local_child_dirs", (args) => {
    const path = (args as { path: string }).path;
    return (folders[path] ?? []).map((name) => ({ name, path: `${path}/${name}`, hasSubfolders: (folders[`${path}/${name}`] ?? []).length > 0 }));
  });
  uninstall = shell.install("main");
  vi.spyOn(HTMLElement.prototype, "scrollIntoView").mockImplementation(function (this: HTMLElement) {
    scrolled.push(this.dataset.folder ?? (this.classList.contains("viewer-session-row") ? "session" : "?"));
  });
});
afterEach(() => {
  render(null, host);
  uninstall();
  vi.restoreAllMocks();
});

function show(selected: ViewerFolder | null, tether = { folder: "", on: false }) {
  render(
    <FolderPanel session={null} tetherFolder={tether.folder} tethering={tether.on} selected={selected} watchRows={[]} onSelect={() => {}} onDrop={() => {}} />,
    host,
  );
}

describe("the folder panel's scrolling", () => {
  it("reveals a selected folder deep in the tree and scrolls to its row once it is there", async () => {
    show(null);
    await settle();
    expect(host.querySelector("[data-folder='local:/home/ann/a/b/c']")).toBeNull();
    show({ source: "local", path: "/home/ann/a/b/c" });
    for (let i = 0; i < 5; i++) await settle();
    expect(host.querySelector(".viewer-tree [data-folder='local:/home/ann/a/b/c']")).not.toBeNull();
    expect(scrolled).toEqual(["local:/home/ann/a/b/c"]);
  });

  it("at first show scrolls to the session row while tethering, else to the selected row", async () => {
    show({ source: "local", path: "/home/ann/z" }, { folder: "/home/ann/a/b", on: true });
    for (let i = 0; i < 5; i++) await settle();
    expect(scrolled).toContain("session");
    render(null, host);
    scrolled = [];
    show({ source: "local", path: "/home/ann/z" }, { folder: "/home/ann/a/b", on: false });
    for (let i = 0; i < 5; i++) await settle();
    expect(scrolled).not.toContain("session");
    expect(scrolled.at(-1)).toBe("local:/home/ann/z");
  });
});
