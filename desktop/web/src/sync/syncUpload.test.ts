import { describe, expect, it, vi } from "vitest";
import type { Session } from "../app/session";
import { QuotaExceededUploadError } from "../storage/quotaNotice";
import { uploadIntoSyncFolder, type UploadDeps } from "./syncUpload";

const session = { accessToken: "t", username: "demo", serverUrl: "https://storage.ferrylane.localhost" } as Session;
const hold = { holdId: "h", ledgerKey: "l" };

function deps(overrides: Partial<UploadDeps> = {}): UploadDeps & { [K in keyof UploadDeps]: ReturnType<typeof vi.fn> } {
  return {
    fileSize: vi.fn(async (path: string) => (path.includes("missing") ? Promise.reject(new Error("No such file")) : path.length)),
    upload: vi.fn(async (_s: unknown, _f: string, path: string) => (path.includes("bad") ? Promise.reject(new Error("Too big")) : "sftpgo")),
    reserve: vi.fn(async () => hold),
    settle: vi.fn(),
    scan: vi.fn(async () => undefined),
    quotaNotice: vi.fn(),
    ...overrides,
  } as never;
}

describe("uploads into the sync folder", () => {
  it("reserves the sum once, reports the failed file and settles with the uploaded bytes", async () => {
    const d = deps();
    const progress: string[] = [];
    const paths = ["/u/a.jpg", "/u/bad.jpg", "/u/ccc.jpg"];
    const result = await uploadIntoSyncFolder(session, paths, "/Storage/In", (t) => progress.push(t), d);
    expect(result).toEqual({ error: "Uploaded 2 of 3. bad.jpg: Too big" });
    expect(d.reserve).toHaveBeenCalledExactlyOnceWith(session, paths.reduce((s, p) => s + p.length, 0));
    expect(d.upload).toHaveBeenCalledWith(session, "/Storage/In", "/u/a.jpg", { reserved: true });
    expect(d.settle).toHaveBeenCalledExactlyOnceWith(session, hold, "/u/a.jpg".length + "/u/ccc.jpg".length);
    expect(d.scan).toHaveBeenCalledOnce();
    expect(progress).toEqual(["Uploading 0 of 3…", "Uploading 1 of 3: a.jpg", "Uploading 2 of 3: bad.jpg", "Uploading 3 of 3: ccc.jpg"]);
  });

  it("counts a file whose size cannot be read as failed and leaves it out of the hold", async () => {
    const d = deps();
    const result = await uploadIntoSyncFolder(session, ["/u/missing.jpg", "/u/a.jpg"], "/Storage", () => {}, d);
    expect(result).toEqual({ error: "Uploaded 1 of 2. missing.jpg: No such file" });
    expect(d.reserve).toHaveBeenCalledWith(session, "/u/a.jpg".length);
    expect(d.upload).toHaveBeenCalledTimes(1);
  });

  it("names the root target via LIVE when a file went through the storage server", async () => {
    expect(await uploadIntoSyncFolder(session, ["/u/a.jpg"], "/Storage", () => {}, deps())).toEqual({ note: "Uploaded 1 file to /Storage (via LIVE)." });
  });

  it("stops before any upload when the allowance is refused, and settles nothing", async () => {
    const d = deps({ reserve: vi.fn(async () => Promise.reject(new QuotaExceededUploadError("storage", "plan_basic"))) });
    const result = await uploadIntoSyncFolder(session, ["/u/a.jpg"], "/Storage", () => {}, d);
    expect("error" in result && result.error).toMatch(/^Uploads have stopped/);
    expect(d.quotaNotice).toHaveBeenCalledWith("storage", "plan_basic", expect.stringMatching(/^Uploads have stopped/));
    expect(d.upload).not.toHaveBeenCalled();
    expect(d.settle).not.toHaveBeenCalled();
  });

  it("settles with nothing and asks for no scan when every upload failed", async () => {
    const d = deps();
    await uploadIntoSyncFolder(session, ["/u/bad.jpg"], "/Storage", () => {}, d);
    expect(d.settle).toHaveBeenCalledWith(session, hold, 0);
    expect(d.scan).not.toHaveBeenCalled();
  });
});
