import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SessionInvalidatedError } from "../app/session";
import { createFakeShell } from "../shell/fakeShell";
import { directSession, storageRequest } from "./directStorage";
import { createStorageFolder, downloadTarget, listStorageFolder, moveIntoFolder, removeStorageFile } from "./storageFiles";
import { freeStorageName, isStorageFolder } from "./storageNames";
import { bindStorageServices } from "./storageServices";
import { fakeKeeper, stubService, testSession, type Reply } from "./testing/fakeService";

describe("storage names", () => {
  it.each<[{ size: number; mode?: unknown }, boolean]>([
    [{ size: -1 }, true],
    [{ size: 0, mode: "40755" }, true],
    [{ size: 0, mode: "040755" }, true],
    [{ size: 0, mode: "16877" }, true],
    [{ size: 0, mode: 0o40755 }, true],
    [{ size: 0, mode: 2147484141 }, true],
    [{ size: 10, mode: 0o100644 }, false],
    [{ size: 10, mode: "100644" }, false],
    [{ size: 10, mode: 0o120777 }, false],
    [{ size: 10, mode: "rwxr-xr-x" }, false],
    [{ size: 0 }, false],
  ])("isStorageFolder(%j) is %s", (entry, folder) => {
    expect(isStorageFolder(entry)).toBe(folder);
  });

  it.each([
    ["a.jpg", [], "a.jpg"],
    ["a.jpg", ["a.jpg", "a (2).jpg"], "a (3).jpg"],
    [".hidden", [".hidden"], ".hidden (2)"],
    ["notes", ["notes"], "notes (2)"],
    ["x.tar.gz", ["x.tar.gz"], "x.tar (2).gz"],
  ])("freeStorageName(%j, %j)", (name, taken, expected) => {
    expect(freeStorageName(name, taken)).toBe(expected);
  });

  it("falls back to the time once 2 to 999 are taken", () => {
    const taken = ["a.jpg", ...Array.from({ length: 998 }, (_, i) => `a (${i + 2}).jpg`)];
    expect(freeStorageName("a.jpg", taken, () => 1700000000000)).toBe("a-1700000000000.jpg");
  });
});

// The storage server as the back end's request command reaches it: answers by endpoint.
function storageServer(answer: (endpoint: string, method: string, args: Record<string, unknown>) => { status: number; body?: string }) {
  const shell = createFakeShell();
  const requests: Record<string, unknown>[] = [];
  shell.handle("sftpgo_user_request", (args) => {
    const a = args as Record<string, unknown>;
    requests.push(a);
    const { status, body = "" } = answer(String(a.endpoint), String(a.method), a);
    return { status, body };
  });
  return { shell, requests, restore: shell.install() };
}

let restore = () => {};
afterEach(() => {
  restore();
  vi.unstubAllGlobals();
});

describe("direct storage credentials", () => {
  it("renews, then fetches a download credential, and saves it into the shared session", async () => {
    const { keeper, renewals } = fakeKeeper(() => ({ accessToken: "at_2" }));
    bindStorageServices({ keeper });
    const service = stubService((call) =>
      call.path === "/api/sftpgo-user/download-credential" ? { status: 200, json: { apiKey: " key_1 ", serverUrl: "https://s2.ferrylane.localhost" } } : undefined,
    );
    const session = testSession();
    const direct = await directSession(session);
    expect(direct).toBe(session);
    expect([renewals.length, session.accessToken, session.directApiKey, session.serverUrl]).toEqual([1, "at_2", "key_1", "https://s2.ferrylane.localhost"]);
    expect(service.calls[0]?.headers).toEqual({ Authorization: "Bearer at_2", "X-Server-Url": "https://storage.ferrylane.localhost" });
  });

  it.each<[string, Reply]>([
    ["a refusal", { status: 403 }],
    ["an answer without a credential", { status: 200, json: { apiKey: "  " } }],
  ])("fails plainly after %s", async (_, reply) => {
    bindStorageServices({ keeper: fakeKeeper().keeper });
    stubService(() => reply);
    await expect(directSession(testSession())).rejects.toThrow("Could not connect directly to storage. Sign out and sign in again.");
  });

  it("ends the session when a renewal fails for another reason", async () => {
    const { keeper, reports } = fakeKeeper(() => {
      throw new Error("socket closed");
    });
    bindStorageServices({ keeper });
    await expect(directSession(testSession())).rejects.toBeInstanceOf(SessionInvalidatedError);
    expect(reports).toHaveLength(1);
  });

  it("sends a refused call once more with renewed credentials, and no more", async () => {
    const { keeper } = fakeKeeper(() => ({ directJwt: "jwt_new" }));
    bindStorageServices({ keeper });
    const server = storageServer(() => ({ status: 401, body: "expired" }));
    restore = server.restore;
    const answer = await storageRequest(testSession({ directApiKey: "key_old" }), "dirs?path=%2FStorage", { method: "get" });
    expect(answer).toEqual({ status: 401, body: "expired" });
    expect(server.requests.map((r) => [r.method, r.apiKey, r.accessToken])).toEqual([
      ["GET", "key_old", null],
      ["GET", null, "jwt_new"],
    ]);
  });
});

describe("storage folders and files", () => {
  beforeEach(() => {
    bindStorageServices({ keeper: fakeKeeper().keeper });
    // The object-store view is not offered: every call goes to the storage server.
    stubService(() => ({ status: 200, json: { mode: "sftpgo" } }));
  });
  const session = () => testSession({ directApiKey: "key_ann" });

  it("lists a folder from the storage server with full paths", async () => {
    const server = storageServer(() => ({ status: 200, body: JSON.stringify([{ name: "Shoot", size: 0, mode: 2147484141 }]) }));
    restore = server.restore;
    expect(await listStorageFolder(session(), "/Storage/A B")).toEqual([{ name: "Shoot", size: 0, mode: 2147484141, path: "/Storage/A B/Shoot" }]);
    expect(server.requests[0]?.endpoint).toBe("dirs?path=%2FStorage%2FA%20B");
    server.shell.handle("sftpgo_user_request", () => ({ status: 404, body: "" }));
    await expect(listStorageFolder(session(), "/Storage/gone")).rejects.toThrow("Failed to list folder (404)");
  });

  it.each<[number, string, string | null]>([
    [201, "", null],
    [400, "", null],
    [409, "", null],
    [500, "Folder already EXISTS", null],
    [500, " disk full ", "disk full"],
    [503, "", "Failed to create folder (503)"],
  ])("createStorageFolder answered %d %j", async (status, body, failure) => {
    const server = storageServer(() => ({ status, body }));
    restore = server.restore;
    const made = createStorageFolder(session(), "/Storage/New/");
    if (failure) await expect(made).rejects.toThrow(failure);
    else await expect(made).resolves.toBeUndefined();
    expect(server.requests[0]).toMatchObject({ endpoint: "dirs?path=%2FStorage%2FNew&mkdir_parents=true", method: "POST" });
  });

  it("leaves the roots alone", async () => {
    const server = storageServer(() => ({ status: 500 }));
    restore = server.restore;
    await createStorageFolder(session(), "/Storage/");
    await createStorageFolder(session(), "/");
    expect(server.requests).toEqual([]);
  });

  it("counts a missing file as removed", async () => {
    const statuses = [404, 500];
    const server = storageServer(() => ({ status: statuses.shift()!, body: "" }));
    restore = server.restore;
    await removeStorageFile(session(), "/Storage/a.jpg");
    await expect(removeStorageFile(session(), "/Storage/a.jpg")).rejects.toThrow("Could not remove file (500)");
    expect(server.requests[0]).toMatchObject({ endpoint: "files?path=%2FStorage%2Fa.jpg", method: "DELETE" });
  });

  it("moves a file into a folder under a free name, and a vanished file counts as moved", async () => {
    let moveStatus = 200;
    const server = storageServer((endpoint, method) => {
      if (endpoint.startsWith("dirs?") && method === "GET") return { status: 200, body: JSON.stringify([{ name: "a.jpg", size: 1 }]) };
      if (endpoint.startsWith("file-actions/move")) return { status: moveStatus, body: moveStatus === 404 ? "Not found" : "" };
      return { status: 201 };
    });
    restore = server.restore;
    await moveIntoFolder(session(), "/Storage/in/a.jpg", "a.jpg", "/Storage/done/");
    expect(server.requests.at(-1)?.endpoint).toBe("file-actions/move?path=%2FStorage%2Fin%2Fa.jpg&target=%2FStorage%2Fdone%2Fa%20(2).jpg");
    moveStatus = 404;
    await expect(moveIntoFolder(session(), "/Storage/in/a.jpg", "a.jpg", "/Storage/done")).resolves.toBeUndefined();
    const before = server.requests.length;
    await moveIntoFolder(session(), "/Storage/done/a.jpg", "a.jpg", "/Storage/done");
    expect(server.requests).toHaveLength(before);
  });

  it("gives a direct download target without an object-store ticket", async () => {
    expect(await downloadTarget(session(), "/Storage/a b.jpg")).toEqual({
      mode: "direct",
      url: "https://storage.ferrylane.localhost/api/v2/user/files?path=%2FStorage%2Fa%20b.jpg",
      apiKey: "key_ann",
      accessToken: null,
      serverUrl: "https://storage.ferrylane.localhost",
    });
  });
});

describe("object-store view", () => {
  beforeEach(() => bindStorageServices({ keeper: fakeKeeper().keeper }));
  const session = () => testSession({ directJwt: "jwt_1" });

  it("lists and gives download tickets from the service when it offers them", async () => {
    stubService((call) => {
      const action = (call.body as { action: string }).action;
      if (action === "list") return { status: 200, json: { mode: "b2", files: [{ name: "x", path: "/Storage/x", size: -1 }] } };
      return { status: 200, json: { mode: "b2", url: "https://f000.objects.localhost/file/x", authorization: "dl_1", size: 5 } };
    });
    expect(await listStorageFolder(session())).toEqual([{ name: "x", path: "/Storage/x", size: -1 }]);
    expect(await downloadTarget(session(), "/Storage/x")).toEqual({
      mode: "b2",
      url: "https://f000.objects.localhost/file/x",
      apiKey: null,
      accessToken: "dl_1",
      serverUrl: "https://storage.ferrylane.localhost",
      size: 5,
    });
  });

  it("turns a refused download ticket into the download quota error", async () => {
    stubService((call) => (call.path === "/api/caption/config" ? { status: 500 } : { status: 413 }));
    await expect(downloadTarget(session(), "/Storage/x")).rejects.toMatchObject({ name: "QuotaExceededUploadError", kind: "download" });
  });
});
