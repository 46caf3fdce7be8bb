// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Session } from "../app/session";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { resetPreviewCache, seedPreview } from "../tether/previewCache";
import type { ViewerPhoto } from "./storagePaths";
import { usePreviewWindow, useStage } from "./tetherWindows";

const host = document.createElement("div");
document.body.append(host);
const session = { serverUrl: "https://files.example", username: "ann", accessToken: "secret" } as Session;
const shots: ViewerPhoto[] = ["a", "b", "c"].map((n, i) => ({ id: `/s/${n}.jpg`, name: `${n}.jpg`, path: `/s/${n}.jpg`, at: i }));

let shell: FakeShell;
let uninstall: () => void;
let heard: { label: string; event: string; payload: unknown }[];
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function hear(label: string, event: string) {
  await shell.bridge(label).event.listen(event, (e) => heard.push({ label, event, payload: e.payload }));
}

beforeEach(() => {
  resetPreviewCache();
  heard = [];
  shell = createFakeShell();
  shell.handle("set_tether_preview", () => null);
  uninstall = shell.install("main");
});
afterEach(() => {
  render(null, host);
  uninstall();
});

describe("the preview window", () => {
  let openAt: (index: number, selection: readonly string[]) => Promise<void>;
  function Harness() {
    openAt = usePreviewWindow(shots, { photoEditorPath: "/Apps/Edit.app", watchFolder: "/Storage/Sync", session }).openAt;
    return null;
  }

  it("sends the session only to the preview page, and the photo alone when it is not selected", async () => {
    for (const label of ["main", "tether-preview", "tether-stage"]) {
      await hear(label, "tether-preview-context");
      await hear(label, "tether-preview-show");
    }
    seedPreview("/s/a.jpg", 560, "data:a");
    render(<Harness />, host);
    await act(() => openAt(5, ["/s/a.jpg"]));
    const contexts = heard.filter((h) => h.event === "tether-preview-context");
    expect(contexts.map((h) => h.label)).toEqual(["tether-preview"]);
    expect(contexts[0]?.payload).toMatchObject({ photoEditorPath: "/Apps/Edit.app", watchFolder: "/Storage/Sync", session: { accessToken: "secret" } });
    const shown = heard.filter((h) => h.event === "tether-preview-show" && h.label === "tether-preview").map((h) => h.payload);
    expect(shown).toEqual([{ shots, index: 2, selected: ["/s/c.jpg"], thumbs: { "/s/a.jpg": "data:a" } }]);
    await act(() => openAt(0, ["/s/b.jpg", "/s/a.jpg", "/s/gone.jpg"]));
    expect(heard.filter((h) => h.event === "tether-preview-show" && h.label === "main").at(-1)?.payload).toMatchObject({ index: 0, selected: ["/s/b.jpg", "/s/a.jpg"] });
  });
});

describe("the stage", () => {
  it("shows the stage error and turns the setting off when no second display answers", async () => {
    shell.handle("set_tether_stage", () => Promise.reject(""));
    let message: string | null = null;
    let offs = 0;
    function Harness() {
      message = useStage({ on: true, focus: shots[0]!, session: null, turnOff: () => offs++ });
      return null;
    }
    render(<Harness />, host);
    await settle();
    await settle();
    expect([message, offs]).toEqual(["A second display is not available.", 1]);
  });
});
