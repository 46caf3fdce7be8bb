import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeShell, type FakeShell } from "./fakeShell";
import { dragClientPoint, onWindowFileDrag, parseWindowFileDrag, type WindowFileDrag } from "./windowFileDrag";

describe("window file drag payloads", () => {
  it.each([
    [{ type: "drop", paths: ["/a b.jpg", "/c"], x: 12, y: 7.5 }, { type: "drop", paths: ["/a b.jpg", "/c"], x: 12, y: 7.5 }],
    [{ type: "leave", paths: [], x: 3, y: 4 }, { type: "leave", paths: [], x: 3, y: 4 }],
    [{ type: "over", paths: ["/a", 7, "", null], x: "1", y: Number.NaN }, { type: "over", paths: ["/a"], x: 0, y: 0 }],
    [{ type: "hover", paths: ["/a"], x: 1, y: 1 }, null],
    [{ type: "drop", paths: "/a", x: 1, y: 1 }, null],
    [null, null],
    ["drop", null],
  ])("%j reads as %j", (payload, drag) => {
    expect(parseWindowFileDrag(payload)).toEqual(drag);
  });

  it("turns device pixels into viewport pixels with the window's scale", () => {
    expect(dragClientPoint({ x: 300, y: 101 }, 2)).toEqual({ x: 150, y: 50.5 });
    expect(dragClientPoint({ x: 300, y: 101 }, 0)).toEqual({ x: 300, y: 101 });
  });
});

describe("following the window's file drags", () => {
  let shell: FakeShell;
  let restore: () => void;
  beforeEach(() => {
    shell = createFakeShell();
    restore = shell.install("main");
  });
  afterEach(() => restore());
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("hands over each step addressed to the window until stopped, and skips malformed ones", async () => {
    const seen: WindowFileDrag[] = [];
    const stop = onWindowFileDrag((drag) => seen.push(drag));
    await settle();
    shell.fire("window-file-drag", { type: "enter", paths: ["/x.jpg"], x: 10, y: 20 }, "main");
    shell.fire("window-file-drag", { type: "sideways" }, "main");
    shell.fire("window-file-drag", { type: "drop", paths: ["/x.jpg"], x: 11, y: 21 }, "main");
    stop();
    shell.fire("window-file-drag", { type: "enter", paths: ["/y.jpg"], x: 0, y: 0 }, "main");
    expect(seen.map((d) => [d.type, d.paths[0], d.x])).toEqual([
      ["enter", "/x.jpg", 10],
      ["drop", "/x.jpg", 11],
    ]);
  });

  it("stopping before the listener is in place still stops it", async () => {
    const seen: WindowFileDrag[] = [];
    onWindowFileDrag((drag) => seen.push(drag))();
    await settle();
    shell.fire("window-file-drag", { type: "enter", paths: ["/x.jpg"], x: 0, y: 0 }, "main");
    expect(seen).toEqual([]);
  });
});
