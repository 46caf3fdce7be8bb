// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { normalizeAppSettings, type AppSettings } from "../app/appSettings";
import { createFakeShell } from "../shell/fakeShell";
import { TetherPanel, type TetherPanelProps } from "./TetherPanel";

let restore: () => void;
let host: HTMLElement;
beforeEach(() => {
  const shell = createFakeShell();
  shell.handle("list_tether_interfaces", () => []);
  shell.handle("tether_ftp_status", () => ({ running: true, cameraState: "waiting" }));
  restore = shell.install("main");
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
  restore();
});

function show(stored: Partial<AppSettings>, onStopAll: TetherPanelProps["onStopAll"] = async () => {}) {
  act(() =>
    render(
      <TetherPanel
        settings={normalizeAppSettings(stored)}
        active
        downloadCount={0}
        uploadCount={0}
        watchActivity={{ syncWatchFolder: "", remoteCount: 0, localCount: 0, lastDownload: null, lastUpload: null }}
        lastTether={{ name: "A_0001.JPG", path: "/t/A_0001.JPG", at: 1 }}
        tetherCount={3}
        failures={[]}
        onSave={async () => {}}
        onStartTether={async () => {}}
        onStopTether={async () => {}}
        onStopAll={onStopAll}
        onClearFailures={() => {}}
      />,
      host,
    ),
  );
}

const tab = (name: string) => [...host.querySelectorAll<HTMLButtonElement>("[role=tab]")].find((t) => t.textContent === name)!;
const selected = () => host.querySelector("[role=tab][aria-selected=true]")?.textContent;

it("Activity opens only while something runs, and falls back to Configure when all stop", async () => {
  show({});
  expect(host.querySelector("[role=tablist]")?.getAttribute("aria-label")).toBe("Watch mode");
  expect(tab("Activity").disabled).toBe(true);
  show({ tethering: true, tetherFolder: "/t" });
  act(() => tab("Activity").click());
  expect(selected()).toBe("Activity");
  expect(host.textContent).toContain("A_0001.JPG");
  show({});
  expect(selected()).toBe("Configure");
  expect(host.textContent).toContain("Start tethering");
});

it("stop-all from the monitor returns to Configure", async () => {
  const onStopAll = vi.fn(async () => {});
  show({ uploading: true }, onStopAll);
  act(() => tab("Activity").click());
  const stopAll = [...host.querySelectorAll("button")].find((b) => /stop/i.test(b.textContent ?? "") && b.getAttribute("role") !== "tab")!;
  await act(async () => stopAll.click());
  expect(onStopAll).toHaveBeenCalledOnce();
  expect(selected()).toBe("Configure");
});
