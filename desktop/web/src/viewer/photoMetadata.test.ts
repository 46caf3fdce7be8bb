import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { iptcFieldsFromXmp, isMissingSidecarError, xmpSidecarPath } from "./iptcFields";
import { readLocalIptc, settleLocalIptc, storageWriteBusy, writeLocalIptc, writeStorageIptc } from "./photoMetadata";
import { resetViewerCopies, viewerCacheName } from "./viewerCopies";

const storage = vi.hoisted(() => ({ downloadTarget: vi.fn(), listStorageFolder: vi.fn() }));
const uploads = vi.hoisted(() => ({ uploadLocalPath: vi.fn() }));
vi.mock("../storage/storageFiles", () => storage);
vi.mock("../storage/uploadClient", () => uploads);

describe("sidecar paths and missing sidecars", () => {
  it.each<[string, string]>([
    ["/a/IMG_1.CR3", "/a/IMG_1.xmp"],
    ["C:\\Pics\\trip.v2\\IMG.jpg", "C:\\Pics\\trip.v2\\IMG.xmp"],
    ["/a/noext", "/a/noext.xmp"],
    ["/a/.hidden", "/a/.hidden.xmp"],
    ["/a/photo.tar.jpg", "/a/photo.tar.xmp"],
  ])("%s -> %s", (photo, sidecar) => {
    expect(xmpSidecarPath(photo)).toBe(sidecar);
  });

  it.each<[string, boolean]>([
    ["Download failed (404)", true],
    ["File does not exist", true],
    ["stat: no such file", true],
    ["Download failed (503)", false],
    ["404 behind a network error", false],
    ["quota exceeded: not found", false],
    ["Request timed out", false],
    ["Download failed (1404)", false],
    ["Permission denied", false],
  ])("%s: missing %s", (message, missing) => {
    expect(isMissingSidecarError(message)).toBe(missing);
  });
});

describe("fields of an XMP packet", () => {
  const packet = (body: string) =>
    `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" xmlns:xmp="http://ns.adobe.com/xap/1.0/">${body}</rdf:Description></rdf:RDF></x:xmpmeta>`;

  it("maps description and credit to caption and credit", () => {
    const fields = iptcFieldsFromXmp(packet(`<dc:description><rdf:Alt><rdf:li xml:lang="x-default">Harbour</rdf:li></rdf:Alt></dc:description><photoshop:Credit>Ann</photoshop:Credit><photoshop:City>Oslo</photoshop:City>`));
    expect(fields).toEqual({ caption: "Harbour", credit: "Ann", city: "Oslo" });
  });

  it("gives nothing for a packet with only a rating, and refuses broken text", () => {
    expect(iptcFieldsFromXmp(packet(`<xmp:Rating>3</xmp:Rating>`))).toEqual({});
    expect(() => iptcFieldsFromXmp("<x:xmpmeta")).toThrow("Invalid XMP file format");
  });
});

const pathOf = (args: unknown) => (args as { path: string }).path;

describe("local and storage writes", () => {
  const session = { serverUrl: "https://files.example.test", username: "ann", accessToken: "t" } as never;
  let shell: FakeShell;
  let uninstall: () => void;
  let files: Map<string, number>;

  beforeEach(() => {
    resetViewerCopies();
    files = new Map();
    shell = createFakeShell();
    uninstall = shell.install();
    shell.handle("viewer_cache_dir", () => "/cache");
    shell.handle("local_file_size", (a) => files.get(pathOf(a)) ?? Promise.reject("Local file was not found"));
    shell.handle("remove_local_file", (a) => void files.delete(pathOf(a)));
    storage.downloadTarget.mockReset().mockImplementation(async (_s, path: string) => ({ mode: "direct", url: `https://files.example.test/get?path=${path}`, apiKey: "k", accessToken: null, serverUrl: "https://files.example.test", size: path.endsWith(".xmp") ? 0 : 10 }));
    uploads.uploadLocalPath.mockReset().mockResolvedValue("sftpgo");
  });
  afterEach(() => uninstall());

  it("reads persons into personInImage", async () => {
    shell.handle("read_local_rename_metadata", () => ({ caption: "c", persons: "Ann, Bob", capturedAt: "2024:01:02" }));
    const read = await readLocalIptc("/a.jpg");
    expect(read).toMatchObject({ caption: "c", personInImage: "Ann, Bob", capturedAt: "2024:01:02", city: "" });
  });

  it("skips without a command when no IPTC key is given, and sends missing values as empty text", async () => {
    shell.handle("apply_local_image_metadata", () => "exiftool");
    expect(await writeLocalIptc("/a.jpg", { rating: "3" })).toBe("skipped");
    expect(shell.calls.some((c) => c.command === "apply_local_image_metadata")).toBe(false);
    expect(await writeLocalIptc("/a.jpg", { caption: "Hi", city: undefined, rating: "2" })).toBe("exiftool");
    expect(shell.calls.at(-1)?.args).toEqual({ path: "/a.jpg", fields: { caption: "Hi", city: "" } });
  });

  it("runs the writes of one path in order, past a failure, and counts them busy until settled", async () => {
    const order: string[] = [];
    let first = (_: unknown) => {};
    shell.handle("apply_local_image_metadata", (a) => {
      order.push((a as { fields: { caption: string } }).fields.caption);
      if (order.length === 1) return new Promise((_, reject) => (first = reject));
      return "exiftool";
    });
    const a = writeLocalIptc("/a.jpg", { caption: "one" });
    const b = writeLocalIptc("/a.jpg", { caption: "two" });
    expect(storageWriteBusy("/a.jpg")).toBe(true);
    await vi.waitFor(() => expect(order).toEqual(["one"]));
    first("disk full");
    await expect(a).rejects.toBe("disk full");
    expect(await b).toBe("exiftool");
    expect(order).toEqual(["one", "two"]);
    await settleLocalIptc("/a.jpg");
    expect(storageWriteBusy("/a.jpg")).toBe(false);
  });

  const copyPath = () => `/cache/${viewerCacheName(session, "/Storage/T/IMG.jpg")}`;

  it("drops a stale local sidecar when the storage sidecar is not there, then uploads the photo", async () => {
    files.set(copyPath(), 10);
    files.set(xmpSidecarPath(copyPath()), 99);
    shell.handle("download_remote_file", (a) => ((a as { localPath: string }).localPath.endsWith(".xmp") ? Promise.reject("Download failed (404)") : null));
    shell.handle("apply_local_image_metadata", () => "exiftool");
    expect(await writeStorageIptc(session, "/Storage/T/IMG.jpg", { caption: "Harbour" })).toBe("exiftool");
    expect(files.has(xmpSidecarPath(copyPath()))).toBe(false);
    expect(uploads.uploadLocalPath).toHaveBeenCalledWith(session, "/Storage/T", copyPath(), { fileName: "IMG.jpg" });
  });

  it("uploads the sidecar under the photo's sidecar name when ExifTool wrote one", async () => {
    files.set(copyPath(), 10);
    shell.handle("download_remote_file", () => null);
    shell.handle("apply_local_image_metadata", () => "sidecar");
    expect(await writeStorageIptc(session, "/Storage/T/IMG.jpg", { caption: "Harbour" })).toBe("sidecar");
    expect(uploads.uploadLocalPath).toHaveBeenCalledWith(session, "/Storage/T", xmpSidecarPath(copyPath()), { fileName: "IMG.xmp" });
  });

  it("fails the write when the sidecar cannot be reached, and forgets the copy when the upload fails", async () => {
    files.set(copyPath(), 10);
    shell.handle("download_remote_file", () => Promise.reject("Download failed (503)"));
    shell.handle("apply_local_image_metadata", () => "exiftool");
    await expect(writeStorageIptc(session, "/Storage/T/IMG.jpg", { caption: "x" })).rejects.toBe("Download failed (503)");
    expect(shell.calls.some((c) => c.command === "apply_local_image_metadata")).toBe(false);

    shell.handle("download_remote_file", () => null);
    uploads.uploadLocalPath.mockRejectedValue(new Error("Upload failed"));
    await expect(writeStorageIptc(session, "/Storage/T/IMG.jpg", { caption: "x" })).rejects.toThrow("Upload failed");
    expect(shell.calls.filter((c) => c.command === "remove_local_file").map((c) => (c.args as { path: string }).path)).toContain(copyPath());
  });
});
