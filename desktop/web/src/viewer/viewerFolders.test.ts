import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { findMaterializedFiles, listLocalPhotos, mergeFolderPhotos, resolveChosenFolder } from "./viewerFolders";

let shell: FakeShell;
let uninstall: () => void;
beforeEach(() => {
  shell = createFakeShell();
  uninstall = shell.install();
});
afterEach(() => uninstall());

const photo = (path: string, at = 1) => ({ id: path, name: path.split("/").pop() ?? "", path, at });

describe("folder photos", () => {
  it("keeps viewer photos of a local listing with their times in milliseconds", async () => {
    shell.handle("list_local_files", () => [
      { name: "a.JPG", path: "/f/a.JPG", modified: 1_700_000_000 },
      { name: "notes.txt", path: "/f/notes.txt", modified: 1 },
      { name: "b.cr3", path: "/f/b.cr3", modified: 1_700_000_000_500 },
    ]);
    expect(await listLocalPhotos("/f")).toEqual([photo("/f/a.JPG", 1_700_000_000_000), photo("/f/b.cr3", 1_700_000_000_500)]);
    expect(shell.calls[0]?.args).toEqual({ path: "/f", recursive: false });
  });

  it("merges the extra photos of the same folder, replacing a path in any case", () => {
    const listed = [photo("/Shoot/A.jpg"), photo("/Shoot/B.jpg")];
    const extra = [photo("/shoot/a.jpg", 9), photo("/Shoot/C.jpg", 9), photo("/Elsewhere/D.jpg", 9)];
    expect(mergeFolderPhotos(listed, extra, "/Shoot/")).toEqual([photo("/Shoot/B.jpg"), photo("/shoot/a.jpg", 9), photo("/Shoot/C.jpg", 9)]);
  });

  it("maps a chosen folder of the Finder drive to storage and refuses what is not a folder", async () => {
    shell.handle("list_local_child_dirs", (a) => {
      if ((a as { path: string }).path.includes("missing")) throw "Folder not found";
      return [];
    });
    expect(await resolveChosenFolder(" /Users/a/Library/CloudStorage/FerryLane-a/Trips ")).toEqual({ source: "storage", path: "/Storage/Trips" });
    expect(await resolveChosenFolder("/Users/a/Pictures")).toEqual({ source: "local", path: "/Users/a/Pictures" });
    expect(await resolveChosenFolder("/Users/a/missing")).toBeNull();
    expect(await resolveChosenFolder("  ")).toBeNull();
  });
});

describe("files the Finder drive holds", () => {
  it("asks only for unknown storage paths, keeps positive answers and survives a failure", async () => {
    shell.handle("materialized_storage_files", () => ({ "/Storage/a.jpg": "/cloud/a.jpg", "/Storage/b.jpg": "" }));
    expect(await findMaterializedFiles(["/Storage/a.jpg", "/Storage/b.jpg", "/Users/x.jpg"])).toEqual({ "/Storage/a.jpg": "/cloud/a.jpg" });
    shell.handle("materialized_storage_files", () => Promise.reject("bridge down"));
    expect(await findMaterializedFiles(["/Storage/a.jpg", "/Storage/b.jpg"])).toEqual({ "/Storage/a.jpg": "/cloud/a.jpg" });
    const asked = shell.calls.filter((c) => c.command === "materialized_storage_files").map((c) => c.args);
    expect(asked).toEqual([{ paths: ["/Storage/a.jpg", "/Storage/b.jpg"] }, { paths: ["/Storage/b.jpg"] }]);
  });
});
