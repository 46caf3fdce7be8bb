// The Review tab's state: sending photos one request at a time with its status texts, drops
// without folders, the picker's failure, and the open item and selections after list changes.
import { signal } from "@preact/signals";
import { describe, expect, it } from "vitest";
import type { PendingCaption } from "../captionClient";
import { createReviewTab } from "./reviewTabState";

const session = { accessToken: "t", username: "u", serverUrl: "https://s" };

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (error: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function tab(overrides: Partial<Parameters<typeof createReviewTab>[0]> = {}) {
  const pending = signal<PendingCaption[]>([]);
  const reviewed = signal<PendingCaption[]>([]);
  const sent: string[][] = [];
  let refreshes = 0;
  const state = createReviewTab({
    session: () => session,
    pending,
    reviewed,
    config: signal({ fieldTemplates: [{ fieldKey: "caption", template: "[PEOPLE,] at the harbour" }] }),
    refresh: async () => void refreshes++,
    sendDropped: async (_, paths) => (sent.push([...paths]), `Sent ${paths.length} local photos for caption.`),
    chooseFiles: async () => ["/photos/a.jpg"],
    isFolder: async (path) => path.endsWith("/"),
    ...overrides,
  });
  return { state, pending, reviewed, sent, refreshes: () => refreshes };
}

describe("sending photos", () => {
  it("shows the scanning status, then the result, refreshes, and ignores a second send meanwhile", async () => {
    const answer = deferred<string>();
    const calls: string[][] = [];
    const t = tab({ sendDropped: (_, paths) => (calls.push([...paths]), answer.promise) });
    const first = t.state.sendPhotos(["/photos/a.jpg"]);
    await t.state.sendPhotos(["/photos/b.jpg"]);
    expect(t.state.sendStatus.value).toEqual({ text: "Scanning photos…", running: true, failed: false });
    answer.resolve("Sent 1 local photo for caption.");
    await first;
    expect(calls).toEqual([["/photos/a.jpg"]]);
    expect(t.state.sendStatus.value).toEqual({ text: "Sent 1 local photo for caption.", running: false, failed: false });
    expect(t.refreshes()).toBe(1);
  });

  it.each([
    ["its message", new Error("Storage is full"), "Storage is full"],
    ["the fallback", new Error(""), "Could not scan those photos."],
  ])("turns a failure into an error with %s, and lets the next send run", async (_, error, text) => {
    let calls = 0;
    const t = tab({ sendDropped: async () => (calls++, Promise.reject(error)) });
    await t.state.sendPhotos(["/photos/a.jpg"]);
    expect(t.state.sendStatus.value).toEqual({ text, running: false, failed: true });
    await t.state.sendPhotos(["/photos/b.jpg"]);
    expect(calls).toBe(2);
  });

  it("sends the dropped paths that are not folders, and nothing for folders alone", async () => {
    const t = tab();
    await t.state.dropPaths(["/photos/", "/photos/a.jpg", "/more/"]);
    await t.state.dropPaths(["/photos/"]);
    expect(t.sent).toEqual([["/photos/a.jpg"]]);
  });

  it("names a picker that cannot open, and sends what it chose otherwise", async () => {
    const broken = tab({ chooseFiles: async () => Promise.reject(new Error("no dialog")) });
    await broken.state.addPhotos();
    expect(broken.state.sendStatus.value).toEqual({ text: "Could not open the photo picker.", running: false, failed: true });
    const working = tab();
    await working.state.addPhotos();
    expect(working.sent).toEqual([["/photos/a.jpg"]]);
  });
});

describe("the open item and the selections", () => {
  const item = (id: string, caption = ""): PendingCaption => ({ id, filePath: `/Storage/in/${id}.jpg`, status: "pending", suggestedFieldValues: caption ? { caption } : {} });

  it("starts an item from its own values, keeps edited values while it stays, and closes when it is gone", () => {
    const t = tab();
    t.pending.value = [item("a", "Ada at the harbour"), item("b")];
    t.state.openItem("pending", "b");
    expect(t.state.fieldValues.value).toEqual({ caption: "[PEOPLE,] at the harbour" });
    t.state.openItem("pending", "a");
    expect(t.state.fieldValues.value).toEqual({ caption: "Ada at the harbour" });
    t.state.editFieldValues({ caption: "Ada, edited" });
    t.pending.value = [item("a", "Ada renamed by the service"), item("b")];
    t.state.reconcile();
    t.state.openItem("pending", "a");
    expect(t.state.fieldValues.value).toEqual({ caption: "Ada, edited" });
    t.pending.value = [item("b")];
    t.state.reconcile();
    expect([t.state.dialogOpen.value, t.state.selectedItem.value]).toEqual([false, null]);
  });

  it("follows the service's new values while nothing was edited, and opens reviewed items without values", () => {
    const t = tab();
    t.pending.value = [item("a", "First")];
    t.reviewed.value = [{ ...item("r", "Old"), status: "approved" }];
    t.state.openItem("pending", "a");
    t.pending.value = [item("a", "Second")];
    t.state.reconcile();
    expect(t.state.fieldValues.value).toEqual({ caption: "Second" });
    t.state.openItem("reviewed", "r");
    expect(t.state.fieldValues.value).toEqual({});
  });

  it("prunes both selections whenever the lists change", () => {
    const t = tab();
    t.pending.value = [item("a"), item("b")];
    t.reviewed.value = [item("r1"), item("r2")];
    t.state.selectedPending.value = new Set(["a", "b"]);
    t.state.selectedReviewed.value = new Set(["r2"]);
    t.pending.value = [item("b")];
    t.reviewed.value = [item("r1")];
    expect([...t.state.selectedPending.value]).toEqual(["b"]);
    expect([...t.state.selectedReviewed.value]).toEqual([]);
  });
});
