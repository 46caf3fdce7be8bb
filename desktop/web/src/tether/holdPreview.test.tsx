// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session } from "../app/session";
import { createFakeShell } from "../shell/fakeShell";
import { createHoldGesture, loadHoldImage, type HoldGesture } from "./holdPreview";
import { resetPreviewCache, seedPreview } from "./previewCache";
import { clearViewerDrag, currentViewerDrag, setViewerDrag, showDragImage } from "./viewerDrag";

const photo = { path: "/shots/A.JPG", name: "A.JPG" };
const press = (x = 10, y = 10, button = 0) => ({ button, clientX: x, clientY: y });

describe("press and hold", () => {
  let opened: string[];
  let closed: number;
  let gesture: HoldGesture;
  beforeEach(() => {
    vi.useFakeTimers();
    opened = [];
    closed = 0;
    gesture = createHoldGesture((p) => opened.push(p.name), () => closed++);
  });
  afterEach(() => {
    gesture.dispose();
    vi.useRealTimers();
  });

  it.each<[string, (g: HoldGesture) => void, string[]]>([
    ["a still press opens after 420 ms", () => {}, ["A.JPG"]],
    ["a move of 8 px still holds", (g) => g.move({ clientX: 18, clientY: 10 }), ["A.JPG"]],
    ["a move over 8 px cancels", (g) => g.move({ clientX: 16, clientY: 16.1 }), []],
    ["leaving the tile cancels", (g) => g.leave(), []],
  ])("%s", (_name, between, expected) => {
    gesture.down(press(), photo);
    vi.advanceTimersByTime(300);
    between(gesture);
    vi.advanceTimersByTime(119);
    expect(opened).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(opened).toEqual(expected);
  });

  it("ignores buttons other than the primary one", () => {
    gesture.down(press(10, 10, 2), photo);
    vi.advanceTimersByTime(1000);
    expect(opened).toEqual([]);
  });

  it.each(["pointerup", "pointercancel", "dragstart"])("%s anywhere in the window ends the gesture", (name) => {
    gesture.down(press(), photo);
    window.dispatchEvent(new Event(name));
    vi.advanceTimersByTime(1000);
    expect([opened, closed]).toEqual([[], 1]);
  });
});

describe("hold images", () => {
  let uninstall: () => void;
  const shell = createFakeShell();
  const session = { serverUrl: "https://files.example", username: "ann", accessToken: "tok" } as Session;
  beforeEach(() => {
    resetPreviewCache();
    uninstall = shell.install();
    shell.calls.length = 0;
    shell.handle("tether_image_preview", () => "QklH");
    shell.handle("materialized_storage_files", (args) => ((args as { paths: string[] }).paths.includes("/Storage/synced.jpg") ? { "/Storage/synced.jpg": "/drive/synced.jpg" } : {}));
  });
  afterEach(() => uninstall());

  it("shows a local photo's cached preview at once, then the 1600 px one", async () => {
    seedPreview(photo.path, 560, "data:small");
    const shown: string[] = [];
    await loadHoldImage(photo.path, null, (src) => shown.push(src));
    expect(shown).toEqual(["data:small", "data:image/jpeg;base64,QklH"]);
    expect(shell.calls.find((c) => c.command === "tether_image_preview")?.args).toEqual({ path: photo.path, maxEdge: 1600 });
  });

  it("previews a synced storage photo from its local copy, others from the storage thumbnail", async () => {
    const synced: string[] = [];
    await loadHoldImage("/Storage/synced.jpg", session, (src) => synced.push(src));
    expect(synced).toEqual(["data:image/jpeg;base64,QklH"]);
    const remote: string[] = [];
    await loadHoldImage("/Storage/remote.jpg", session, (src) => remote.push(src));
    expect(remote).toHaveLength(1);
    expect(remote[0]).toContain("width=1600");
    const signedOut: string[] = [];
    await loadHoldImage("/Storage/remote.jpg", null, (src) => signedOut.push(src));
    expect(signedOut).toEqual([]);
  });
});

describe("viewer drag", () => {
  afterEach(() => clearViewerDrag());

  it("keeps one drag per page; an empty path list clears it and its image", () => {
    setViewerDrag({ source: "sheet", paths: ["/a.jpg"] });
    const setDragImage = vi.fn();
    const event = { dataTransfer: { setDragImage } } as unknown as DragEvent;
    const first = showDragImage(event, "a.jpg", null);
    const second = showDragImage(event, "a.jpg", null);
    expect([first.isConnected, second.isConnected]).toEqual([false, true]);
    expect(setDragImage).toHaveBeenLastCalledWith(second, 20, 20);
    expect(currentViewerDrag()).toEqual({ source: "sheet", paths: ["/a.jpg"] });
    setViewerDrag({ source: "sheet", paths: [] });
    expect([currentViewerDrag(), document.querySelector(".viewer-drag-ghost")]).toEqual([null, null]);
  });

  it("adds the 48 px picture only once the thumbnail has loaded", () => {
    const image = document.createElement("img");
    const ghost = showDragImage({ dataTransfer: null } as unknown as DragEvent, "a.jpg", image);
    expect(ghost.querySelector("canvas")).toBeNull();
    image.dispatchEvent(new Event("load"));
    const canvas = ghost.querySelector("canvas");
    expect([canvas?.width, canvas?.height, ghost.textContent]).toEqual([48, 48, "a.jpg"]);
  });
});
