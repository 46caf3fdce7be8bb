// The sync client against the test service, through a Node transport in place of the shell's.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { loadRenameStatus, resetRenameSequence, saveRenameSettings, setRenamePaused } from "./renameStatus";
import {
  clearSyncLogs,
  enqueueSyncFile,
  loadConversionSettings,
  loadSyncStatus,
  retryAllFailedSyncs,
  retrySyncJob,
  saveConversionSettings,
  saveSyncWatchFolder,
  setDesktopLocalSync,
  toggleSyncPause,
} from "./syncControl";
import {
  browseDestinationFolders,
  completeDestinationOAuth,
  createEmailDestination,
  createServerDestination,
  deleteSyncDestination,
  loadSyncDestinations,
  testDestinationConnection,
  toggleSyncDestination,
  updateSyncDestination,
} from "./syncDestinations";
import { defaultLogFilters, loadSyncLogs } from "./syncLogs";
import { destinationOAuthUrl, remoteNameFor, syncWebPageUrl } from "./syncNames";
import { startLiveService, type LiveService } from "./testing/liveService";

// A real service on a shared machine: slower than a stub, so each case gets room.
vi.setConfig({ testTimeout: 30_000 });

let live: LiveService;
beforeAll(async () => {
  live = await startLiveService();
}, 30_000);
afterAll(async () => {
  await live?.stop();
});

const session = () => live.session;
// Scripts the next reply of the sync path for this session's credential.
const script = (method: string, path: string, reply: Record<string, unknown>) =>
  live.admin("POST", "/rules", { credential: session().accessToken, method, path, times: 1, ...reply });

async function lastRequest() {
  return (await live.journal()).at(-1)!;
}

describe("destinations", () => {
  it("creates, lists, edits, switches and deletes destinations", async () => {
    const ftp = await createServerDestination(session(), "  Office FTP! ", "ftp", { host: "ftp.example.com", port: 21 }, " /In ");
    expect(ftp).toMatchObject({ nickname: "Office FTP!", type: "ftp", remote_folder: "/In", remote_name: "ftp-demo-storage-office-ftp", enabled: true });
    const mail = await createEmailDestination(session(), "Notify", { recipients: "a@b.co" });
    expect(mail).toMatchObject({ type: "email", remote_folder: "/", remote_name: "email-demo-storage-notify" });

    expect(await toggleSyncDestination(session(), ftp.id, false)).toMatchObject({ ok: true });
    const edited = await updateSyncDestination(session(), ftp.id, { nickname: "Office", source_folder: null });
    expect(edited).toMatchObject({ nickname: "Office", source_folder: null, remote_folder: "/In" });
    const listed = await loadSyncDestinations(session());
    expect(listed.destinations.map((d) => [d.nickname, d.enabled])).toEqual([
      ["Office", false],
      ["Notify", true],
    ]);
    await deleteSyncDestination(session(), mail.id);
    expect((await loadSyncDestinations(session())).destinations).toHaveLength(1);
  });

  it("sends the creation bodies the service keeps", async () => {
    await createServerDestination(session(), "Drop", "sftp", { host: "h", username: "u" }, "");
    const sent = (await lastRequest()).path;
    expect(sent).toBe("/api/sync/destinations");
    const created = (await loadSyncDestinations(session())).destinations.find((d) => d.nickname === "Drop")!;
    expect(created).toMatchObject({ remote_folder: "/", credentials: { host: "h", username: "u", remotePath: "" } });
  });

  it("encodes ids into the path", async () => {
    await expect(deleteSyncDestination(session(), "../logs")).rejects.toThrow("Destination not found");
    expect((await lastRequest()).url).toBe("/api/sync/destinations/..%2Flogs");
  });

  it("tests a connection and fails on success false", async () => {
    await testDestinationConnection(session(), "ftp", { host: "ftp.example.com" });
    await expect(testDestinationConnection(session(), "ftp", { host: "unreachable.example.com" })).rejects.toThrow("Could not connect to unreachable.example.com");
    await script("POST", "/api/sync/test-connection", { status: 200, json: { success: false } });
    await expect(testDestinationConnection(session(), "ftp", {})).rejects.toThrow("Connection test failed (200)");
  });

  it("completes a cloud sign-in and browses its folders", async () => {
    const created = await completeDestinationOAuth(session(), "p1");
    expect(created.remote_folder).toBe("/Ferry Lane Sync");
    expect(await browseDestinationFolders(session(), { pendingId: "p1" }, "/")).toEqual([{ name: "Clients", path: "/Clients" }]);
    const made = await browseDestinationFolders(session(), { destinationId: created.id }, "/Clients", "Raw");
    expect(made).toEqual([{ name: "Raw", path: "/Clients/Raw" }]);
    await expect(browseDestinationFolders(session(), { destinationId: "gone" }, "/")).rejects.toThrow("Connect the account again");
    await script("POST", "/api/sync/browse-cloud", { status: 200, json: {} });
    expect(await browseDestinationFolders(session(), { pendingId: "p1" }, "/")).toEqual([]);
  });
});

describe("account controls", () => {
  it("pauses and resumes, and reads the status", async () => {
    expect(await toggleSyncPause(session())).toEqual({ sync_paused: true, message: "Sync paused" });
    expect(await loadSyncStatus(session())).toEqual({ state: "paused" });
    expect((await toggleSyncPause(session())).sync_paused).toBe(false);
  });

  it("saves the watch folder, the local watch and the conversion settings", async () => {
    expect(await saveSyncWatchFolder(session(), "/Storage/In/")).toBe("/Storage/In");
    await setDesktopLocalSync(session(), true);
    expect(await loadSyncDestinations(session())).toMatchObject({ sync_watch_folder: "/Storage/In", desktop_local_sync: true });
    const settings = await loadConversionSettings(session());
    const saved = await saveConversionSettings(session(), { ...settings, enabled: true, paused: true, syncTarget: "heif" });
    expect(saved).toMatchObject({ enabled: true, isPaused: true, syncTarget: "heif", jpegDestinationId: null });
  });

  it("saves rename settings, pauses renaming and moves the sequence", async () => {
    expect(await saveRenameSettings(session(), "{stem}_{seqn}", 3, "007")).toMatchObject({ nextSequencePreview: "007" });
    await setRenamePaused(session(), true);
    await resetRenameSequence(session(), 12, 5);
    expect(await loadRenameStatus(session())).toMatchObject({ configured: true, isPaused: true, pattern: "{stem}_{seqn}", sequence: 12, padWidth: 5 });
  });

  it("sends a file and retries its delivery from the log", async () => {
    const target = (await loadSyncDestinations(session())).destinations[0]!;
    await enqueueSyncFile(session(), "/Storage/In/a.jpg", [target.id]);
    const logs = await loadSyncLogs(session());
    const entry = logs.entries.find((e) => e.file === "a.jpg")!;
    expect(entry).toMatchObject({ destination: target.nickname, status: "pending" });
    await retrySyncJob(session(), String(entry.job_id));
    expect(await retryAllFailedSyncs(session())).toBe("0 failed copies queued again.");
    await clearSyncLogs(session());
    expect((await loadSyncLogs(session())).entries).toEqual([]);
  });
});

describe("refusals", () => {
  const html = { status: 502, headers: { "content-type": "text/html" }, body: "<!doctype html><p>Bad gateway</p>" };
  const empty500 = { status: 500, body: "" };
  const refusedJson = { status: 400, json: { message: "Nope" } };
  const errorOnly = { status: 409, json: { error: "Busy" } };

  it.each<[string, string, string, Record<string, unknown>, () => Promise<unknown>, string]>([
    ["loadSyncDestinations", "GET", "/api/sync/destinations", refusedJson, () => loadSyncDestinations(session()), "Failed to load destinations (400)"],
    ["toggleSyncDestination, HTML", "PUT", "/api/sync/destinations/x/toggle", html, () => toggleSyncDestination(session(), "x", true), "Request failed (502)"],
    ["toggleSyncDestination", "PUT", "/api/sync/destinations/x/toggle", { status: 500, json: {} }, () => toggleSyncDestination(session(), "x", true), "Toggle failed (500)"],
    ["deleteSyncDestination, empty", "DELETE", "/api/sync/destinations/x", empty500, () => deleteSyncDestination(session(), "x"), "Delete failed (500)"],
    ["deleteSyncDestination, HTML", "DELETE", "/api/sync/destinations/x", { ...html, status: 500 }, () => deleteSyncDestination(session(), "x"), "Delete failed (500)"],
    ["toggleSyncPause without a Bool", "POST", "/api/sync/toggle-pause", { status: 200, json: { sync_paused: "yes" } }, () => toggleSyncPause(session()), "Pause toggle failed (200)"],
    ["loadSyncStatus", "GET", "/api/sync/status", errorOnly, () => loadSyncStatus(session()), "Failed to load sync status (409)"],
    ["loadSyncLogs", "GET", "/api/sync/logs", empty500, () => loadSyncLogs(session()), "Failed to load sync logs (500)"],
    ["retryAllFailedSyncs", "POST", "/api/sync/retry-all", { status: 503, body: "down" }, () => retryAllFailedSyncs(session()), "Could not retry failed copies (503)"],
    ["retrySyncJob", "POST", "/api/sync/retry", errorOnly, () => retrySyncJob(session(), "j"), "Busy"],
    ["clearSyncLogs", "DELETE", "/api/sync/logs", refusedJson, () => clearSyncLogs(session()), "Nope"],
    ["loadRenameStatus", "GET", "/api/sync/rename-status", refusedJson, () => loadRenameStatus(session()), "Failed to load rename settings (400)"],
    ["saveRenameSettings", "POST", "/api/sync/configure-rename", { status: 500, json: {} }, () => saveRenameSettings(session(), "p", 4, ""), "Could not save rename settings (500)"],
    ["resetRenameSequence", "POST", "/api/sync/rename-seq/reset", empty500, () => resetRenameSequence(session(), 1, 4), "Could not update the rename sequence (500)"],
    ["setRenamePaused", "POST", "/api/sync/rename/toggle", html, () => setRenamePaused(session(), true), "Request failed (502)"],
    ["createServerDestination without id", "POST", "/api/sync/destinations", { status: 200, json: { ok: true } }, () => createServerDestination(session(), "n", "ftp", {}, "/"), "Create failed (200)"],
    ["createEmailDestination", "POST", "/api/sync/destinations", refusedJson, () => createEmailDestination(session(), "n", {}), "Nope"],
    ["loadConversionSettings", "GET", "/api/sync/heic-status", { status: 500, json: {} }, () => loadConversionSettings(session()), "Could not load conversion settings (500)"],
    ["saveConversionSettings", "POST", "/api/sync/configure-heic", errorOnly, () => saveConversionSettings(session(), {} as never), "Busy"],
    ["saveSyncWatchFolder", "POST", "/api/sync/configure-watch", { status: 500, json: {} }, () => saveSyncWatchFolder(session(), "/Storage"), "Could not save watch folder (500)"],
    ["setDesktopLocalSync", "POST", "/api/sync/configure-watch", { status: 500, json: {} }, () => setDesktopLocalSync(session(), true), "Could not save the local watch (500)"],
    ["completeDestinationOAuth", "POST", "/api/sync/oauth/complete", { status: 200, json: {} }, () => completeDestinationOAuth(session(), "p"), "Could not finish connecting (200)"],
    ["updateSyncDestination", "PUT", "/api/sync/destinations/x", { status: 500, json: {} }, () => updateSyncDestination(session(), "x", {}), "Update failed (500)"],
    ["browseDestinationFolders, details first", "POST", "/api/sync/browse-destination", { status: 400, json: { details: "Token expired", error: "Bad" } }, () => browseDestinationFolders(session(), { destinationId: "x" }, "/"), "Token expired"],
    ["browseDestinationFolders", "POST", "/api/sync/browse-cloud", { status: 500, json: {} }, () => browseDestinationFolders(session(), { pendingId: "x" }, "/"), "Could not list folders (500)"],
    ["enqueueSyncFile, unknown status", "POST", "/api/sync/enqueue-file", { status: 200, json: { status: "skipped", reason: "Already sent" } }, () => enqueueSyncFile(session(), "/Storage/a", ["d"]), "Already sent"],
    ["enqueueSyncFile, error", "POST", "/api/sync/enqueue-file", { status: 200, json: { error: "Plan limit" } }, () => enqueueSyncFile(session(), "/Storage/a", ["d"]), "Plan limit"],
    ["enqueueSyncFile, refused", "POST", "/api/sync/enqueue-file", empty500, () => enqueueSyncFile(session(), "/Storage/a", ["d"]), "The sync service could not send to those destinations."],
  ])("%s fails", async (_name, method, path, reply, call, text) => {
    await script(method, path, reply);
    await expect(call()).rejects.toThrow(text);
  });

  it("takes a held or ok send as sent", async () => {
    for (const status of ["held", "ok", "queued"]) {
      await script("POST", "/api/sync/enqueue-file", { status: 200, json: { status } });
      await expect(enqueueSyncFile(session(), "/Storage/a", ["d"])).resolves.toBeUndefined();
    }
  });

  it("answers the retry-all fallback without a message", async () => {
    await script("POST", "/api/sync/retry-all", { status: 200, body: "" });
    expect(await retryAllFailedSyncs(session())).toBe("Failed copies queued again.");
  });
});

describe("log fallback", () => {
  const filtered = { ...defaultLogFilters, status: "error" };

  it("lets a filtering service filter", async () => {
    const reply = await loadSyncLogs(session(), filtered);
    expect(reply).toMatchObject({ browse: true });
    expect(reply.client_filtered).toBeUndefined();
    expect((await lastRequest()).url).toContain("browse=1&limit=100&offset=0&status=error&sort=newest");
  });

  it("fetches the whole recent log from a service that does not filter", async () => {
    await script("GET", "/api/sync/logs", { status: 200, json: { entries: [{ file: "ignored" }] } });
    const reply = await loadSyncLogs(session(), filtered);
    expect(reply).toMatchObject({ browse: false, client_filtered: true, entries: [] });
    expect((await lastRequest()).url).toBe("/api/sync/logs?limit=500");
  });

  it("keeps the first reply when the second request fails", async () => {
    await script("GET", "/api/sync/logs", { status: 200, json: { entries: [{ file: "kept" }] } });
    await script("GET", "/api/sync/logs", { status: 500, body: "" });
    expect(await loadSyncLogs(session(), filtered)).toMatchObject({ client_filtered: true, entries: [{ file: "kept" }] });
  });
});

describe("addresses", () => {
  it("builds remote names from the user, the storage host and the nickname", () => {
    const user = { username: "Jo.Smith", serverUrl: "https://files1.example.com" };
    expect(remoteNameFor(user, "ftp", "Office FTP!")).toBe("ftp-jo-smith-files1-office-ftp");
    expect(remoteNameFor(user, "ftp", " !! ")).toBe("ftp-jo-smith-files1-dest");
    expect(remoteNameFor({ ...user, serverUrl: "not a url" }, "box", "B")).toBe("box-jo-smith-server-b");
    expect(remoteNameFor(user, "ftp", "x".repeat(50)).endsWith(`-${"x".repeat(40)}`)).toBe(true);
  });

  it("builds the cloud sign-in address with its default folder", () => {
    const url = new URL(destinationOAuthUrl({ username: "demo", serverUrl: "https://storage.ferrylane.localhost/" }, "dropbox", " Office Dropbox "));
    expect(url.pathname).toBe("/api/sync/oauth/dropbox");
    expect(Object.fromEntries(url.searchParams)).toEqual({ nickname: "Office Dropbox", username: "demo", folder: "Ferry Lane Sync", serverUrl: "https://storage.ferrylane.localhost" });
    expect(url.search).toContain("folder=Ferry%20Lane%20Sync");
  });

  it("points at the service's sync page", () => {
    expect(syncWebPageUrl()).toBe("https://app.ferrylane.localhost/sync");
  });
});
