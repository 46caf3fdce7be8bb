import { describe, expect, it } from "vitest";
import {
  isUnderLocalPath, isViewerPhoto, isWatchedParentFolder, localAncestorChain, parentFolderPath,
  pathBaseName, pathExtension, photoTimeMillis, sameLocalPath, storageAncestorChain, storagePathFromLocal,
  viewerFolderKey,
} from "./storagePaths";

const drive = "/Users/ann/Library/CloudStorage";

describe("mapping the Finder drive's local folder to storage", () => {
  it.each<[string, string | null]>([
    [`${drive}/FerryLane-ann/Trips/a.jpg`, "/Storage/Trips/a.jpg"],
    [`${drive}/Ferry Lane Desktop/Trips//Day 1/`, "/Storage/Trips/Day 1"],
    [`${drive}/FerryLane/x.png`, "/Storage/x.png"],
    [`${drive}/FerryLane-ann`, "/Storage"],
    [`${drive}/FerryLane-ann///`, "/Storage"],
    ["C:\\Users\\ann\\Library\\CloudStorage\\FerryLane-ann\\a\\b.jpg", "/Storage/a/b.jpg"],
    [`${drive}/FerryLaneX/a.jpg`, null],
    [`${drive}/OtherCloud-ann/a.jpg`, null],
    [`${drive}/ferrylane-ann/a.jpg`, null],
    ["/Users/ann/Pictures/a.jpg", null],
    ["/Storage/", "/Storage"],
    ["/Storage/Trips//", "/Storage/Trips"],
    ["/Storages/a", null],
  ])("%s -> %s", (local, storage) => {
    expect(storagePathFromLocal(local)).toBe(storage);
  });
});

describe("path rules", () => {
  it.each<[string, string, string]>([
    ["/a/b/photo.jpg", "photo.jpg", "/a/b"],
    ["/a/b/", "b", "/a"],
    ["C:\\pics\\x.JPG", "x.JPG", "C:/pics"],
    ["/Storage", "Storage", "/Storage"],
    ["/top/", "top", "/top"],
    ["/", "/", "/"],
  ])("%s: base %s, parent %s", (path, base, parent) => {
    expect(pathBaseName(path)).toBe(base);
    expect(parentFolderPath(path)).toBe(parent);
  });

  it.each<[string, string]>([
    ["/a/IMG_1.JPG", "jpg"],
    ["/a/archive.tar.gz", "gz"],
    ["/a/.hidden", ""],
    ["/a.b/noext", ""],
    ["/a/photo.CR3/", "cr3"],
  ])("extension of %s is %j", (path, ext) => {
    expect(pathExtension(path)).toBe(ext);
  });

  it("knows the viewer's photos by extension", () => {
    expect(["a.HEIC", "b.cr3", "c.tif", "d.x3f"].map(isViewerPhoto)).toEqual([true, true, true, true]);
    expect(["a.txt", "b.crw", "c", ".jpg"].map(isViewerPhoto)).toEqual([false, false, false, false]);
  });

  it("compares local paths by their normal form without case", () => {
    expect(sameLocalPath("/Users/Ann/Pics/", "\\users\\ann\\pics")).toBe(true);
    expect(sameLocalPath("/Users/Ann/Pics", "/Users/Ann/Pics2")).toBe(false);
  });

  it.each<[string, string, boolean]>([
    ["/", "/anything/at/all", true],
    ["/Users/Ann", "/users/ann/pics", true],
    ["/Users/Ann/", "/Users/Ann", true],
    ["/Users/Ann", "/Users/Anna/pics", false],
    ["/Users/Ann/pics", "/Users/Ann", false],
  ])("under %s: %s is %s", (root, path, under) => {
    expect(isUnderLocalPath(root, path)).toBe(under);
  });

  it.each<[string, string, string[]]>([
    ["/Users/ann", "/Users/ann/a/b/photo.jpg", ["/Users/ann", "/Users/ann/a", "/Users/ann/a/b"]],
    ["/Users/ann/", "/Users/ann/photo.jpg", ["/Users/ann"]],
    ["/", "/x/y", ["/", "/x"]],
    ["/Users/ann", "/Users/ann", []],
    ["/Users/ann", "/Users/bob/a", []],
  ])("local chain from %s to %s", (root, path, chain) => {
    expect(localAncestorChain(root, path)).toEqual(chain);
  });

  it.each<[string, string[]]>([
    ["/Storage/a/b/c.jpg", ["/Storage", "/Storage/a", "/Storage/a/b"]],
    ["/Storage/a/", ["/Storage"]],
    ["/Storage/", ["/Storage"]],
    ["/Other/a", []],
  ])("storage chain of %s", (path, chain) => {
    expect(storageAncestorChain(path)).toEqual(chain);
  });

  it("keys viewer folders by source and normal form", () => {
    expect(viewerFolderKey({ source: "local", path: "C:\\Pics\\Trip\\" })).toBe("local:c:/pics/trip");
    expect(viewerFolderKey({ source: "storage", path: "/Storage/Trip/" })).toBe("storage:/Storage/Trip");
    expect(viewerFolderKey({ source: "storage", path: "/" })).toBe("storage:/Storage");
  });
});

describe("modification times", () => {
  it.each<[object, number]>([
    [{ modified: 1_700_000_000 }, 1_700_000_000_000],
    [{ modified: 1_700_000_000_123.6 }, 1_700_000_000_124],
    [{ last_modified: "1700000000.5" }, 1_700_000_000_500],
    [{ modified: 9_999_999_999 }, 9_999_999_999_000],
    [{ modified: 10_000_000_000 }, 10_000_000_000],
    [{ modified: 0, last_modified: 5 }, 0],
    [{ modified: -4 }, 0],
    [{ modified: "soon" }, 0],
    [{}, 0],
  ])("%j -> %d", (entry, at) => {
    expect(photoTimeMillis(entry)).toBe(at);
  });
});

describe("a download finishing in the open folder", () => {
  const open = { source: "storage" as const, path: "/Storage/Trips/Day1" };
  it.each<[string, { source: string; path: string; nested?: boolean }[], string, boolean]>([
    ["same watched folder", [{ source: "storage", path: "/Storage/Trips/Day1/" }], "/Storage/Trips/Day1/a.jpg", true],
    ["nested watch above it", [{ source: "storage", path: "/Storage/Trips", nested: true }], "/Storage/Trips/Day1/a.jpg", true],
    ["flat watch above it", [{ source: "storage", path: "/Storage/Trips", nested: false }], "/Storage/Trips/Day1/a.jpg", false],
    ["photo in a sub-folder", [{ source: "storage", path: "/Storage/Trips/Day1" }], "/Storage/Trips/Day1/x/a.jpg", false],
    ["a local watch of that path", [{ source: "local", path: "/Storage/Trips/Day1" }], "/Storage/Trips/Day1/a.jpg", false],
    ["sibling prefix", [{ source: "storage", path: "/Storage/Trip", nested: true }], "/Storage/Trips/Day1/a.jpg", false],
  ])("%s", (_name, watches, photo, expected) => {
    expect(isWatchedParentFolder(open, watches, photo)).toBe(expected);
  });

  it("never for a local folder", () => {
    const local = { source: "local" as const, path: "/Storage/Trips/Day1" };
    expect(isWatchedParentFolder(local, [{ source: "storage", path: "/Storage/Trips/Day1" }], "/Storage/Trips/Day1/a.jpg")).toBe(false);
  });
});
