// The page's caption image cache over a fake shell disk and a counting service: what is read,
// downloaded, written and pruned, and how many fetches run at once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import type { ApiResponse } from "../app/api";
import { configureCaptionClient } from "./captionRequests";
import * as cache from "./captionCache";

const JPEG = [0xff, 0xd8, 0xff, 0xe0, 1, 2];
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const WEBP = [...new TextEncoder().encode("RIFF"), 0, 0, 0, 0, ...new TextEncoder().encode("WEBP")];
const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));
const session = { accessToken: "t", username: "u", serverUrl: "https://s" };
const usage = { appBytes: 1, cacheBytes: 1, thumbsBytes: 1, previewsBytes: 0, otherCacheBytes: 0, cacheFiles: 1 };

let disk: Map<string, string>;
let served: { path: string; release: () => void }[];
let answers: Map<string, number[]>;
let shell: ReturnType<typeof createFakeShell>;
let uninstall: () => void;
let autoRelease: boolean;

function response(bytes: number[], status = 200): ApiResponse & { arrayBuffer(): Promise<ArrayBuffer> } {
  return { status, ok: status < 300, statusText: "", text: async () => "", arrayBuffer: async () => new Uint8Array(bytes).buffer };
}

beforeEach(() => {
  disk = new Map();
  served = [];
  answers = new Map();
  autoRelease = true;
  shell = createFakeShell();
  shell.handle("caption_cache_root", () => "/home/c/caption-cache");
  shell.handle("ensure_directory", () => null);
  shell.handle("write_downloaded_file", (args) => void disk.set((args as { path: string }).path, (args as { dataBase64: string }).dataBase64));
  shell.handle("read_local_file_base64", (args) => {
    const found = disk.get((args as { path: string }).path);
    if (found === undefined) throw "Could not read file: No such file or directory (os error 2)";
    return found;
  });
  shell.handle("store.load", () => 1);
  shell.handle("store.get", () => [{ captionCacheLimitMb: 3 }, true]);
  shell.handle("prune_caption_cache", () => usage);
  uninstall = shell.install("main");
  configureCaptionClient({
    apiBase: "https://app.test",
    workerBase: "https://worker.test",
    transport: {
      fetch: (url: string) =>
        new Promise((resolve) => {
          const path = new URL(url).pathname;
          const release = () => resolve(response(answers.get(path) ?? JPEG, answers.has(path) || path.includes("jpeg") ? 200 : 404));
          served.push({ path, release });
          if (autoRelease) release();
        }),
      send: async () => ({ status: 500 }),
    },
  });
  cache.forgetCaptionImages();
});

afterEach(() => {
  configureCaptionClient(null);
  uninstall();
});

const commands = (name: string) => shell.calls.filter((c) => c.command === name);

describe("fetchCaptionImage", () => {
  it("downloads once, writes the file, prunes to the setting's limit, then answers from memory", async () => {
    const url = await cache.fetchCaptionImage(session, "/api/caption/thumbnail/jpeg1", "face-1");
    expect(await cache.fetchCaptionImage(session, "/api/caption/thumbnail/jpeg1", "face-1")).toBe(url);
    expect(served.map((s) => s.path)).toEqual(["/api/caption/thumbnail/jpeg1"]);
    expect(disk.get("/home/c/caption-cache/thumbs/face-1.jpg")).toBe(b64(JPEG));
    expect(commands("ensure_directory")[0]?.args).toEqual({ path: "/home/c/caption-cache/thumbs" });
    await vi.waitFor(() => expect(commands("prune_caption_cache").map((c) => c.args)).toEqual([{ maxBytes: 3 * 1048576 }]));
  });

  it("reads a cached file by its bytes, whatever its name says, and never downloads it", async () => {
    disk.set("/home/c/caption-cache/previews/p.jpg", b64(PNG));
    const made = vi.spyOn(URL, "createObjectURL");
    await cache.fetchCaptionImage(session, "/api/caption/preview/x", "p", "previews");
    expect((made.mock.calls[0]?.[0] as Blob).type).toBe("image/png");
    expect(served).toEqual([]);
    made.mockRestore();
  });

  it("downloads again over a cached file that is not an image, and refuses a download that is not one", async () => {
    disk.set("/home/c/caption-cache/thumbs/bad.jpg", b64([1, 2, 3, 4]));
    answers.set("/api/caption/thumbnail/bad", [0x3c, 0x68]);
    await expect(cache.fetchCaptionImage(session, "/api/caption/thumbnail/bad", "bad")).rejects.toThrow("Caption image was not a supported image");
    await expect(cache.fetchCaptionImage(session, "/api/caption/thumbnail/missing", "missing")).rejects.toThrow("Image fetch failed (404)");
    expect(served).toHaveLength(2);
  });

  it("does not fail when the disk write fails", async () => {
    shell.handle("write_downloaded_file", () => {
      throw "Could not write file: No space left on device (os error 28)";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await expect(cache.fetchCaptionImage(session, "/api/caption/thumbnail/jpeg2", "k2")).resolves.toMatch(/^blob:/);
    expect(warn.mock.calls.some((call) => call[0] === "[caption-cache] disk write failed")).toBe(true);
    warn.mockRestore();
  });

  it("runs at most six at once and serves the waiting in arrival order", async () => {
    autoRelease = false;
    const keys = Array.from({ length: 9 }, (_, i) => `k${i}`);
    const all = Promise.all(keys.map((key) => cache.fetchCaptionImage(session, `/api/caption/thumbnail/jpeg-${key}`, key)));
    await vi.waitFor(() => expect(served).toHaveLength(6));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(served).toHaveLength(6);
    served[3]!.release();
    await vi.waitFor(() => expect(served).toHaveLength(7));
    expect(served[6]!.path).toBe("/api/caption/thumbnail/jpeg-k6");
    for (const s of served) s.release();
    await vi.waitFor(() => expect(served).toHaveLength(9));
    for (const s of served) s.release();
    await all;
    expect(served.map((s) => s.path.slice(-2))).toEqual(keys);
  });
});

describe("pruning and clearing", () => {
  it("coalesces prunes: one runs, one waits with the latest limit", async () => {
    let finish: (value: unknown) => void = () => undefined;
    shell.handle("prune_caption_cache", () => new Promise((resolve) => (finish = resolve)));
    const answers = Array.from({ length: 500 }, (_, i) => cache.pruneCaptionImageCache(1000 + i));
    await vi.waitFor(() => expect(commands("prune_caption_cache")).toHaveLength(1));
    finish(usage);
    await vi.waitFor(() => expect(commands("prune_caption_cache")).toHaveLength(2));
    finish(usage);
    await Promise.all(answers);
    expect(commands("prune_caption_cache").map((c) => c.args)).toEqual([{ maxBytes: 1000 }, { maxBytes: 1499 }]);
  });

  it("forgets every object URL before clearing", async () => {
    const url = await cache.fetchCaptionImage(session, "/api/caption/thumbnail/jpeg3", "k3");
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    shell.handle("clear_caption_cache", () => {
      expect(revoke).toHaveBeenCalledWith(url);
      return { ...usage, cacheFiles: 0 };
    });
    expect((await cache.clearCaptionImageCache()).cacheFiles).toBe(0);
    await cache.fetchCaptionImage(session, "/api/caption/thumbnail/jpeg3", "k3");
    expect(served).toHaveLength(1);  // the file on disk serves it again
    revoke.mockRestore();
  });
});

describe("names and types", () => {
  it.each([
    [".ferrylane-local-scan-Match day #3.jpg", "local-scan-.ferrylane-local-scan-Match_day_3.jpg"],
    ["", "local-scan-image"],
    ["é", "local-scan-_"],
    ["x".repeat(200), `local-scan-${"x".repeat(180)}`],
  ])("localScanCacheKey(%j)", (name, key) => expect(cache.localScanCacheKey(name)).toBe(key));

  it.each([
    ["face-1", "face-1.jpg"],
    ["../../evil", "..%2F..%2Fevil.jpg"],
    ["a\\b%2F", "a%5Cb%252F.jpg"],
  ])("the file of key %j stays in its folder", (key, name) => expect(cache.cacheFileName(key)).toBe(name));

  it.each([
    [JPEG, "image/jpeg"],
    [PNG, "image/png"],
    [PNG.slice(0, 7), null],
    [WEBP, "image/webp"],
    [WEBP.slice(0, 11), null],
    [[0x47, 0x49, 0x46, 0x38], null],
  ])("sniffImageType %#", (bytes, type) => expect(cache.sniffImageType(new Uint8Array(bytes))).toBe(type));

  it("stores a thumbnail of known bytes only, replacing and revoking the older URL", async () => {
    expect(await cache.storeCaptionThumb("local-scan-a.jpg", new Uint8Array([1, 2, 3]))).toBeNull();
    const first = await cache.storeCaptionThumb("local-scan-a.jpg", new Uint8Array(JPEG));
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    const second = await cache.storeCaptionThumb("local-scan-a.jpg", new Uint8Array(PNG));
    expect(revoke).toHaveBeenCalledWith(first);
    expect(await cache.readCachedCaptionImage("local-scan-a.jpg")).toBe(second);
    expect(disk.get("/home/c/caption-cache/thumbs/local-scan-a.jpg.jpg")).toBe(b64(PNG));
    expect(commands("prune_caption_cache")).toHaveLength(0);
    revoke.mockRestore();
  });
});
