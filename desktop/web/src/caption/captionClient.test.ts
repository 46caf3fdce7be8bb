// The caption client against the test service: what each request looked like in the service's
// journal, and what the user reads when the service refuses or cannot be reached.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startTestService, type CaptionAccount, type JournalEntry, type RunningService } from "../../../../testkit/service/client.mjs";
import * as client from "./captionClient";
import * as library from "./captionLibrary";
import { configureCaptionClient } from "./captionRequests";
import { serviceTransport, type TransportLog } from "./testing/serviceTransport";
import { sendFinderFilesForCaption, setCloudWatchFolder } from "./finderCaption";

const API = "app.ferrylane.localhost";
const WORKER = "worker.ferrylane.localhost";

let service: RunningService;
let folder: string;
let log: TransportLog;
let account: CaptionAccount;

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "ferrylane-caption-client-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
  log = { sent: [] };
  configureCaptionClient({ apiBase: `https://${API}/`, workerBase: `https://${WORKER}`, transport: serviceTransport({ https: service.https, ca: join(folder, "ca.pem") }, log) });
}, 30000);

afterAll(async () => {
  configureCaptionClient(null);
  await service?.stop();
  await rm(folder, { recursive: true, force: true });
});

beforeEach(async () => {
  account = await service.addCaptionAccount();
});

const session = () => account;
const seen = async (path: string): Promise<JournalEntry[]> => (await service.journal({ credential: account.accessToken, path })).entries;
const script = (rule: Record<string, unknown>) => service.addRule({ credential: account.accessToken, ...rule });
const failure = (promise: Promise<unknown>) => promise.then(() => null, (error: Error & { code?: string }) => ({ message: error.message, code: error.code }));

describe("configuration and mode", () => {
  it("saves a configuration without the mode flags and merges it on the service", async () => {
    await service.switchCaptionMode(account.username, { enabled: true });
    const saved = await client.saveCaptionConfig(session(), { enabled: false, paused: true, localCaptionActive: true, minFaceSharpness: 4 });
    expect(saved.config).toMatchObject({ enabled: true, paused: false, localCaptionActive: false, minFaceSharpness: 4, watchFolder: "/Storage" });
    const [entry] = await seen("/api/caption/config");
    expect(entry?.json).toEqual({ config: { minFaceSharpness: 4 } });
    expect(entry?.headers["content-type"]).toBe("application/json");
    expect(entry?.headers.authorization).toBe(`Bearer ${account.accessToken}`);
    expect(entry?.headers["x-username"]).toBe(account.username);
    const loaded = await client.loadCaptionConfig(session());
    expect(loaded.planAccess).toMatchObject({ planKey: "pro" });
    expect(loaded.scanSettings).toEqual({ sources: ["Own library"] });
  });

  it("switches modes, refusing to drop pending items until told to", async () => {
    await service.switchCaptionMode(account.username, { enabled: true });
    await service.seedCaption(account.username, { items: [{ filePath: "/Storage/a.jpg" }] });
    const refused = await failure(client.toggleCaption(session(), false, { localCaptionActive: true }));
    expect(refused).toEqual({ message: "Pending items would be cleared.", code: "caption_queue_not_empty" });
    const done = await client.toggleCaption(session(), false, { localCaptionActive: true, confirmClearQueue: true });
    expect(done.config).toMatchObject({ enabled: false, localCaptionActive: true });
    await client.toggleCaption(session());
    const bodies = (await seen("/api/caption/toggle")).map((e) => e.json);
    expect(bodies).toEqual([
      { enabled: false, localCaptionActive: true },
      { enabled: false, localCaptionActive: true, confirmClearQueue: true },
      {},
    ]);
  });

  it("reads usage and ends the trial without a body or content type", async () => {
    await service.seedCaption(account.username, { usage: { count: 12, trialAllowanceReached: true } });
    expect(await client.loadCaptionUsage(session())).toMatchObject({ count: 12, includedMonthly: 500, trialAllowanceReached: true });
    expect(await client.endCaptionTrial(session())).toEqual({ status: "active" });
    expect(await client.loadCaptionUsage(session())).toMatchObject({ trialAllowanceReached: false });
    const [entry] = await seen("/api/caption/end-trial");
    expect(entry?.bodyLength).toBe(0);
    expect(entry?.headers["content-type"]).toBeUndefined();
  });
});

describe("refusals", () => {
  const statusFirst: [string, string, () => Promise<unknown>, string][] = [
    ["GET", "/api/caption/usage", () => client.loadCaptionUsage(session()), "Failed to load caption usage (500)"],
    ["GET", "/api/caption/config", () => client.loadCaptionConfig(session()), "Failed to load caption config (500)"],
    ["GET", "/api/caption/people", () => library.loadFaceLibraryPeople(session()), "Failed to load face library (500)"],
    ["GET", "/api/caption/groups", () => library.loadCaptionGroups(session()), "Failed to load groups (500)"],
    ["GET", "/api/caption/thumbnail/x", () => library.fetchServiceImage(session(), "api/caption/thumbnail/x"), "Image fetch failed (500)"],
  ];
  it.each(statusFirst)("%s %s never shows the body of a refusal", async (method, path, call, text) => {
    await script({ method, path, status: 500, json: { message: "internal detail" } });
    expect(await failure(call())).toMatchObject({ message: text });
  });

  const bodyFirst: [string, () => Promise<unknown>, Record<string, unknown>, { message: string; code?: string }][] = [
    ["/api/caption/toggle", () => client.toggleCaption(session(), true), { error: "payment_method_required" }, { message: "payment_method_required", code: "payment_method_required" }],
    ["/api/caption/end-trial", () => client.endCaptionTrial(session()), { error: "payment_method_required", message: "Add a card first." }, { message: "Add a card first.", code: "payment_method_required" }],
    ["/api/caption/end-trial", () => client.endCaptionTrial(session()), {}, { message: "Could not start the paid plan." }],
    ["/api/caption/config", () => client.saveCaptionConfig(session(), {}), {}, { message: "Save config failed (500)" }],
    ["/api/caption/groups", () => library.createCaptionGroup(session(), "Reds"), { message: "Too many groups" }, { message: "Too many groups" }],
    ["/api/caption/pending/p1/approve", () => client.approvePendingCaption(session(), "p1", { fieldValues: {} }), {}, { message: "Approve failed (500)" }],
  ];
  it.each(bodyFirst)("POST %s shows the reply's words, else the fallback", async (path, call, json, expected) => {
    await script({ method: "POST", path, status: 500, json });
    const error = await failure(call());
    expect(error).toMatchObject(expected);
    if (!expected.code) expect(error?.code).toBeUndefined();
  });

  it("turns an HTML error page into the status text", async () => {
    await script({ method: "POST", path: "/api/caption/reviewed/clear", status: 502, body: "<!DOCTYPE html><h1>Bad gateway</h1>", headers: { "content-type": "text/html" } });
    expect(await failure(client.clearReviewedCaptions(session()))).toMatchObject({ message: "Request failed (502)" });
  });

  it("fails answered requests whose reply lacks what the call needs", async () => {
    await script({ method: "POST", path: "/api/caption/config", status: 200, json: { ok: true } });
    await script({ method: "POST", path: "/api/caption/pending/p1/reject", status: 200, json: { success: false } });
    expect(await failure(client.saveCaptionConfig(session(), { minFaceSharpness: 1 }))).toMatchObject({ message: "Save config failed (200)" });
    expect(await failure(client.rejectPendingCaption(session(), "p1"))).toMatchObject({ message: "Reject failed (200)" });
  });
});

describe("worker first, API second", () => {
  it.each([
    ["a 404", { status: 404, json: { error: "not_found" } }],
    ["a reset", { faults: { reset: true } }],
    ["an HTML 502", { status: 502, body: "<html>down</html>" }],
  ])("falls back to the API base after %s", async (_, rule) => {
    await script({ role: "worker", path: "/api/caption/code-replacements", ...rule });
    await service.seedCaption(account.username, { replacements: [{ code: "a7", personName: "Ada Moreno" }] });
    expect(await library.loadCodeReplacements(session())).toEqual([{ code: "a7", personName: "Ada Moreno" }]);
    expect((await seen("/api/caption/code-replacements")).map((e) => e.host)).toEqual([WORKER, API]);
  });

  it("gives no codes rather than a failure when both refuse", async () => {
    await script({ path: "/api/caption/code-replacements", status: 500, json: { message: "down" } });
    expect(await library.loadCodeReplacements(session())).toEqual([]);
  });

  it("pages the pending queue with cursors and stops on a page with nothing new", async () => {
    const items = Array.from({ length: 450 }, (_, i) => ({ filePath: `/Storage/p${i}.jpg`, createdAt: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString() }));
    await service.seedCaption(account.username, { items });
    const all = await client.loadAllPendingCaptions(session());
    expect(all).toHaveLength(450);
    expect(new Set(all.map((i) => i.id)).size).toBe(450);
    const queries = (await seen("/api/caption/pending")).map((e) => new URL(e.url, "https://x").searchParams);
    expect(queries.map((q) => q.get("limit"))).toEqual(["200", "200", "200"]);
    expect(queries.every((q) => q.get("includeLocal") === "1")).toBe(true);
    expect(queries[0]?.has("before")).toBe(false);
    expect(queries[1]?.get("beforeId")).toBe(all[199]?.id);

    const stuck = { pending: [{ id: "same" }], hasMore: true, nextBefore: "2026-01-01", nextBeforeId: "same" };
    await script({ role: "worker", path: "/api/caption/pending", status: 200, json: stuck });
    const before = (await seen("/api/caption/pending")).length;
    expect(await client.loadAllPendingCaptions(session())).toEqual([{ id: "same" }]);
    expect((await seen("/api/caption/pending")).length - before).toBe(2);
  });

  it("takes reviewed cursors from the last item when the reply has none", async () => {
    const page = { reviewed: [{ id: "r1", reviewedAt: "2026-02-02T00:00:00Z" }, { id: "r2", createdAt: "2026-02-01T00:00:00Z" }], hasMore: true };
    await script({ role: "worker", path: "/api/caption/reviewed", status: 200, json: page });
    expect(await client.loadReviewedCaptions(session(), { q: "ada", before: "b", beforeId: "i" })).toEqual({ ...page, nextBefore: "2026-02-01T00:00:00Z", nextBeforeId: "r2", total: 2 });
    const [entry] = await seen("/api/caption/reviewed");
    expect(new URL(entry!.url, "https://x").search).toBe("?limit=100&includeLocal=1&q=ada&before=b&beforeId=i");
  });
});

describe("sending photos", () => {
  it("posts raw JPEG bytes under a URL-encoded scan name, kept as a pending item", async () => {
    const bytes = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]);
    await client.sendLocalScan(session(), ".ferrylane-local-scan-Ma photo é.jpg", bytes);
    const [entry] = await seen("/api/caption/local-scan");
    expect(entry).toMatchObject({ host: WORKER, method: "POST", bodyLength: 7 });
    expect(entry?.headers["x-scan-filename"]).toBe(encodeURIComponent(".ferrylane-local-scan-Ma photo é.jpg"));
    expect(entry?.headers["content-type"]).toBe("image/jpeg");
    const pending = await client.loadAllPendingCaptions(session());
    expect(pending.map((i) => i.filePath)).toEqual(["/Storage/.ferrylane-local-scan-Ma photo é.jpg"]);
    expect([...(await library.fetchServiceImage(session(), `/api/caption/preview/${pending[0]?.id}`))]).toEqual([...bytes]);
  });

  it.each([
    [{ status: 500, body: "  disk full \n" }, "disk full"],
    [{ status: 400, json: { error: "bad_name" } }, "bad_name"],
    [{ status: 413, json: { message: "Too big", error: "too_large" } }, "Too big"],
    [{ status: 500, body: "" }, "Local scan failed (500)"],
  ])("reports a refused local scan by its words (%j)", async (rule, text) => {
    await script({ path: "/api/caption/local-scan", ...rule });
    expect(await failure(client.sendLocalScan(session(), "x.jpg", new Uint8Array([1])))).toMatchObject({ message: text });
  });

  it("sends storage paths to the worker and says what happened", async () => {
    await service.switchCaptionMode(account.username, { enabled: true });
    const result = await client.sendPathsForCloudCaption(session(), ["/Storage/a.jpg", "/Storage/notes.txt"]);
    expect(result).toEqual({ status: "queued", queued: 1, skipped: 1, truncated: false });
    expect(client.scanSendResultText(result)).toBe("Sent 1 file for cloud caption. 1 item was not a photo.");
    await script({ path: "/api/caption/scan-paths", status: 404, json: {}, times: 1 });
    expect(await failure(client.sendPathsForCloudCaption(session(), []))).toMatchObject({ message: "Cloud caption scanning is not available until the caption service is updated." });
    await script({ path: "/api/caption/scan-paths", status: 500, json: {}, times: 1 });
    expect(await failure(client.sendPathsForCloudCaption(session(), []))).toMatchObject({ message: "Could not ferry lane (500)" });
  });
});

describe("library calls", () => {
  it("deletes a group through the back end with its deletePeople body", async () => {
    const group = await library.createCaptionGroup(session(), "  Reds ");
    expect(group).toMatchObject({ name: "Reds" });
    await library.deleteCaptionGroup(session(), String(group.id), true);
    expect(log.sent).toContain(`DELETE https://${API}/api/caption/groups/${group.id}`);
    const [entry] = (await seen(`/api/caption/groups/${group.id}`)).filter((e) => e.method === "DELETE");
    expect(entry?.json).toEqual({ deletePeople: true });
    expect(await library.loadCaptionGroups(session())).toEqual([]);
  });

  it("treats 'no faces detected' in any case as an empty result and 503 as too large", async () => {
    await script({ path: "/api/caption/faces/detect", status: 400, json: { message: "NO FACES DETECTED in image" }, times: 1 });
    expect(await library.detectFaces(session(), { imageBase64: "AA==", matchDocumentText: true })).toEqual({ faces: [], documentText: { detectionCount: 0, overlays: [] } });
    const [entry] = await seen("/api/caption/faces/detect");
    expect(entry?.json).toEqual({ imageBase64: "AA==", activeGroupIds: [], minFaceSizePercent: 0, minFaceSharpness: 0, maxFacesPerImage: 0, useCustomLibrary: true, useCelebrityLibrary: false, libraryPriority: "custom_first", matchDocumentText: true });
    await script({ path: "/api/caption/faces/detect", status: 503, body: "<html>busy</html>", times: 1 });
    expect(await failure(library.detectFaces(session(), { imageBase64: "AA==" }))).toMatchObject({ message: "Image too large for server processing — try a smaller photo" });
    await script({ path: "/api/caption/faces/detect", status: 422, json: {}, times: 1 });
    expect(await failure(library.detectFaces(session(), { imageBase64: "AA==" }))).toMatchObject({ message: "Face detection failed (422)" });
    await script({ path: "/api/caption/faces", status: 503, json: {}, times: 1 });
    expect(await failure(library.addLibraryFace(session(), { personName: "Ada", imageBase64: "AA==" }))).toMatchObject({ message: "Image too large for server processing — try a smaller photo" });
  });

  it("adds a face, lists the person and deletes the face", async () => {
    await library.addLibraryFace(session(), { personName: " Ada Moreno ", imageBase64: "AAEC", recognitionNumber: " 7 ", nationality: "  " });
    const [entry] = await seen("/api/caption/faces");
    expect(entry?.json).toEqual({ personName: "Ada Moreno", imageBase64: "AAEC", namePrefix: "", nameSuffix: "", groupIds: [], recognitionNumber: "7" });
    const [person] = await library.loadFaceLibraryPeople(session(), " ada ");
    expect((await seen("/api/caption/people"))[0]?.url).toBe("/api/caption/people?q=ada");
    const reference = (person?.references as { id: string }[])[0]!;
    await library.deleteLibraryFace(session(), reference.id);
    expect(log.sent).toContain(`DELETE https://${API}/api/caption/faces/${reference.id}`);
  });

  it("sends team-list calls with the developer header the service asks for", async () => {
    const parsed = await library.parseTeamList(session(), { fileName: "reds.csv", text: "7,Ada" });
    expect(parsed.teams.map((t) => (t.members as { name: string; number: string }[]).map((m) => [m.name, m.number]))).toEqual([[["Ada", "7"]]]);
    expect(parsed.warnings).toEqual([]);
    const [entry] = await seen("/api/caption/roster/parse");
    expect(entry?.headers["x-caption-dev-features"]).toBe("1");
    expect(entry?.json).toEqual({ fileName: "reds.csv", text: "7,Ada" });
  });

  it("links the caption web page from the API base", () => {
    configureCaptionClient({ apiBase: "https://app.ferrylane.localhost/web/", workerBase: "https://w" });
    expect(library.captionWebPageUrl()).toBe("https://app.ferrylane.localhost/caption");
    configureCaptionClient({ apiBase: "https://app.ferrylane.localhost/webs", workerBase: "https://w" });
    expect(library.captionWebPageUrl()).toBe("https://app.ferrylane.localhost/webs/caption");
    configureCaptionClient({ apiBase: `https://${API}/`, workerBase: `https://${WORKER}`, transport: serviceTransport({ https: service.https, ca: join(folder, "ca.pem") }, log) });
  });
});

describe("scanSendResultText", () => {
  it.each([
    [{ status: "off" }, "AI Caption is off. Turn it on to scan these files."],
    [{ status: "allowance", queued: 3 }, "This account cannot scan more files right now."],
    [{ status: "queued", queued: 0 }, "That selection has no photos."],
    [{ status: "queued", queued: 1, skipped: 2, truncated: true }, "Sent 1 file for cloud caption. Only the first 500 photos were sent. 2 items were not a photo."],
    [{ status: "queued", queued: 4 }, "Sent 4 files for cloud caption."],
  ])("%j", (partial, text) => {
    expect(client.scanSendResultText(Object.assign({ status: "empty", queued: 0, skipped: 0, truncated: false }, partial))).toBe(text);
  });
});

describe("the Finder's caption requests", () => {
  it("a folder equal to the destination moves the destination aside, and only three keys are sent", async () => {
    await service.seedCaption(account.username, { config: { watchFolder: "/Storage", reviewedDestinationFolder: "/Storage/captioned" } });
    expect(await setCloudWatchFolder(session(), "/Storage/captioned")).toBeNull();
    const [entry] = (await service.journal({ credential: account.accessToken, path: "/api/caption/config" })).entries.filter((e) => e.method === "POST");
    expect(entry?.json).toEqual({ config: { watchFolder: "/Storage/captioned", reviewedDestinationFolder: "/Storage/reviewed", desktopLocalWatch: false } });
    expect((await service.captionState(account.username)).config).toMatchObject({ watchFolder: "/Storage/captioned", reviewedDestinationFolder: "/Storage/reviewed" });
  });

  it("a refused save answers the service's words", async () => {
    await service.addRule({ credential: account.accessToken, method: "POST", path: "/api/caption/config", status: 403, json: { message: "Folder not allowed" } });
    expect(await setCloudWatchFolder(session(), "/Storage/x")).toBe("Folder not allowed");
  });

  it("a send answers the notice and the queued count", async () => {
    await service.switchCaptionMode(account.username, { enabled: true });
    const notice = await sendFinderFilesForCaption(session(), [" /Storage/a.jpg ", "", "/Storage/b.jpg"]);
    expect(notice).toMatchObject({ failed: false });
    const [entry] = (await service.journal({ credential: account.accessToken, path: "/api/caption/scan-paths" })).entries;
    expect(entry?.json).toEqual({ paths: ["/Storage/a.jpg", "/Storage/b.jpg"] });
    expect(await sendFinderFilesForCaption(session(), [])).toBeNull();
  });
});
