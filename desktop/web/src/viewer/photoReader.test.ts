import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { forgetStoragePhotoInfo } from "./photoInfoMemory";
import { changeMarks } from "./photoMarks";
import { createPhotoReader, localReadDelayMs, shownMarks, type PhotoReading } from "./photoReader";
import type { TetherMark } from "../tether/marks";

const copies = vi.hoisted(() => ({ localCopyOfStorageFile: vi.fn() }));
vi.mock("./viewerCopies", () => copies);

const session = { serverUrl: "https://s.test", username: "ann", accessToken: "t" };
let shell: FakeShell;
let uninstall: () => void;
let readings: PhotoReading[];
let infos: Record<string, object>;
const last = () => readings.at(-1) as PhotoReading;

beforeEach(() => {
  vi.useFakeTimers();
  readings = [];
  infos = {};
  shell = createFakeShell();
  uninstall = shell.install();
  shell.handle("read_local_photo_info", (args) => {
    const paths = (args as { paths: string[] }).paths;
    return paths.flatMap((path) => (infos[path] ? [{ path, ...infos[path] }] : []));
  });
  copies.localCopyOfStorageFile.mockReset().mockImplementation(async (_s, path: string) => {
    if (path.endsWith(".xmp") && !infos[`/cache${path}`]) throw new Error("Download failed (404)");
    return `/cache${path}`;
  });
});
afterEach(() => {
  uninstall();
  vi.useRealTimers();
});

const readsOf = () => shell.calls.filter((c) => c.command === "read_local_photo_info").map((c) => (c.args as { paths: string[] }).paths);

describe("reading local photos", () => {
  it("reads once, 350 ms after the list last changed, and drops a late answer", async () => {
    infos["/p/a.jpg"] = { rating: 3 };
    infos["/p/b.jpg"] = { colorClass: 2 };
    const reader = createPhotoReader((r) => readings.push(r));
    reader.update({ paths: ["/p/a.jpg"], session: null, focus: null });
    await vi.advanceTimersByTimeAsync(200);
    reader.update({ paths: ["/p/a.jpg", "/p/b.jpg"], session: null, focus: null });
    await vi.advanceTimersByTimeAsync(localReadDelayMs - 1);
    expect(readsOf()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(readsOf()).toEqual([["/p/a.jpg", "/p/b.jpg"]]);
    expect(last().marks).toEqual({ "/p/a.jpg": { stars: 3, color: "", killed: false }, "/p/b.jpg": { stars: 0, color: "red", killed: false } });
    reader.stop();
  });

  it("shows the failure's text, or its own when there is none", async () => {
    shell.handle("read_local_photo_info", () => Promise.reject(""));
    const reader = createPhotoReader((r) => readings.push(r));
    reader.update({ paths: ["/p/a.jpg"], session: null, focus: null });
    await vi.advanceTimersByTimeAsync(localReadDelayMs);
    expect(last().error).toBe("Metadata could not be read.");
    reader.update({ paths: [], session: null, focus: null });
    expect(last()).toEqual({ info: {}, marks: {}, error: null });
    reader.stop();
  });
});

describe("reading storage photos", () => {
  it("reads the focus photo in full first, then sidecars stem.xmp before name.xmp, and remembers misses", async () => {
    infos["/cache/Storage/F.jpg"] = { rating: 5 };
    infos["/cache/Storage/B.jpg.xmp"] = { label: "Trash" };
    const reader = createPhotoReader((r) => readings.push(r));
    reader.update({ paths: ["/Storage/A.jpg", "/Storage/B.jpg", "/Storage/F.jpg"], session, focus: "/Storage/F.jpg" });
    await vi.runAllTimersAsync();
    const asked = copies.localCopyOfStorageFile.mock.calls.map((c) => c[1]);
    expect(asked).toEqual(["/Storage/F.jpg", "/Storage/A.xmp", "/Storage/A.jpg.xmp", "/Storage/B.xmp", "/Storage/B.jpg.xmp"]);
    expect(last().marks).toEqual({ "/Storage/F.jpg": { stars: 5, color: "", killed: false }, "/Storage/B.jpg": { stars: 0, color: "gray", killed: false } });
    expect(last().error).toBeNull();
    reader.stop();

    // A second sheet asks nothing again: the answers and the miss are remembered, until forgotten.
    copies.localCopyOfStorageFile.mockClear();
    const again = createPhotoReader((r) => readings.push(r));
    again.update({ paths: ["/Storage/A.jpg", "/Storage/B.jpg", "/Storage/F.jpg"], session, focus: "/Storage/F.jpg" });
    await vi.runAllTimersAsync();
    expect(copies.localCopyOfStorageFile).not.toHaveBeenCalled();
    forgetStoragePhotoInfo("/Storage/A.jpg");
    await vi.runAllTimersAsync();
    expect(copies.localCopyOfStorageFile.mock.calls.map((c) => c[1])).toEqual(["/Storage/A.xmp", "/Storage/A.jpg.xmp"]);
    again.stop();
    forgetStoragePhotoInfo("/Storage/B.jpg");
    forgetStoragePhotoInfo("/Storage/F.jpg");
  });

  it("stops trying sidecars when the focus changes, and shows only ExifTool failures", async () => {
    let release = () => {};
    copies.localCopyOfStorageFile.mockImplementation((_s, path: string) => {
      if (path === "/Storage/C.xmp") return new Promise((resolve) => (release = () => resolve("/cache/Storage/C.xmp")));
      if (path === "/Storage/D.jpg") return Promise.reject("exiftool is not available");
      return Promise.reject("Download failed (404)");
    });
    const reader = createPhotoReader((r) => readings.push(r));
    reader.update({ paths: ["/Storage/C.jpg", "/Storage/D.jpg", "/Storage/E.jpg"], session, focus: null });
    await vi.advanceTimersByTimeAsync(0);
    reader.update({ paths: ["/Storage/C.jpg", "/Storage/D.jpg", "/Storage/E.jpg"], session, focus: "/Storage/D.jpg" });
    release();
    await vi.runAllTimersAsync();
    const asked = copies.localCopyOfStorageFile.mock.calls.map((c) => c[1]);
    // The first run stopped at C; the second read the focus first.
    expect(asked.slice(0, 2)).toEqual(["/Storage/C.xmp", "/Storage/D.jpg"]);
    expect(last().error).toBe("exiftool is not available");
    reader.stop();
    for (const p of ["/Storage/C.jpg", "/Storage/D.jpg", "/Storage/E.jpg"]) forgetStoragePhotoInfo(p);
  });

  it("clears storage photos without a session", async () => {
    const reader = createPhotoReader((r) => readings.push(r));
    reader.update({ paths: ["/Storage/A.jpg"], session: null, focus: null });
    await vi.runAllTimersAsync();
    expect(copies.localCopyOfStorageFile).not.toHaveBeenCalled();
    expect(last().info).toEqual({});
    reader.stop();
  });
});

describe("marks shown and changed", () => {
  const m = (stars: number, color: TetherMark["color"] = ""): TetherMark => ({ stars, color, killed: false });

  it("lets pending changes win over the photo's marks, and those over stored ones", () => {
    expect(shownMarks({ a: m(1), b: m(1), c: m(1) }, { b: m(2), c: m(2) }, { c: m(3) })).toEqual({ a: m(1), b: m(2), c: m(3) });
  });

  it("shows new marks at once, leaves unchanged photos alone and puts back the mark of a failed write", async () => {
    const pending = new Map<string, TetherMark>([["b", m(4)]]);
    const write = vi.fn(async (_s: unknown, path: string) => {
      expect(pending.get(path)).toEqual(m(5, "red"));
      if (path !== "a") throw new Error("no");
    });
    await changeMarks({
      session: null,
      paths: ["a", "b", "c", "d"],
      shown: { a: m(0), b: m(4), c: m(5, "red") },
      change: (mark) => ({ ...mark, stars: 5, color: "red" }),
      pending: { get: (p) => pending.get(p), set: (p, mk) => void pending.set(p, mk), drop: (p) => void pending.delete(p) },
      write,
    });
    expect(write.mock.calls.map((c) => c[1])).toEqual(["a", "b", "d"]);
    expect(Object.fromEntries(pending)).toEqual({ a: m(5, "red"), b: m(4) });
  });
});

describe("reading the marks of a list once", () => {
  it("answers after both the local read and the storage tries have ended", async () => {
    infos["/p/a.jpg"] = { rating: 2 };
    infos["/cache/Storage/S.xmp"] = { colorClass: "7" };
    const settled: PhotoReading[] = [];
    const reader = createPhotoReader(() => {}, (r) => settled.push(r));
    reader.update({ paths: ["/p/a.jpg", "/Storage/S.jpg", "/Storage/N.jpg"], session, focus: null });
    await vi.runAllTimersAsync();
    expect(settled.length).toBe(1);
    expect(settled[0]?.marks).toEqual({ "/p/a.jpg": { stars: 2, color: "", killed: false }, "/Storage/S.jpg": { stars: 0, color: "blue", killed: false } });
    reader.stop();
    forgetStoragePhotoInfo("/Storage/S.jpg");
    forgetStoragePhotoInfo("/Storage/N.jpg");
  });
});
