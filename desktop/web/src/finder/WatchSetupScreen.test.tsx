// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WatchRequest } from "./watchSetup";
import { WatchSetupScreen, type WatchSetupScreenDeps } from "./WatchSetupScreen";

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
  vi.useRealTimers();
});

const settle = () => act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text);
const radio = (text: string) => [...host.querySelectorAll("label")].find((l) => l.textContent?.trim() === text)!.querySelector("input")!;
const alertText = () => host.querySelector("[role=alert]")!.textContent;
const statusText = () => host.querySelector("p[role=status]")!.textContent;

function mount(first: Partial<WatchRequest> = { path: "/Storage/Shoots/Day 1", seconds: 900 }, more: Partial<WatchSetupScreenDeps> = {}) {
  let current: WatchRequest = { path: "", seconds: 0, nested: true, relay: "off", relayFolder: "", ...first };
  let folderChanged: () => void = () => {};
  const deps = {
    loadSettings: vi.fn(async () => ({ playSound: true, showAlerts: true, downloadAlertSleepMinutes: 0, alertOnUploadErrors: true })),
    saveSettings: vi.fn(async () => undefined),
    setWatch: vi.fn(async () => undefined),
    settingsChanged: vi.fn(async () => undefined),
    readRequest: () => current,
    onFolderChange: (handler: () => void) => ((folderChanged = handler), () => undefined),
    chooseFolder: vi.fn(async () => "/home/u/Day 1"),
    closeWindow: vi.fn(),
    ...more,
  } satisfies WatchSetupScreenDeps;
  act(() => render(<WatchSetupScreen deps={deps} />, host));
  const reopen = (next: Partial<WatchRequest>) => {
    current = { ...current, ...next };
    act(() => folderChanged());
  };
  return { deps, reopen };
}

describe("WatchSetupScreen", () => {
  it("waits for the settings, and says when they cannot be read", async () => {
    let fail!: (e: Error) => void;
    mount({}, { loadSettings: () => new Promise((_, reject) => (fail = reject)) });
    expect(host.textContent).toBe("Opening notifications\u2026");
    await act(async () => fail(new Error("x")));
    await settle();
    expect(host.textContent).toBe("Could not load notification settings.");
  });

  it("shows the folder with an off-menu length as Indefinitely, and no folder card without a path", async () => {
    mount();
    await settle();
    expect(host.querySelector(".watch-setup-name")!.textContent).toBe("Day 1");
    expect(host.querySelector("select")!.value).toBe("0");
    const select = host.querySelector("select")!;
    expect(select.options[select.selectedIndex]!.textContent).toBe("Indefinitely");
    expect(host.textContent).toContain("New files stay in this folder.");
    act(() => render(null, host));
    mount({ path: "" });
    await settle();
    expect(host.querySelector("#watch-setup-folder")).toBeNull();
    expect(host.textContent).toContain("Notifications");
  });

  it("refuses a copy without a folder, then saves with the chosen one and closes 700 ms later", async () => {
    const { deps } = mount({ path: "/Storage/Shoots/Day 1", seconds: 3600 });
    await settle();
    act(() => radio("Copy to folder").click());
    expect(host.textContent).toContain("No folder selected");
    act(() => button("Start Watching For New Files")!.click());
    await settle();
    expect(alertText()).toBe("Choose a folder on this Mac.");
    expect(deps.saveSettings).not.toHaveBeenCalled();
    act(() => button("Choose folder")!.click());
    await settle();
    expect(deps.chooseFolder).toHaveBeenCalledWith("Choose a folder on this Mac");
    expect(alertText()).toBe("");
    act(() => radio("This folder only").click());
    vi.useFakeTimers();
    let release!: () => void;
    vi.mocked(deps.setWatch).mockImplementation(() => new Promise<undefined>((resolve) => (release = () => resolve(undefined))));
    act(() => button("Start Watching For New Files")!.click());
    expect(button("Starting\u2026")!.disabled).toBe(true);
    await act(async () => release());
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(deps.setWatch).toHaveBeenCalledWith({ path: "/Storage/Shoots/Day 1", seconds: 3600, nested: false, relay: "copy", relayFolder: "/home/u/Day 1" });
    expect(deps.saveSettings).toHaveBeenCalledWith({ playSound: true, showAlerts: true, downloadAlertSleepMinutes: 0, alertOnUploadErrors: true });
    expect(statusText()).toBe("Day 1 is being watched.");
    expect(button("Watching")!.disabled).toBe(true);
    await act(async () => void (await vi.advanceTimersByTimeAsync(699)));
    expect(deps.closeWindow).not.toHaveBeenCalled();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(deps.closeWindow).toHaveBeenCalledOnce();
  });

  it("saves changed notifications alone without a folder", async () => {
    const { deps } = mount({ path: "" });
    await settle();
    act(() => radio("Play sound when a file is downloaded").click());
    const sleep = host.querySelector<HTMLInputElement>("input[type=number]")!;
    sleep.value = "5";
    act(() => void sleep.dispatchEvent(new Event("input", { bubbles: true })));
    act(() => button("Start Watching For New Files")!.click());
    await settle();
    expect(deps.saveSettings).toHaveBeenCalledWith({ playSound: false, showAlerts: true, downloadAlertSleepMinutes: 5, alertOnUploadErrors: true });
    expect(deps.setWatch).not.toHaveBeenCalled();
    expect(statusText()).toBe("Notification settings saved.");
  });

  it("shows a refusal and lets the user try again", async () => {
    const { deps } = mount({ path: "/Storage/In" });
    await settle();
    vi.mocked(deps.setWatch).mockRejectedValueOnce("Ferry Lane is not in the Finder sidebar.");
    act(() => button("Start Watching For New Files")!.click());
    await settle();
    expect(alertText()).toBe("Ferry Lane is not in the Finder sidebar.");
    expect(button("Start Watching For New Files")!.disabled).toBe(false);
    expect(deps.closeWindow).not.toHaveBeenCalled();
  });

  it("takes a second folder's inputs and clears the old messages", async () => {
    const { reopen } = mount({ path: "/Storage/A", relay: "move" });
    await settle();
    act(() => button("Start Watching For New Files")!.click());
    await settle();
    expect(alertText()).toBe("Choose a folder on this Mac.");
    reopen({ path: "/Storage/B", seconds: 86400, relay: "copy", relayFolder: "/home/u/B" });
    expect(alertText()).toBe("");
    expect(host.querySelector(".watch-setup-name")!.textContent).toBe("B");
    expect(host.querySelector("select")!.value).toBe("86400");
    expect(radio("Copy to folder").checked).toBe(true);
    expect(host.querySelector(".folder-chooser-path")!.textContent).toBe("/home/u/B");
  });
});

