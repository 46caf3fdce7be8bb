import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { forgetViewerCopy, localCopyOfStorageFile, resetViewerCopies, textHash, viewerCacheName } from "./viewerCopies";
import { CountsBusy, queueOnPath, Settles } from "./writeChains";

const storage = vi.hoisted(() => ({
  downloadTarget: vi.fn(),
  listStorageFolder: vi.fn(),
}));
vi.mock("../storage/storageFiles", () => storage);

const ann = { serverUrl: "https://files.example.test/", username: "ann", accessToken: "t-ann" };
const bob = { serverUrl: "https://files.example.test", username: "bob", accessToken: "t-bob" };

let shell: FakeShell;
let uninstall: () => void;
let files: Map<string, number>;
let downloads: { localPath: string; release: () => void; fail: (text: string) => void }[];

const ticket = (size?: number) => ({ mode: "direct", url: "https://files.example.test/api/v2/user/files?path=x", apiKey: "k", accessToken: null, serverUrl: "https://files.example.test", size });
const downloadsOf = (path: string) => downloads.filter((d) => d.localPath.endsWith(path));
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  resetViewerCopies();
  files = new Map();
  downloads = [];
  shell = createFakeShell();
  uninstall = shell.install();
  shell.handle("viewer_cache_dir", () => "/tmp/cache/");
  shell.handle("local_file_size", (args) => {
    const size = files.get((args as { path: string }).path);
    if (size === undefined) throw "Local file was not found";
    return size;
  });
  shell.handle("remove_local_file", (args) => void files.delete((args as { path: string }).path));
  shell.handle("download_remote_file", (args) => {
    const { localPath, expectedSize } = args as { localPath: string; expectedSize: number | null };
    return new Promise((resolve, reject) => {
      downloads.push({
        localPath,
        release: () => (files.set(localPath, expectedSize ?? 7), resolve(null)),
        fail: (text) => reject(text),
      });
    });
  });
  storage.downloadTarget.mockReset().mockResolvedValue(ticket(100));
  storage.listStorageFolder.mockReset().mockResolvedValue([]);
});

afterEach(() => uninstall());

describe("the viewer cache name", () => {
  it("hashes UTF-16 units by 33 as an unsigned 32-bit number", () => {
    expect(textHash("")).toBe(0);
    expect(textHash("ab")).toBe(97 * 33 + 98);
    // Long texts wrap around instead of losing precision.
    expect(textHash("x".repeat(40))).toBe(Array.from("x".repeat(40)).reduce((h, c) => Number((BigInt(h) * 33n + BigInt(c.charCodeAt(0))) % 2n ** 32n), 0));
  });

  it("joins the hash of server, user and path with the cleaned base name", () => {
    expect(viewerCacheName(ann, "/Storage/Trip/IMG 1 (ü).JPG")).toBe(`${textHash("files.example.test\nann\n/Storage/Trip/IMG 1 (ü).JPG").toString(16)}-IMG_1_.JPG`);
    expect(viewerCacheName(ann, "/Storage/€€")).toMatch(/^[0-9a-f]+-_$/);
  });

  it("differs between accounts for the same storage path", () => {
    expect(viewerCacheName(ann, "/Storage/a.jpg")).not.toBe(viewerCacheName(bob, "/Storage/a.jpg"));
    expect(viewerCacheName(ann, "/Storage/a.jpg")).toBe(viewerCacheName({ ...ann, serverUrl: "HTTPS://files.example.test" }, "/Storage/a.jpg"));
  });
});

describe("local copies of storage photos", () => {
  it("answers a local path unchanged", async () => {
    expect(await localCopyOfStorageFile(ann, "/Users/ann/a.jpg")).toBe("/Users/ann/a.jpg");
    expect(shell.calls).toEqual([]);
  });

  it("shares one download between two asks, and a third photo waits for a free slot", async () => {
    const first = localCopyOfStorageFile(ann, "/Storage/a.jpg");
    const again = localCopyOfStorageFile(ann, "/Storage/a.jpg");
    const second = localCopyOfStorageFile(ann, "/Storage/b.jpg");
    const third = localCopyOfStorageFile(ann, "/Storage/c.jpg");
    await vi.waitFor(() => expect(downloads.length).toBe(2));
    await settle();
    expect(downloadsOf("c.jpg")).toEqual([]);
    downloadsOf("a.jpg")[0]?.release();
    await vi.waitFor(() => expect(downloadsOf("c.jpg").length).toBe(1));
    downloadsOf("b.jpg")[0]?.release();
    downloadsOf("c.jpg")[0]?.release();
    const [a, a2] = await Promise.all([first, again, second, third]);
    expect(a).toBe(a2);
    expect(a).toBe(`/tmp/cache/${viewerCacheName(ann, "/Storage/a.jpg")}`);
    expect(downloadsOf("a.jpg").length).toBe(1);
  });

  it("keeps a copy of the storage size and downloads a changed one again into the same name", async () => {
    const target = `/tmp/cache/${viewerCacheName(ann, "/Storage/a.jpg")}`;
    files.set(target, 100);
    expect(await localCopyOfStorageFile(ann, "/Storage/a.jpg")).toBe(target);
    expect(downloads).toEqual([]);
    storage.downloadTarget.mockResolvedValue(ticket(250));
    const changed = localCopyOfStorageFile(ann, "/Storage/a.jpg");
    await vi.waitFor(() => expect(downloads.length).toBe(1));
    expect(downloads[0]?.localPath).toBe(target);
    downloads[0]?.release();
    expect(await changed).toBe(target);
  });

  it("takes the size from the folder listing when the ticket has none", async () => {
    storage.downloadTarget.mockResolvedValue(ticket(0));
    storage.listStorageFolder.mockResolvedValue([{ name: "a.jpg", path: "/Storage/T/a.jpg", size: 42 }]);
    const target = `/tmp/cache/${viewerCacheName(ann, "/Storage/T/a.jpg")}`;
    files.set(target, 42);
    expect(await localCopyOfStorageFile(ann, "/Storage/T/a.jpg", { forEdit: true })).toBe(target);
    expect(storage.listStorageFolder).toHaveBeenCalledWith(ann, "/Storage/T");
    expect(downloads).toEqual([]);
  });

  it("falls back to the cached copy outside editing, never while editing", async () => {
    const target = `/tmp/cache/${viewerCacheName(ann, "/Storage/a.jpg")}`;
    files.set(target, 5);
    storage.downloadTarget.mockRejectedValue(new Error("offline"));
    expect(await localCopyOfStorageFile(ann, "/Storage/a.jpg")).toBe(target);
    await expect(localCopyOfStorageFile(ann, "/Storage/a.jpg", { forEdit: true })).rejects.toThrow("offline");
    // Without a size to confirm, only a plain view adopts the copy.
    storage.downloadTarget.mockResolvedValue(ticket(0));
    expect(await localCopyOfStorageFile(ann, "/Storage/a.jpg")).toBe(target);
    const edit = localCopyOfStorageFile(ann, "/Storage/a.jpg", { forEdit: true });
    await vi.waitFor(() => expect(downloads.length).toBe(1));
    downloads[0]?.fail("Download failed (503)");
    await expect(edit).rejects.toBe("Download failed (503)");
  });

  it("makes an edit wait for a pending view fetch and start over", async () => {
    const view = localCopyOfStorageFile(ann, "/Storage/a.jpg");
    await vi.waitFor(() => expect(downloads.length).toBe(1));
    const edit = localCopyOfStorageFile(ann, "/Storage/a.jpg", { forEdit: true });
    storage.downloadTarget.mockResolvedValue(ticket(300));
    downloads[0]?.release();
    await view;
    await vi.waitFor(() => expect(downloads.length).toBe(2));
    downloads[1]?.release();
    expect(await edit).toBe(downloads[1]?.localPath);
  });

  it("adopts the copy at once while a write of the photo runs", async () => {
    const target = `/tmp/cache/${viewerCacheName(ann, "/Storage/a.jpg")}`;
    files.set(target, 3);
    let done = () => {};
    void queueOnPath("/Storage/a.jpg", () => new Promise<void>((resolve) => (done = resolve)), CountsBusy.WhileQueued, Settles.AsTask);
    expect(await localCopyOfStorageFile(ann, "/Storage/a.jpg", { forEdit: true })).toBe(target);
    expect(storage.downloadTarget).not.toHaveBeenCalled();
    done();
  });

  it("never adopts another account's copy of the same path", async () => {
    const annCopy = `/tmp/cache/${viewerCacheName(ann, "/Storage/a.jpg")}`;
    files.set(annCopy, 100);
    expect(await localCopyOfStorageFile(ann, "/Storage/a.jpg")).toBe(annCopy);
    const forBob = localCopyOfStorageFile(bob, "/Storage/a.jpg");
    await vi.waitFor(() => expect(downloads.length).toBe(1));
    downloads[0]?.release();
    expect(await forBob).not.toBe(annCopy);
    expect(downloads[0]?.localPath).toBe(`/tmp/cache/${viewerCacheName(bob, "/Storage/a.jpg")}`);
  });

  it("forgets a copy and removes it with both sidecar names", async () => {
    const target = `/tmp/cache/${viewerCacheName(ann, "/Storage/a.jpg")}`;
    files.set(target, 100);
    await localCopyOfStorageFile(ann, "/Storage/a.jpg");
    await forgetViewerCopy("/Storage/a.jpg");
    const removed = shell.calls.filter((c) => c.command === "remove_local_file").map((c) => (c.args as { path: string }).path);
    expect(removed).toEqual([target, target.replace(/\.jpg$/, ".xmp"), `${target}.xmp`]);
  });
});
