// Dropped photos for captioning against the test service: which requests reach its journal,
// and the one message the caption workspace shows.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startTestService, type CaptionAccount, type JournalEntry, type RunningService } from "../../../../testkit/service/client.mjs";
import { configureCaptionClient } from "../caption/captionRequests";
import { serviceTransport } from "../caption/testing/serviceTransport";
import { localScanCacheKey, readCachedCaptionImage } from "../caption/captionCache";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { memoryStore } from "../shell/keyValueStore";
import { sendDroppedForCaption } from "./droppedForCaption";

const WORKER = "worker.ferrylane.localhost";
const drive = "/Users/ann/Library/CloudStorage/FerryLane-ann";

let service: RunningService;
let folder: string;
let account: CaptionAccount;
let uninstall: () => void;
let sizes: Record<string, number>;
let folders: Record<string, { path: string; name: string }[]>;
let shell: FakeShell;
let cacheWrites: "work" | "fail";

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "ferrylane-dropped-caption-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
  configureCaptionClient({ apiBase: "https://app.ferrylane.localhost/", workerBase: `https://${WORKER}`, transport: serviceTransport({ https: service.https, ca: join(folder, "ca.pem") }, { sent: [] }) });
}, 30000);

afterAll(async () => {
  configureCaptionClient(null);
  await service?.stop();
  await rm(folder, { recursive: true, force: true });
});

beforeEach(async () => {
  account = await service.addCaptionAccount();
  await service.switchCaptionMode(account.username, { enabled: true });
  sizes = {};
  folders = {};
  shell = createFakeShell();
  cacheWrites = "work";
  shell.handle("caption_cache_root", () => "/home/ann/cache");
  shell.handle("ensure_directory", () => null);
  shell.handle("write_downloaded_file", () => {
    if (cacheWrites === "fail") throw "Could not write file: No space left on device (os error 28)";
    return null;
  });
  shell.handle("list_local_files", (args) => {
    const listed = folders[(args as { path: string }).path];
    if (!listed) throw "No such folder";
    return listed;
  });
  shell.handle("read_local_file_base64", () => btoa("\xff\xd8\xff\xd9"));
  shell.handle("local_file_size", (args) => sizes[(args as { path: string }).path] ?? 4);
  uninstall = shell.install();
});

afterEach(() => uninstall());

const seen = async (path: string): Promise<JournalEntry[]> => (await service.journal({ credential: account.accessToken, path })).entries;
const photos = (dir: string, n: number) => Array.from({ length: n }, (_, i) => ({ path: `${dir}/IMG_${i}.JPG`, name: `IMG_${i}.JPG` }));
const drop = (paths: string[], store = memoryStore()) => sendDroppedForCaption(account, paths, { store, prepare: async (file) => file, now: () => 1234 });

describe("dropped photos for caption", () => {
  it("sends storage photos by path, uploads local ones once each, and records their jobs", async () => {
    folders["/shoot"] = [...photos("/shoot", 2), { path: "/shoot/notes.txt", name: "notes.txt" }];
    const store = memoryStore();
    const message = await drop([" /shoot/IMG_0.JPG ", "/shoot", `${drive}/Day/a.jpg`, ""], store);
    expect(message).toBe("Sent 1 file for cloud caption. Sent 2 local photos for caption.");
    expect((await seen("/api/caption/scan-paths"))[0]?.json).toEqual({ paths: ["/Storage/Day/a.jpg"] });
    const scans = await seen("/api/caption/local-scan");
    expect(scans.map((e) => decodeURIComponent(String(e.headers["x-scan-filename"])))).toEqual([".ferrylane-local-scan-IMG_0.jpg", ".ferrylane-local-scan-IMG_1.jpg"]);
    const jobs = (await store.get(`localCaptionJobs:${account.serverUrl}`)) as { localPath: string; remoteName: string }[];
    expect(jobs.map((j) => [j.localPath, j.remoteName])).toEqual([
      ["/shoot/IMG_0.JPG", ".ferrylane-local-scan-IMG_0.jpg"],
      ["/shoot/IMG_1.JPG", ".ferrylane-local-scan-IMG_1.jpg"],
    ]);
  });

  it.each([
    ["a working cache", "work" as const],
    ["a full disk", "fail" as const],
  ])("keeps the prepared copy as the photo's scan thumbnail and sends it with %s", async (_, writes) => {
    cacheWrites = writes;
    const prepared = new Blob([new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 7])], { type: "image/jpeg" });
    const message = await sendDroppedForCaption(account, ["/day/Beach day.jpg"], { store: memoryStore(), prepare: async () => prepared as File, now: () => 1 });
    expect(message).toBe("Sent 1 local photo for caption.");
    const written = shell.calls.filter((c) => c.command === "write_downloaded_file").map((c) => c.args);
    expect(written).toEqual([{ path: "/home/ann/cache/thumbs/local-scan-.ferrylane-local-scan-Beach_day.jpg.jpg", dataBase64: "/9j/4Ac=" }]);
    expect(await readCachedCaptionImage(localScanCacheKey(".ferrylane-local-scan-Beach day.jpg"))).toMatch(/^blob:/);
    expect(await seen("/api/caption/local-scan")).toHaveLength(1);
  });

  it("sends the first 500 of a larger drop and says so", async () => {
    folders["/big"] = photos(`${drive}/big`, 600);
    const message = await drop(["/big"]);
    expect(message).toMatch(/ Only the first 500 photos were sent\.$/);
    expect((await seen("/api/caption/scan-paths"))[0]?.json).toMatchObject({ paths: expect.any(Array) });
    expect(((await seen("/api/caption/scan-paths"))[0]?.json as { paths: string[] }).paths).toHaveLength(500);
  });

  it("refuses photos over 80 MiB and shows only the first three failures", async () => {
    folders["/huge"] = photos("/huge", 5);
    for (const { path } of folders["/huge"]!) sizes[path] = 83_886_081;
    sizes["/huge/IMG_4.JPG"] = 83_886_080;
    const message = await drop(["/huge"]);
    expect(message).toBe("Sent 1 local photo for caption. IMG_0.JPG is too large to scan IMG_1.JPG is too large to scan IMG_2.JPG is too large to scan");
    expect(await seen("/api/caption/local-scan")).toHaveLength(1);
  });

  it.each([
    [["/notes.txt"]],
    [["/missing-folder"]],
    [["  "]],
  ])("answers the empty-drop text for %j", async (dropped) => {
    expect(await drop(dropped)).toBe("Drop photos here to scan them.");
  });

  it("lets a storage failure end the drop with its error", async () => {
    await service.addRule({ credential: account.accessToken, path: "/api/caption/scan-paths", status: 500, json: {}, times: 1 });
    await expect(drop([`${drive}/a.jpg`])).rejects.toThrow("Could not ferry lane (500)");
  });
});
