import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { memoryStore } from "../shell/keyValueStore";
import { localDestination, safeFileName, sameLocalPath } from "./localNames";
import { renameBeforeUpload, renameCaptionedFile, type RenameSettings } from "./localRename";
import { bindStorageServices } from "./storageServices";
import { fakeKeeper, stubService, testSession, type ServiceCall } from "./testing/fakeService";

describe("safe local names", () => {
  it.each([
    ["a.jpg", "a.jpg"],
    [" dir\\sub\\b.jpg ", "b.jpg"],
    ["./x/./c.jpg/", "c.jpg"],
  ])("safeFileName(%j) is %j", (name, safe) => {
    expect(safeFileName(name)).toBe(safe);
  });

  it.each([
    ["../a.jpg", "Unsafe file name: ../a.jpg"],
    ["a\\..\\b", "Unsafe file name: a\\..\\b"],
    ["", "Invalid file name: "],
    ["/./", "Invalid file name: /./"],
    ["a\u0000b", "Invalid file name: a\u0000b"],
  ])("safeFileName(%j) fails", (name, failure) => {
    expect(() => safeFileName(name)).toThrow(failure);
  });

  it("builds download destinations and compares paths", () => {
    expect(localDestination("/Users/ann/In//", "sub/a.jpg")).toBe("/Users/ann/In/a.jpg");
    expect(() => localDestination("/", "a.jpg")).toThrow("Local destination folder is not set");
    expect(sameLocalPath("C:\\shots\\", "C:/shots")).toBe(true);
    expect(sameLocalPath("/a/b", "/a/c")).toBe(false);
  });
});

const settings: RenameSettings = { configured: true, isPaused: false, pattern: "{event}_{seqn}", padWidth: 4, sequence: 30 };
const serverUrl = "https://storage.ferrylane.localhost";

describe("renameBeforeUpload", () => {
  let shell: ReturnType<typeof createFakeShell>;
  let restore: () => void;
  let store: ReturnType<typeof memoryStore>;
  let taken: Set<string>;
  let service: { calls: ServiceCall[] };
  const renames = () => shell.calls.filter((c) => c.command === "rename_local_file_to").map((c) => (c.args as { fileName: string }).fileName);

  beforeEach(() => {
    shell = createFakeShell();
    taken = new Set();
    shell.handle("read_local_rename_metadata", () => ({ event: "Final" }));
    shell.handle("rename_local_file_to", (args) => {
      const { sourcePath, fileName } = args as { sourcePath: string; fileName: string };
      if (taken.has(fileName)) throw "A file with that name is already in the folder";
      return `${sourcePath.slice(0, sourcePath.lastIndexOf("/"))}/${fileName}`;
    });
    restore = shell.install();
    store = memoryStore({ [`localRenameSequence:${serverUrl}`]: 12 });
    bindStorageServices({ keeper: fakeKeeper().keeper, store });
    service = stubService(() => ({ status: 200, json: {} }));
  });
  afterEach(() => {
    restore();
    vi.unstubAllGlobals();
  });

  const file = { name: "IMG_0001.JPG", path: "/Users/ann/Shoot/IMG_0001.JPG", size: 99 };

  it("takes the larger sequence, stores the next and moves the account's on", async () => {
    expect(await renameBeforeUpload(testSession(), file, settings)).toEqual({ name: "Final_0030.JPG", path: "/Users/ann/Shoot/Final_0030.JPG", size: 99 });
    expect(store.values.get(`localRenameSequence:${serverUrl}`)).toBe(31);
    await vi.waitFor(() => expect(service.calls.map((c) => [c.path, c.body])).toEqual([["/api/sync/rename-seq/reset", { sequence: 31, padWidth: 4 }]]));
  });

  it("steps past names already in the folder", async () => {
    taken = new Set(["Final_0030.JPG", "Final_0031.JPG"]);
    expect((await renameBeforeUpload(testSession(), file, settings)).name).toBe("Final_0032.JPG");
    expect(renames()).toEqual(["Final_0030.JPG", "Final_0031.JPG", "Final_0032.JPG"]);
    expect(store.values.get(`localRenameSequence:${serverUrl}`)).toBe(33);
  });

  it("gives up after 20 names", async () => {
    taken = new Set(Array.from({ length: 20 }, (_, i) => `Final_${String(30 + i).padStart(4, "0")}.JPG`));
    await expect(renameBeforeUpload(testSession(), file, settings)).rejects.toThrow("Could not find a free name for IMG_0001.JPG in /Users/ann/Shoot");
    expect(renames()).toHaveLength(20);
  });

  it.each<[string, RenameSettings, string]>([
    ["not configured", { ...settings, configured: false }, "IMG_0001.JPG"],
    ["paused", { ...settings, isPaused: true }, "IMG_0001.JPG"],
    ["already renamed", settings, "Final_0007.JPG"],
  ])("keeps the file when %s", async (_, given, name) => {
    const same = { ...file, name, path: `/Users/ann/Shoot/${name}` };
    expect(await renameBeforeUpload(testSession(), same, given)).toBe(same);
    expect(renames()).toEqual([]);
    expect(store.values.get(`localRenameSequence:${serverUrl}`)).toBe(12);
  });

  it("renames without metadata when it cannot be read, extra fields win, and other failures pass through", async () => {
    shell.handle("read_local_rename_metadata", () => {
      throw "exiftool is missing";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect((await renameBeforeUpload(testSession(), file, settings, { event: "Derby" })).name).toBe("Derby_0030.JPG");
    expect(warn).toHaveBeenCalledWith("[local-rename] metadata was not read", "exiftool is missing");
    shell.handle("rename_local_file_to", () => {
      throw "Source file is no longer on disk";
    });
    await expect(renameBeforeUpload(testSession(), file, settings)).rejects.toThrow("Source file is no longer on disk");
    warn.mockRestore();
  });

  it("renames a captioned file by the account's settings, or keeps its name when they cannot be loaded", async () => {
    let status = 200;
    service = stubService((call) =>
      call.path === "/api/sync/rename-status" ? { status, json: { configured: true, pattern: "{headline}_{seqn}", sequence: 3, padWidth: 3 } } : { status: 200 },
    );
    expect(await renameCaptionedFile(testSession(), "/Users/ann/Out/IMG_1.jpg", { headline: ["  ", " Cup "], description: "x" })).toBe("/Users/ann/Out/Cup_012.jpg");
    status = 500;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await renameCaptionedFile(testSession(), "/Users/ann/Out/IMG_2.jpg", { headline: "Cup" })).toBe("/Users/ann/Out/IMG_2.jpg");
    expect(warn).toHaveBeenCalledWith("[local-rename] captioned file kept its name");
    warn.mockRestore();
  });
});
