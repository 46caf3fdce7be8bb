import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { QuotaExceededUploadError, forgetPlanKeys } from "./quotaNotice";
import { bindStorageServices } from "./storageServices";
import { fakeKeeper, stubService, testSession, type Reply, type ServiceCall } from "./testing/fakeService";
import { uploadLocalPath, uploadToFolder } from "./uploadClient";

const objectSession = {
  mode: "b2",
  uploadUrl: "https://upload.objects.localhost/b2api/v2/b2_upload_file/bucket/1",
  authorizationToken: "up_token",
  fileName: "owner/Storage/a.jpg",
  objectKey: "owner/Storage/a.jpg",
  virtualPath: "/Storage/a.jpg",
};

let shell: ReturnType<typeof createFakeShell>;
let restore: () => void;
const uploads = () => shell.calls.filter((c) => c.command === "upload_local_file").map((c) => c.args as Record<string, unknown>);

beforeEach(() => {
  shell = createFakeShell();
  shell.handle("upload_local_file", () => null);
  shell.handle("local_file_size", () => 2048);
  shell.handle("transfer_sync", () => null);
  restore = shell.install();
  bindStorageServices({ keeper: fakeKeeper().keeper });
});
afterEach(() => {
  restore();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  forgetPlanKeys();
});

// A service answering the upload session as given and everything else with 200.
function service(session: Reply | undefined, more: (call: ServiceCall) => Reply | undefined = () => undefined) {
  return stubService((call) => {
    if (call.path === "/api/storage/upload-session") return session;
    if (call.path === "/api/caption/config") return { status: 200, json: { config: {}, planAccess: { planKey: "pro" } } };
    return more(call) ?? { status: 200, json: {} };
  });
}

const direct = testSession({ directApiKey: "key_ann" });

describe("uploadToFolder", () => {
  it("sends the file to the object store and tells the service it is complete", async () => {
    const calls = service({ status: 200, json: objectSession });
    await expect(uploadToFolder(direct, "/Storage", "/tmp/a.jpg", "a.jpg", 2048, "upload:/tmp/a.jpg")).resolves.toBe("b2");
    expect(uploads()).toEqual([
      {
        localPath: "/tmp/a.jpg",
        uploadUrl: objectSession.uploadUrl,
        authMode: "b2",
        accessToken: "up_token",
        serverUrl: direct.serverUrl,
        apiKey: null,
        expectedSize: 2048,
        b2FileName: objectSession.fileName,
        progressId: "upload:/tmp/a.jpg",
      },
    ]);
    expect(calls.calls.at(-1)).toMatchObject({ path: "/api/storage/upload-complete", body: { virtualPath: "/Storage/a.jpg", objectKey: objectSession.objectKey, size: 2048 } });
  });

  it.each<[string, Reply | undefined, number]>([
    ["an empty file", { status: 200, json: objectSession }, 0],
    ["a network failure", "network-down", 10],
    ["a refusal", { status: 500 }, 10],
    ["a storage-server mode", { status: 200, json: { mode: "sftpgo" } }, 10],
    ["no object key", { status: 200, json: { ...objectSession, objectKey: "" } }, 10],
    ["no upload token", { status: 200, json: { ...objectSession, authorizationToken: undefined } }, 10],
  ])("goes straight to the storage server after %s", async (_, reply, size) => {
    service(reply);
    await expect(uploadToFolder(direct, "/Storage/Shoot/", "/tmp/a b.jpg", "a b.jpg", size, "p")).resolves.toBe("sftpgo");
    expect(uploads()).toEqual([
      {
        localPath: "/tmp/a b.jpg",
        uploadUrl: `${direct.serverUrl}/api/v2/user/files/upload?path=%2FStorage%2FShoot%2Fa%20b.jpg`,
        authMode: "direct",
        accessToken: null,
        serverUrl: direct.serverUrl,
        apiKey: "key_ann",
        expectedSize: size > 0 ? size : null,
        progressId: "p",
      },
    ]);
  });

  it("retries completion after 400 and 800 ms", async () => {
    vi.useFakeTimers();
    const answers = [500, 500, 200];
    const calls = service({ status: 200, json: objectSession }, (call) =>
      call.path === "/api/storage/upload-complete" ? { status: answers.shift()!, json: { error: "busy" } } : undefined,
    );
    const done = uploadToFolder(direct, "/Storage", "/tmp/a.jpg", "a.jpg", 2048, "p");
    const completions = () => calls.calls.filter((c) => c.path === "/api/storage/upload-complete").length;
    for (let turn = 0; turn < 100 && completions() === 0; turn++) await vi.advanceTimersByTimeAsync(0);
    expect(completions()).toBe(1);
    await vi.advanceTimersByTimeAsync(399);
    expect(completions()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(completions()).toBe(2);
    await vi.advanceTimersByTimeAsync(799);
    expect(completions()).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    await expect(done).resolves.toBe("b2");
  });

  it.each<[number[], string | RegExp | typeof QuotaExceededUploadError, number]>([
    [[409], "Name taken", 1],
    [[400], "Name taken", 1],
    [[401], "Name taken", 1],
    [[413], QuotaExceededUploadError, 1],
    [[500, 502, 503], "Name taken", 3],
  ])("completion answered %j fails after %#", async (statuses, failure, tries) => {
    vi.useFakeTimers();
    const calls = service({ status: 200, json: objectSession }, (call) =>
      call.path === "/api/storage/upload-complete" ? { status: statuses.shift()!, json: { error: "Name taken" } } : undefined,
    );
    const done = uploadToFolder(direct, "/Storage", "/tmp/a.jpg", "a.jpg", 2048, "p");
    const caught = done.catch((error: unknown) => error);
    await vi.runAllTimersAsync();
    const error = await caught;
    if (typeof failure === "function") expect(error).toBeInstanceOf(failure);
    else expect((error as Error).message).toMatch(failure);
    expect(calls.calls.filter((c) => c.path === "/api/storage/upload-complete")).toHaveLength(tries);
  });

  it("turns a refused upload session for size into the storage quota error", async () => {
    service({ status: 413 });
    const error = await uploadToFolder(direct, "/Storage", "/tmp/a.jpg", "a.jpg", 10, "p").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(QuotaExceededUploadError);
    expect(error).toMatchObject({ kind: "storage", planKey: "pro" });
    expect(uploads()).toEqual([]);
  });
});

describe("uploadLocalPath", () => {
  const holdCalls = (calls: ServiceCall[]) => calls.filter((c) => c.path === "/api/quota/hold").map((c) => c.body);

  it("holds the allowance, settles what was kept, asks for a scan and shows its board row", async () => {
    const calls = service({ status: 200, json: objectSession }, (call) =>
      call.path === "/api/quota/hold" && (call.body as { action: string }).action === "reserve" ? { status: 200, json: { holdId: "h1", ledgerKey: "l1" } } : undefined,
    );
    await expect(uploadLocalPath(direct, "/Storage", "/Users/ann/Shoot/a.jpg")).resolves.toBe("b2");
    await vi.waitFor(() => expect(calls.paths()).toContain("POST /api/storage/upload-scan"));
    expect(holdCalls(calls.calls)).toEqual([
      { action: "reserve", server: direct.serverUrl, username: "ann", bytes: 2048 },
      { action: "settle", server: direct.serverUrl, username: "ann", holdId: "h1", ledgerKey: "l1", keptBytes: 2048 },
    ]);
    expect(calls.calls.find((c) => c.path === "/api/storage/upload-scan")?.body).toEqual({});
    await vi.waitFor(() => expect(shell.calls.filter((c) => c.command === "transfer_sync")).toHaveLength(2));
    expect(shell.calls.filter((c) => c.command === "transfer_sync").map((c) => (c.args as { active: unknown[] }).active)).toEqual([
      [{ id: "upload:/Users/ann/Shoot/a.jpg", direction: "upload", name: "a.jpg", source: "Upload", bytesTotal: 2048 }],
      [],
    ]);
  });

  it("settles nothing kept when the upload fails, and drops its row", async () => {
    shell.handle("upload_local_file", () => {
      throw "Upload failed (500)";
    });
    const calls = service({ status: 200, json: { mode: "sftpgo" } }, (call) =>
      call.path === "/api/quota/hold" ? { status: 200, json: { holdId: "h1", ledgerKey: "l1" } } : undefined,
    );
    await expect(uploadLocalPath(direct, "/Storage", "/tmp/x.jpg", { fileName: "../evil/y.jpg" })).rejects.toThrow("Unsafe file name: ../evil/y.jpg");
    await expect(uploadLocalPath(direct, "/Storage", "/tmp/x.jpg", { fileName: "sub/y.jpg" })).rejects.toThrow("Upload failed (500)");
    await vi.waitFor(() => expect(holdCalls(calls.calls)).toHaveLength(2));
    expect(holdCalls(calls.calls)[1]).toMatchObject({ action: "settle", keptBytes: 0 });
    expect(uploads()[0]?.uploadUrl).toMatch(/path=%2FStorage%2Fy\.jpg$/);
    expect(calls.paths()).not.toContain("POST /api/storage/upload-scan");
  });

  it.each<[string, Reply, unknown]>([
    ["refused for size", { status: 413 }, QuotaExceededUploadError],
    ["not answered", { status: 502 }, "Could not check storage allowance"],
  ])("stops before sending when the allowance is %s", async (_, reply, failure) => {
    service({ status: 200, json: objectSession }, (call) => (call.path === "/api/quota/hold" ? reply : undefined));
    const error = await uploadLocalPath(direct, "/Storage", "/tmp/a.jpg").catch((e: unknown) => e);
    if (typeof failure === "string") expect((error as Error).message).toBe(failure);
    else expect(error).toBeInstanceOf(failure as typeof QuotaExceededUploadError);
    expect(uploads()).toEqual([]);
  });

  it("skips the hold and the scan when the caller already reserved", async () => {
    const calls = service({ status: 200, json: objectSession });
    await uploadLocalPath(direct, "/Storage", "/tmp/a.jpg", { reserved: true });
    expect(calls.paths().filter((p) => p.includes("quota") || p.includes("scan"))).toEqual([]);
  });
});
