// Galleries and ZIP links against the test service: both halves of a share, the id chain,
// the fallbacks, and the storage share taken away when its record is not saved.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { bindStorageServices } from "../storage/storageServices";
import { fakeKeeper } from "../storage/testing/fakeService";
import { startLiveService, type LiveService } from "../sync/testing/liveService";
import { createDownloadLink, createGalleryShare } from "./createShare";
import { findNewShareId } from "./shareIds";
import type { ShareOptions } from "./shareOptions";

// A real service on a shared machine: slower than a stub, so each case gets room.
vi.setConfig({ testTimeout: 30_000 });

let live: LiveService;
const storageKey = "key_demo";

beforeAll(async () => {
  live = await startLiveService();
  bindStorageServices({ keeper: fakeKeeper(() => ({})).keeper });
}, 30_000);
afterAll(async () => {
  await live?.stop();
});
afterEach(async () => {
  await live.admin("DELETE", `/rules?credential=${storageKey}`);
  await live.admin("DELETE", `/rules?credential=${live.session.accessToken}`);
  await live.admin("POST", "/storage-shares", { credential: storageKey, omit: [] });
});

const gallery = (changes: Partial<ShareOptions> = {}): ShareOptions => ({
  name: " Wedding ",
  description: "  ",
  customLink: "",
  expiration: "never",
  password: "",
  layout: "masonry",
  thumbnailSize: "medium",
  showFilenames: false,
  showIPTC: true,
  allowDownloads: false,
  allowUploads: false,
  allowAutoDownload: true,
  proofing: { enabled: false, allowApprovals: false, allowRatings: false, allowNotes: false },
  selfieSearch: false,
  selfieAccess: "browse",
  selfieDescription: "",
  textSearch: false,
  ...changes,
});

type StorageShare = { id: string; name: string; paths: string[]; scope: number; password?: string; expires_at?: number; max_tokens?: number };

async function storageShares(): Promise<StorageShare[]> {
  const reply = await live.send("https://storage.ferrylane.localhost/api/v2/user/shares", "GET", { "x-sftpgo-api-key": storageKey }, null);
  return JSON.parse(reply.body) as StorageShare[];
}
const storageShare = async (id: string) => (await storageShares()).find((s) => s.id === id);
const idOfUrl = (url: string) => url.split("/").pop()!;
const record = (id: string) => live.admin("GET", `/share-records?id=${id}`) as Promise<{ record: Record<string, unknown> | null; password: string | null; fileLists: string[] }>;
const storageRule = (rule: Record<string, unknown>) => live.admin("POST", "/rules", { credential: storageKey, role: "storage", ...rule });
const serviceRule = (rule: Record<string, unknown>) => live.admin("POST", "/rules", { credential: live.session.accessToken, role: "service", ...rule });

describe("galleries", () => {
  it("creates the storage share and its record, linked by the share id", async () => {
    const created = await createGalleryShare(live.session, "/Storage/Events", gallery({ allowUploads: true }));
    expect(created.note).toBeNull();
    expect(created.url).toMatch(/^https:\/\/app\.ferrylane\.localhost\/share\/[0-9a-f]{32}$/);
    const id = idOfUrl(created.url);
    expect(await storageShare(id)).toMatchObject({ name: "Wedding", scope: 3, paths: ["/Storage/Events"] });
    expect((await storageShare(id))?.password).toBeUndefined();
    const { record: saved } = await record(id);
    expect(saved).toEqual({
      name: "Wedding",
      filePaths: ["/Storage/Events"],
      fileItems: [],
      hasPassword: false,
      scope: 1,
      layout: "masonry",
      settings: {
        showFilenames: false,
        showIPTC: true,
        allowDownloads: false,
        allowUploads: true,
        allowAutoDownload: false,
        thumbnailSize: "medium",
        proofing: { enabled: false, allowApprovals: false, allowRatings: false, allowNotes: false },
      },
      asSingleZip: false,
      isDynamic: true,
      dynamicFolderPath: "/Storage/Events",
      sftpgoShareId: id,
      serverUrl: "https://storage.ferrylane.localhost",
      username: "demo",
      paths: ["/Storage/Events"],
      url: created.url,
    });
  });

  it("gates the storage share of a password-protected gallery and keeps the typed password to the service", async () => {
    const before = Date.now();
    const created = await createGalleryShare(live.session, "/Storage/Private", gallery({ password: "open sesame", expiration: "24" }));
    const id = idOfUrl(created.url);
    const share = (await storageShare(id))!;
    expect(share.password).toMatch(/^[0-9a-f]{32}$/);
    expect(share.expires_at! - before).toBeGreaterThanOrEqual(86_400_000);
    expect(share.expires_at! - Date.now()).toBeLessThanOrEqual(86_400_000);
    const saved = await record(id);
    expect(saved.record).toMatchObject({ hasPassword: true, sftpgoGatePassword: share.password, expiresAt: share.expires_at });
    expect(saved.password).toBe("open sesame");
    expect(JSON.stringify(saved.record)).not.toContain("open sesame");
  });

  it("sends a matches-only selfie gallery's gate password to both halves and warms its file list", async () => {
    const created = await createGalleryShare(live.session, "/Storage/Race", gallery({ selfieSearch: true, selfieAccess: "matches-only", selfieDescription: " Find yourself ", textSearch: true }));
    const id = idOfUrl(created.url);
    const gate = (await storageShare(id))!.password;
    expect(gate).toMatch(/^[0-9a-f]{32}$/);
    const saved = await record(id);
    expect(saved.record).toMatchObject({ hasPassword: false, sftpgoGatePassword: gate });
    expect((saved.record!.settings as Record<string, unknown>).selfieSearch).toEqual({ enabled: true, access: "matches-only", description: "Find yourself" });
    await expect.poll(async () => (await record(id)).fileLists).toContain(id);
  });

  it("refuses searches without an AI caption plan before creating anything", async () => {
    await live.admin("POST", "/storage-client", { username: "demo", planKey: null });
    const count = (await storageShares()).length;
    await expect(createGalleryShare(live.session, "/Storage/A", gallery({ textSearch: true }))).rejects.toThrow(
      "Selfie search and text search need an active Basic, Pro, or Advanced AI Caption plan, or an Enterprise, Team, or Teams BYOS plan.",
    );
    expect(await storageShares()).toHaveLength(count);
    await live.admin("POST", "/storage-client", { username: "demo", planKey: "pro" });
  });

  it("uses a free custom link and falls back to an automatic one for a taken link", async () => {
    const first = await createGalleryShare(live.session, "/Storage/A", gallery({ customLink: "Wedding Photos 2024!" }));
    expect(first).toEqual({ url: "https://app.ferrylane.localhost/demo/wedding-photos-2024", note: null });
    const second = await createGalleryShare(live.session, "/Storage/B", gallery({ customLink: "wedding photos 2024" }));
    expect(second.url).toMatch(/\/share\/[0-9a-f]{32}$/);
    expect(second.note).toBe("That custom link is already taken. The gallery was saved with an automatic link.");
    expect((await record(idOfUrl(second.url))).record).not.toHaveProperty("customSlug");
  });

  it("removes the storage share whenever its record is not saved", async () => {
    const count = (await storageShares()).length;
    await serviceRule({ method: "POST", pathPrefix: "/api/share/", times: 1, status: 500, json: { error: "Records are down" } });
    await expect(createGalleryShare(live.session, "/Storage/A", gallery())).rejects.toThrow("Records are down");
    await serviceRule({ method: "POST", pathPrefix: "/api/share/", times: 2, status: 500, body: "" });
    await expect(createGalleryShare(live.session, "/Storage/A", gallery({ customLink: "again" }))).rejects.toThrow("Could not save the share.");
    expect(await storageShares()).toHaveLength(count);
  });

  it("notes a password that could not be saved", async () => {
    await serviceRule({ method: "PUT", pathPrefix: "/api/share/", times: 1, status: 500, body: "" });
    const created = await createGalleryShare(live.session, "/Storage/A", gallery({ password: "pw" }));
    expect(created.note).toBe("The gallery was created, but the password was not saved. The gallery was saved without a password.");
    expect((await record(idOfUrl(created.url))).record).toMatchObject({ hasPassword: false });
  });

  it.each([
    [{ status: 409, body: "Share exists" }, "Share exists"],
    [{ status: 500, body: "" }, "Could not create the gallery (500)."],
  ])("fails with the storage server's refusal %j", async (reply, text) => {
    await storageRule({ method: "POST", path: "/api/v2/user/shares", times: 1, ...reply });
    await expect(createGalleryShare(live.session, "/Storage/A", gallery())).rejects.toThrow(text);
  });
});

describe("share ids", () => {
  it("reads the id from the location when the object id is missing", async () => {
    await live.admin("POST", "/storage-shares", { credential: storageKey, omit: ["x-object-id"] });
    const created = await createGalleryShare(live.session, "/Storage/Loc", gallery());
    expect(await storageShare(idOfUrl(created.url))).toBeDefined();
  });

  it("lists the newest shares up to three times, 400 ms apart, when the answer names none", async () => {
    await live.admin("POST", "/storage-shares", { credential: storageKey, omit: ["x-object-id", "location"] });
    await storageRule({ method: "GET", path: "/api/v2/user/shares", times: 2, status: 503, body: "" });
    const link = await createDownloadLink(live.session, "/Storage/Zip/", { name: "Zip", description: "", expiration: "never", maxDownloads: 5 });
    const id = link.url.match(/shares\/([0-9a-f]+)\?/)![1]!;
    expect(link).toEqual({ url: `https://storage.ferrylane.localhost/api/v2/shares/${id}?compress=true`, note: null });
    const listings = (await live.journal("storage.ferrylane.localhost")).filter((e) => e.url === "/api/v2/user/shares?limit=500&order=DESC").slice(-3);
    expect(listings).toHaveLength(3);
    expect(listings[1]!.time - listings[0]!.time).toBeGreaterThanOrEqual(390);
    expect(listings[2]!.time - listings[1]!.time).toBeGreaterThanOrEqual(390);
    expect(await storageShare(id)).toMatchObject({ max_tokens: 5, scope: 1 });
    expect((await record(id)).record).toMatchObject({ asSingleZip: true, layout: "grid", url: link.url, settings: { showFilenames: true, showIPTC: false } });
  });

  it("gives up after three listings without a match and leaves the share", async () => {
    await live.admin("POST", "/storage-shares", { credential: storageKey, omit: ["x-object-id", "location"] });
    await storageRule({ method: "GET", path: "/api/v2/user/shares", times: 3, status: 200, json: { items: [] } });
    await expect(createGalleryShare(live.session, "/Storage/None", gallery())).rejects.toThrow(
      "The gallery was created but its link could not be read. It was not attached to an older gallery.",
    );
  });

  it("reads created_at in seconds and picks the newest matching share", async () => {
    const now = Date.now();
    const seconds = Math.floor(now / 1000);
    const listing = [
      { id: "old", name: "N", paths: ["/Storage/F"], created_at: seconds - 60 },
      { share_id: "newer", name: " N ", paths: ["\\Storage\\F\\"], created_at: seconds + 1 },
      { id: "newest-other-folder", name: "N", paths: ["/Storage/G"], created_at: seconds + 2 },
      { id: "newest-other-name", name: "M", paths: ["/Storage/F"], created_at: (seconds + 3) * 1000 },
      { id: "no-time", name: "N", paths: ["/Storage/F"] },
    ];
    await storageRule({ method: "GET", path: "/api/v2/user/shares", times: 1, status: 200, json: listing });
    expect(await findNewShareId(live.session, "N", "/Storage/F/", now)).toBe("newer");
  });
});
