import { beforeEach, afterEach, describe, expect, it } from "vitest";
import type { Session } from "../app/session";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { runPool, transferPhotos, type StorageOps } from "./viewerTransfers";

const session = { serverUrl: "https://files.example", username: "ann", accessToken: "t" } as Session;

let shell: FakeShell;
let uninstall: () => void;
let localSizes: Record<string, number>;
let calls: string[];
let storageFiles: Record<string, number>;
let failing: Set<string>;

const ops: StorageOps = {
  ensureFolder: async (_s, folder) => void calls.push(`ensure ${folder}`),
  list: async (_s, folder) =>
    Object.entries(storageFiles)
      .filter(([path]) => path.slice(0, path.lastIndexOf("/")) === folder)
      .map(([path, size]) => ({ name: path.slice(path.lastIndexOf("/") + 1), size })),
  copy: async (_s, from, to) => void calls.push(`copy ${from} ${to}`),
  move: async (_s, from, to) => void calls.push(`move ${from} ${to}`),
  remove: async (_s, path) => {
    if (failing.has(`remove ${path}`)) throw new Error("locked");
    calls.push(`remove ${path}`);
  },
  upload: async (_s, folder, local, name) => {
    if (failing.has(`upload ${local}`)) throw {};
    calls.push(`upload ${local} ${folder}/${name}`);
  },
  downloadTicket: async () => ({ mode: "direct", url: "https://files.example/f", accessToken: "t", apiKey: null, serverUrl: "https://files.example" }),
};

beforeEach(() => {
  localSizes = {};
  calls = [];
  storageFiles = {};
  failing = new Set();
  shell = createFakeShell();
  shell.handle("move_local_file", (args) => {
    const { sourcePath } = args as { sourcePath: string };
    if (failing.has(`move ${sourcePath}`)) throw "";
    calls.push(`local-move ${sourcePath}`);
  });
  shell.handle("copy_local_file", (args) => void calls.push(`local-copy ${(args as { sourcePath: string }).sourcePath}`));
  shell.handle("remove_local_file", (args) => {
    const { path } = args as { path: string };
    if (failing.has(`rm ${path}`)) throw "Permission denied";
    calls.push(`rm ${path}`);
  });
  shell.handle("unique_local_destination", (args) => `${(args as { destFolder: string }).destFolder}/${(args as { fileName: string }).fileName}`);
  shell.handle("download_remote_file", (args) => void calls.push(`download ${(args as { localPath: string }).localPath} expecting ${(args as { expectedSize: unknown }).expectedSize}`));
  shell.handle("local_file_size", (args) => localSizes[(args as { path: string }).path] ?? 0);
  shell.handle("transfer_board_snapshot", () => null);
  uninstall = shell.install();
});

afterEach(() => uninstall());

describe("transfer pools", () => {
  it.each([3, 2])("keeps %s photos in flight and takes them in order", async (width) => {
    let running = 0;
    let most = 0;
    const started: number[] = [];
    await runPool([0, 1, 2, 3, 4, 5, 6], width, async (item) => {
      started.push(item);
      most = Math.max(most, ++running);
      await new Promise((resolve) => setTimeout(resolve, item % 3));
      running--;
    });
    expect([most, started]).toEqual([width, [0, 1, 2, 3, 4, 5, 6]]);
  });
});

describe("copy and move", () => {
  it("moves between folders of this Mac, skipping photos already there and collecting failures", async () => {
    failing.add("move /a/3.jpg");
    const result = await transferPhotos({ session: null, copy: false, dragged: { source: "local", paths: ["/a/1.jpg", "/B/x.jpg", "/a/3.jpg"] }, target: { source: "local", path: "/b/" } });
    expect(result).toEqual({ done: 1, removed: ["/a/1.jpg"], errors: ["Could not transfer that photo."] });
    expect(calls).toEqual(["local-move /a/1.jpg"]);
  });

  it("needs a session when storage is involved", async () => {
    const result = await transferPhotos({ session: null, copy: true, dragged: { source: "local", paths: ["/a/1.jpg"] }, target: { source: "storage", path: "/Storage/In" }, ops });
    expect(result.errors).toEqual(["Sign in to move photos to or from Ferry Lane."]);
  });

  it("uploads to storage under free names taken in order, and reports an original it could not remove", async () => {
    storageFiles = { "/Storage/In/b.jpg": 5 };
    failing.add("rm /m/c.jpg");
    failing.add("upload /m/d.jpg");
    const paths = ["/m/a.jpg", "/m/b.jpg", "/n/b.jpg", "/m/c.jpg", "/m/d.jpg"];
    const result = await transferPhotos({ session, copy: false, dragged: { source: "local", paths }, target: { source: "storage", path: "/Storage/In/" }, ops });
    expect(calls.filter((c) => c.startsWith("upload")).sort()).toEqual([
      "upload /m/a.jpg /Storage/In/a.jpg",
      "upload /m/b.jpg /Storage/In/b (2).jpg",
      "upload /m/c.jpg /Storage/In/c.jpg",
      "upload /n/b.jpg /Storage/In/b (3).jpg",
    ]);
    expect(result.done).toBe(3);
    expect(result.removed.sort()).toEqual(["/m/a.jpg", "/m/b.jpg", "/n/b.jpg"]);
    expect(result.errors.sort()).toEqual(["Could not send that photo.", "Sent c.jpg, but it is still on this Mac. Permission denied"]);
  });

  it("moves within storage under free names", async () => {
    storageFiles = { "/Storage/To/a.jpg": 1, "/Storage/From/a.jpg": 1 };
    await transferPhotos({ session, copy: true, dragged: { source: "storage", paths: ["/Storage/From/a.jpg"] }, target: { source: "storage", path: "/Storage/To" }, ops });
    expect(calls).toEqual(["ensure /Storage/To", "copy /Storage/From/a.jpg /Storage/To/a (2).jpg"]);
  });

  it("deletes a storage original only when the saved copy has the listed size", async () => {
    storageFiles = { "/Storage/S/full.jpg": 100, "/Storage/S/cut.jpg": 100, "/Storage/S/stuck.jpg": 7 };
    localSizes = { "/home/x/full.jpg": 100, "/home/x/cut.jpg": 40, "/home/x/stuck.jpg": 7 };
    failing.add("remove /Storage/S/stuck.jpg");
    const paths = ["/Storage/S/full.jpg", "/Storage/S/cut.jpg", "/Storage/S/stuck.jpg"];
    const result = await transferPhotos({ session, copy: false, dragged: { source: "storage", paths }, target: { source: "local", path: "/home/x" }, ops });
    expect(calls.filter((c) => c.startsWith("download")).sort()).toEqual([
      "download /home/x/cut.jpg expecting 100",
      "download /home/x/full.jpg expecting 100",
      "download /home/x/stuck.jpg expecting 7",
    ]);
    expect(calls.filter((c) => c.startsWith("remove"))).toEqual(["remove /Storage/S/full.jpg"]);
    expect(result.done).toBe(1);
    expect(result.errors.sort()).toEqual([
      "Saved cut.jpg, but it is still in Ferry Lane. The saved copy is incomplete.",
      "Saved stuck.jpg, but it is still in Ferry Lane. locked",
    ]);
  });
});
