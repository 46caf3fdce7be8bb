import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { installBridge } from "../shell/ipc";
import { createBoardBridge, type BoardRow } from "./transferBoard";

const row = (id: string, bytesTotal = 10, source = "Auto-upload"): BoardRow => ({ id, direction: "upload", name: id, source, bytesTotal });

// A shell whose transfer_sync answers late, recording what each call carried and the events.
function recordingShell(hold: Promise<unknown> = Promise.resolve()) {
  const shell = createFakeShell();
  const sent: { queued: string[]; active: string[]; queuedBytes: number; queuedUnknown: number }[] = [];
  const trail: string[] = [];
  shell.handle("transfer_sync", async (args) => {
    const a = args as { queuedFiles: BoardRow[]; active: BoardRow[]; queuedBytes: number; queuedUnknown: number; queued: number };
    expect(a.queued).toBe(a.queuedFiles.length);
    trail.push("sync");
    await hold;
    sent.push({ queued: a.queuedFiles.map((r) => r.id), active: a.active.map((r) => r.id), queuedBytes: a.queuedBytes, queuedUnknown: a.queuedUnknown });
  });
  const restore = shell.install("main");
  void shell.bridge("main").event.listen("menu-bar-activity", () => void trail.push("activity"));
  return { shell, sent, trail, restore };
}

let restore = () => {};
afterEach(() => restore());

describe("board bridge", () => {
  it("sends each change in order, with the rows as they are at its turn", async () => {
    let release = () => {};
    const rec = recordingShell(new Promise<void>((resolve) => (release = resolve)));
    restore = rec.restore;
    const board = createBoardBridge();
    void board.replaceQueued("upload", "Auto-upload", [row("a", 4), row("b", 0)]);
    await vi.waitFor(() => expect(rec.trail).toEqual(["sync"]));
    // Both changes land while the first sync is on its way; the next one carries them.
    void board.markActive(row("a"));
    const last = board.dropTransfer("b");
    release();
    await last;
    expect(rec.sent).toEqual([
      { queued: ["a", "b"], active: [], queuedBytes: 4, queuedUnknown: 1 },
      { queued: [], active: ["a"], queuedBytes: 0, queuedUnknown: 0 },
      { queued: [], active: ["a"], queuedBytes: 0, queuedUnknown: 0 },
    ]);
    expect(rec.trail).toEqual(["sync", "activity", "sync", "activity", "sync", "activity"]);
  });

  it("keeps active rows out of the queue and sends nothing for changes that change nothing", async () => {
    const rec = recordingShell();
    restore = rec.restore;
    const board = createBoardBridge();
    await board.markActive(row("a", 5));
    await board.replaceQueued("upload", "Auto-upload", [row("a", 5), row("c", 7), row("d", -1)]);
    expect(rec.sent.at(-1)).toEqual({ queued: ["c", "d"], active: ["a"], queuedBytes: 7, queuedUnknown: 1 });
    const before = rec.sent.length;
    await board.dropTransfer("unknown");
    await board.clearQueued("upload", "Upload");
    expect(rec.sent).toHaveLength(before);
    await board.clearQueued("upload", "Auto-upload");
    expect(rec.sent.at(-1)).toEqual({ queued: [], active: ["a"], queuedBytes: 0, queuedUnknown: 0 });
  });

  it("replaces only the rows of its own direction and source", async () => {
    const rec = recordingShell();
    restore = rec.restore;
    const board = createBoardBridge();
    await board.replaceQueued("upload", "Auto-upload", [row("u1")]);
    await board.replaceQueued("download", "Auto-download", [{ id: "d1", name: "d1", bytesTotal: 3 }]);
    await board.replaceQueued("upload", "Auto-upload", [row("u2")]);
    expect(rec.sent.at(-1)?.queued).toEqual(["d1", "u2"]);
  });

  it("syncs on each board refresh until it stops listening, and a failed sync is ignored", async () => {
    const rec = recordingShell();
    restore = rec.restore;
    const board = createBoardBridge();
    const stop = await board.listenBoardRefresh();
    rec.shell.fire("status-bar-refresh");
    await board.markActive(row("a"));
    stop();
    await Promise.resolve();
    rec.shell.fire("status-bar-refresh");
    rec.shell.handle("transfer_sync", () => {
      throw "board is gone";
    });
    await expect(board.dropTransfer("a")).resolves.toBeUndefined();
    expect(rec.sent).toHaveLength(2);
    expect(rec.trail.filter((t) => t === "activity")).toHaveLength(3);
  });

  it("does nothing outside the desktop shell", async () => {
    installBridge(null);
    restore = () => installBridge(undefined);
    const board = createBoardBridge();
    await expect(board.markActive(row("a"))).resolves.toBeUndefined();
  });
});
