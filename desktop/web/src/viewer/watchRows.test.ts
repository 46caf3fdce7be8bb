import { describe, expect, it } from "vitest";
import { buildWatchRows, type WatchRowSettings } from "./watchRows";

const off: WatchRowSettings = { watching: false, watchFolder: "/Storage", localFolder: "", downloadMoveAfter: false, downloadMoveFolder: "/Storage/Done" };

describe("watch rows", () => {
  it("lists Finder watches with their relay folders, once each", () => {
    const reply = {
      watches: [
        { path: "/Storage/In/", nested: false, relay: "copy", relayFolder: "/Users/a/In" },
        { path: "/Storage/In", nested: true, relay: "sync", relayFolder: "/Users/a/Other" },
        { path: "/Storage/Out", relay: "move", relayFolder: "/Users/a/Out/" },
        { path: "  " },
        { nested: true },
      ],
    };
    expect(buildWatchRows(reply, off)).toEqual([
      { source: "storage", path: "/Storage/In", nested: false },
      { source: "local", path: "/Users/a/In", nested: false, note: "Copy" },
      { source: "storage", path: "/Storage/Out", nested: true },
      { source: "local", path: "/Users/a/Out", nested: false, note: "Move" },
    ]);
  });

  it("adds the running watch's folders", () => {
    const rows = buildWatchRows(null, { ...off, watching: true, watchFolder: "/Storage/Jobs", localFolder: "/Users/a/Jobs", downloadMoveAfter: true });
    expect(rows.map((r) => [r.source, r.path, r.note])).toEqual([
      ["storage", "/Storage/Jobs", undefined],
      ["local", "/Users/a/Jobs", "Copy"],
      ["storage", "/Storage/Done", "Move"],
    ]);
    expect(buildWatchRows({ watches: "broken" }, off)).toEqual([]);
  });
});
