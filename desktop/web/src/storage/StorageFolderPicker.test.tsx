// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { StorageEntry } from "./storageNames";
import { StorageFolderPicker, type StorageFolderPickerProps } from "./StorageFolderPicker";
import { testSession } from "./testing/fakeService";

const folder = (name: string): StorageEntry => ({ name, path: "", size: -1 });
const file = (name: string): StorageEntry => ({ name, path: "", size: 10 });

// A listing whose answers, read when asked, the test releases one by one, per path, in any order.
function slowListing(tree: Record<string, StorageEntry[]>) {
  const pending: { path: string; answer: () => void }[] = [];
  const list = vi.fn((_session: unknown, path: string) => {
    const entries = structuredClone(tree[path] ?? []);
    return new Promise<StorageEntry[]>((resolve) => pending.push({ path, answer: () => resolve(entries) }));
  });
  const answer = async (path: string, which: "first" | "last" = "first") => {
    const matching = pending.filter((p) => p.path === path);
    const chosen = which === "first" ? matching[0] : matching.at(-1);
    if (!chosen) throw new Error(`no load of ${path} is waiting`);
    pending.splice(pending.indexOf(chosen), 1);
    await act(async () => chosen.answer());
  };
  const answerAll = async () => {
    while (pending.length) await answer(pending[0]!.path);
  };
  return { tree, list, answer, answerAll, pending };
}

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
});

const names = () => [...host.querySelectorAll(".folder-name")].map((b) => b.textContent);
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text)!;
const toggleOf = (name: string) => button(name).previousElementSibling as HTMLButtonElement;
const errorText = () => host.querySelector("[role=alert]")?.textContent ?? "";

async function mount(listing: ReturnType<typeof slowListing>, props: Partial<StorageFolderPickerProps> = {}) {
  const onChange = vi.fn();
  const createFolder = vi.fn(async (_s: unknown, path: string) => {
    const at = path.lastIndexOf("/");
    listing.tree[path.slice(0, at)] = [...(listing.tree[path.slice(0, at)] ?? []), folder(path.slice(at + 1))];
  });
  const all = { session: testSession(), value: "/Storage", onChange, listFolder: listing.list, createFolder, ...props };
  await act(() => render(<StorageFolderPicker {...all} />, host));
  return { onChange, createFolder, rerender: (more: Partial<StorageFolderPickerProps>) => act(() => render(<StorageFolderPicker {...all} {...more} />, host)) };
}

describe("StorageFolderPicker", () => {
  it("shows the folders of Storage in name order, without files or hidden names", async () => {
    const listing = slowListing({ "/Storage": [folder("b"), file("x.jpg"), folder("Sent"), folder("a")], "/Storage/a": [] });
    await mount(listing, { hiddenNames: ["Sent"] });
    await listing.answer("/Storage");
    expect(names()).toEqual(["Storage", "a", "b"]);
    await act(() => toggleOf("a").click());
    await listing.answer("/Storage/a");
    expect(host.textContent).toContain("No subfolders");
    expect(toggleOf("a").disabled).toBe(true);
    expect(host.querySelector<HTMLElement>("li li .folder-row")?.style.paddingLeft).toBe("16px");
  });

  it("applies only the newest answer for a path", async () => {
    const listing = slowListing({ "/Storage": [folder("old")] });
    const { rerender } = await mount(listing);
    listing.tree["/Storage"] = [folder("new")];
    await rerender({ reloadKey: 1 });
    await listing.answer("/Storage", "last");
    expect(names()).toEqual(["Storage", "new"]);
    await listing.answer("/Storage");
    expect(names()).toEqual(["Storage", "new"]);
  });

  it("selects /Storage and says so when the value lies outside it", async () => {
    const listing = slowListing({});
    const { onChange } = await mount(listing, { value: "/Elsewhere" });
    expect(host.querySelector(".picker-selected")?.textContent).toBe("Selected: /Storage");
    expect(onChange).toHaveBeenCalledWith("/Storage");
  });

  it("refuses blocked and hidden folders and tells the owner of others", async () => {
    const listing = slowListing({ "/Storage": [folder("Sent"), folder("Shoot")] });
    const { onChange } = await mount(listing, { blockedPaths: ["/Storage/Shoot/"] });
    await listing.answer("/Storage");
    await act(() => button("Shoot").click());
    expect(errorText()).toBe("This folder cannot be selected.");
    await act(() => button("Sent").click());
    expect(onChange).toHaveBeenLastCalledWith("/Storage/Sent");
  });

  it("creates a folder under the selection and selects it", async () => {
    const listing = slowListing({ "/Storage": [folder("Shoot")], "/Storage/Shoot": [] });
    const { onChange, createFolder } = await mount(listing, { hiddenNames: ["Sent"] });
    await listing.answer("/Storage");
    await act(() => button("Shoot").click());
    const input = host.querySelector<HTMLInputElement>("input[placeholder='Folder name']")!;
    expect(button("Create").disabled).toBe(true);
    const type = (text: string) =>
      act(() => {
        input.value = text;
        input.dispatchEvent(new Event("input"));
      });
    await type(" Sent ");
    await act(() => button("Create").click());
    expect(errorText()).toBe("“Sent” is reserved and cannot be created here.");
    expect(createFolder).not.toHaveBeenCalled();
    await type("Day 1");
    await act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" })));
    // Shoot was never loaded, so the root is loaded again.
    await listing.answerAll();
    expect(createFolder).toHaveBeenCalledWith(expect.anything(), "/Storage/Shoot/Day 1");
    expect(onChange).toHaveBeenLastCalledWith("/Storage/Shoot/Day 1");
    expect(input.value).toBe("");
    await listing.answerAll();
    expect(names()).toEqual(["Storage", "Shoot", "Day 1"]);
  });

  it("shows a failed load or create and loads expanded folders again when it is shown again", async () => {
    const listing = slowListing({ "/Storage": [folder("A")], "/Storage/A": [folder("deep")] });
    const { rerender, createFolder } = await mount(listing);
    await listing.answer("/Storage");
    await act(() => toggleOf("A").click());
    await listing.answer("/Storage/A");
    await rerender({ active: false });
    listing.tree["/Storage/A"] = [folder("deep"), folder("more")];
    await rerender({ active: true });
    expect(listing.pending.map((p) => p.path)).toEqual(["/Storage", "/Storage/A"]);
    await listing.answerAll();
    expect(names()).toEqual(["Storage", "A", "deep", "more"]);
    createFolder.mockRejectedValueOnce(new Error("Permission denied"));
    const input = host.querySelector<HTMLInputElement>("input")!;
    await act(() => {
      input.value = "x";
      input.dispatchEvent(new Event("input"));
    });
    await act(async () => button("Create").click());
    await act(async () => {});
    expect(errorText()).toBe("Permission denied");
  });
});
