// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emptyMark, type TetherMark } from "./marks";
import type { PreviewDeps } from "./previewDeps";
import { TetherPreviewScreen } from "./TetherPreviewScreen";
import { TetherStageScreen } from "./TetherStageScreen";

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const settle = () => act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
const shot = (n: number) => ({ id: `/t/${n}.jpg`, name: `${n}.jpg`, path: `/t/${n}.jpg`, at: n });

// The events of a fake shell: handlers by name, and what the screen sent.
function fakeEvents() {
  const handlers = new Map<string, (payload: unknown) => void>();
  const sent: [string, unknown][] = [];
  return {
    sent,
    fire: (event: string, payload?: unknown) => act(() => handlers.get(event)?.(payload)),
    link: {
      listen: async (event: string, handler: (payload: unknown) => void) => {
        handlers.set(event, handler);
        return async () => handlers.delete(event);
      },
      emit: async (event: string, payload?: unknown) => void sent.push([event, payload ?? null]),
    },
  };
}

function mountPreview(more: Partial<PreviewDeps> = {}) {
  const events = fakeEvents();
  const written: [string, TetherMark][] = [];
  const stored = new Map<string, string>();
  const deps: PreviewDeps = {
    ...events.link,
    previews: { cachedPreview: () => null, cachedPreviewEdge: () => 0, seedPreview: vi.fn(), photoPreview: vi.fn(async (path: string, edge: number) => `data:image/jpeg;base64,${path}@${edge}`) },
    cachedOnlyPreview: vi.fn(async () => ""),
    loadSession: async () => null,
    loadMarks: async () => ({ "/t/1.jpg": { stars: 2, color: "", killed: false } }),
    readMarks: async () => ({}),
    writeMark: vi.fn(async (path: string, mark: TetherMark) => void written.push([path, mark])),
    findLocalCopies: async () => ({}),
    storageThumbnailUrl: () => null,
    fetchStorageFile: async (_s, path) => path,
    MetadataGrid: ({ path, user }) => <input aria-label="Headline" data-path={path} data-user={user?.username ?? ""} />,
    MarkEditor: ({ mark }) => <span class="mark">{`${mark.stars}${mark.color}`}</span>,
    storage: { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => void stored.set(key, value) },
    ...more,
  };
  act(() => render(<TetherPreviewScreen deps={deps} />, host));
  return { ...events, deps, written, stored };
}

const key = (k: string, init: KeyboardEventInit = {}, target: EventTarget = window) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init })));
const currentName = () => host.querySelector(".tether-filmstrip-item.is-current")?.getAttribute("aria-label");
const selectedNames = () => [...host.querySelectorAll(".tether-filmstrip-item.is-selected")].map((b) => b.getAttribute("aria-label"));

describe("preview screen", () => {
  it("announces itself after subscribing and follows tether-preview-show", async () => {
    const { sent, fire } = mountPreview();
    await settle();
    expect(sent).toEqual([["tether-preview-ready", null]]);
    expect(host.textContent).toContain("Waiting for a photo");
    fire("tether-preview-show", { shots: [shot(1), shot(2), shot(3)], index: 99, thumbs: {} });
    await settle();
    expect(currentName()).toBe("3.jpg");
    expect(selectedNames()).toEqual(["3.jpg"]);
    expect(host.querySelector(".tether-preview-stage img")?.getAttribute("src")).toContain("/t/3.jpg@1920");
  });

  it("the sign-in the main window sends replaces the stored one", async () => {
    const { fire } = mountPreview({ loadSession: async () => ({ username: "stored", accessToken: "t", serverUrl: "s" }) as never });
    await settle();
    fire("tether-preview-show", { shots: [shot(1)], index: 0 });
    await settle();
    expect(host.querySelector("input")?.dataset.user).toBe("stored");
    fire("tether-preview-context", { session: { username: "sent", accessToken: "t2", serverUrl: "s" }, watchFolder: "/Storage/W" });
    expect(host.querySelector("input")?.dataset.user).toBe("sent");
    fire("tether-preview-context", { session: null });
    expect(host.querySelector("input")?.dataset.user).toBe("");
  });

  it("seeds the thumbnails it is sent at 560", async () => {
    const { fire, deps } = mountPreview();
    await settle();
    fire("tether-preview-show", { shots: [shot(1)], index: 0, thumbs: { "/t/1.jpg": "data:image/jpeg;base64,AA" } });
    expect(deps.previews.seedPreview).toHaveBeenCalledWith("/t/1.jpg", 560, "data:image/jpeg;base64,AA");
  });

  it("arrow keys move and stop at the ends; Escape asks to close", async () => {
    const { fire, sent } = mountPreview();
    await settle();
    fire("tether-preview-show", { shots: [shot(1), shot(2)], index: 0 });
    key("ArrowLeft");
    expect(currentName()).toBe("1.jpg");
    key("ArrowRight");
    key("ArrowRight");
    expect(currentName()).toBe("2.jpg");
    key("Escape");
    expect(sent.at(-1)).toEqual(["tether-preview-close-request", null]);
  });

  it("a number key marks the selection, writes it and tells every window", async () => {
    const { fire, sent, written } = mountPreview();
    await settle();
    fire("tether-preview-show", { shots: [shot(1), shot(2)], index: 0, selected: ["/t/1.jpg", "/t/2.jpg"] });
    key("3");
    await settle();
    expect(written).toEqual([["/t/1.jpg", { stars: 2, color: "orange", killed: false }], ["/t/2.jpg", { ...emptyMark(), color: "orange" }]]);
    expect(sent.at(-1)).toEqual(["tether-marks-changed", null]);
    expect(host.querySelector(".tether-preview-window")?.className).toContain("is-orange");
  });

  it("a failed write shows the previous mark again", async () => {
    const { fire } = mountPreview({ writeMark: async () => Promise.reject(new Error("locked")) });
    await settle();
    fire("tether-preview-show", { shots: [shot(1)], index: 0 });
    await settle();
    key("5", { ctrlKey: true });
    await settle();
    expect(host.querySelector(".mark")?.textContent).toBe("2");
  });

  // A runner that records its runs and reports the paths of a "trash" run removed.
  function fakeActions() {
    const runs: [string, readonly string[]][] = [];
    const createActions: PreviewDeps["createActions"] = (options) => ({
      async run(action, paths) {
        runs.push([action, paths]);
        if (action === "trash") options.onRemoved([...paths]);
      },
      busy: false,
      notice: null,
      uploadPaths: null,
      editorPath: "",
      update: () => {},
      uploadToStorage: async () => {},
      uploadToDestinations: async () => {},
      closeUpload: () => {},
      dispose: () => {},
    });
    return { runs, createActions };
  }

  it("u uploads the selection; a removal drops the shots and tells the main window", async () => {
    const { runs, createActions } = fakeActions();
    const { fire, sent } = mountPreview({ createActions, ContextMenu: ({ onChoose }) => <button onClick={() => onChoose("trash")}>Trash</button> });
    await settle();
    fire("tether-preview-show", { shots: [shot(1), shot(2), shot(3)], index: 0, selected: ["/t/1.jpg", "/t/3.jpg"] });
    key("u");
    await settle();
    expect(runs).toEqual([["upload", ["/t/1.jpg", "/t/3.jpg"]]]);
    act(() => void host.querySelector(".tether-preview-stage")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    act(() => [...host.querySelectorAll("button")].find((b) => b.textContent === "Trash")!.click());
    await settle();
    expect(sent.at(-1)).toEqual(["tether-shots-removed", { paths: ["/t/1.jpg", "/t/3.jpg"] }]);
    expect(host.querySelectorAll(".tether-filmstrip-item").length).toBe(1);
  });

  it("keys typed into the metadata panel stay text", async () => {
    const { runs, createActions } = fakeActions();
    const { fire, written } = mountPreview({ createActions });
    await settle();
    fire("tether-preview-show", { shots: [shot(1)], index: 0 });
    const field = host.querySelector("input")!;
    key("u", {}, field);
    key("3", {}, field);
    await settle();
    expect(runs).toEqual([]);
    expect(written).toEqual([]);
  });

  it("Space with the menu open closes only the menu", async () => {
    const { fire, sent } = mountPreview({ ContextMenu: () => <div role="menu">menu</div> });
    await settle();
    fire("tether-preview-show", { shots: [shot(1), shot(2)], index: 0 });
    act(() => void host.querySelectorAll(".tether-filmstrip-item")[1]!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    expect(host.querySelector("[role=menu]")).not.toBeNull();
    expect(currentName()).toBe("2.jpg");
    key(" ");
    expect(host.querySelector("[role=menu]")).toBeNull();
    expect(sent.map(([e]) => e)).not.toContain("tether-preview-close-request");
  });

  it("stored zoom and panel width start the window; the buttons step and store the zoom", async () => {
    const { fire, stored } = mountPreview();
    await settle();
    fire("tether-preview-show", { shots: [shot(1)], index: 0 });
    const zoomIn = host.querySelector("[aria-label='Zoom in']") as HTMLButtonElement;
    act(() => zoomIn.click());
    expect(stored.get("ferrylane-preview-zoom")).toBe("1.5");
    expect(host.querySelector(".tether-preview-stage")?.className).toContain("is-zoomed");
    act(() => (host.querySelector("[aria-label='Zoom']")!.querySelectorAll("button")[2] as HTMLButtonElement).click());
    expect(stored.get("ferrylane-preview-zoom")).toBe("fit");
    const separator = host.querySelector("[role=separator]")!;
    act(() => void separator.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true })));
    expect(stored.get("ferrylane-preview-iptc-width")).toBe("336");
    expect(currentName()).toBe("1.jpg");
  });
});

describe("stage screen", () => {
  it.each([
    ["a given src, without the back end", { name: "A.JPG", path: "/t/a.jpg", src: "data:image/jpeg;base64,QQ" }, "data:image/jpeg;base64,QQ", 0],
    ["a local path's 2400 preview", { name: "B.JPG", path: "/t/b.jpg" }, "P:/t/b.jpg@2400", 1],
    ["only a name", { name: "C.JPG" }, null, 0],
  ])("shows %s", async (_, payload, src, calls) => {
    const events = fakeEvents();
    const photoPreview = vi.fn(async (path: string, edge: number) => `P:${path}@${edge}`);
    act(() => render(<TetherStageScreen deps={{ ...events.link, photoPreview }} />, host));
    await settle();
    expect(events.sent).toEqual([["tether-stage-ready", null]]);
    expect(host.querySelector(".tether-stage")?.textContent).toBe("Waiting for a photo");
    events.fire("tether-stage-image", payload);
    await settle();
    expect(host.querySelector(".tether-stage img")?.getAttribute("src") ?? null).toBe(src);
    if (!src) expect(host.textContent).toBe(payload.name);
    expect(photoPreview).toHaveBeenCalledTimes(calls);
  });
});
