// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../../shell/fakeShell";
import { SettingsWorkspace, toggledFields, type SettingsPatch, type WorkspaceSettings } from "./SettingsWorkspace";
import { cacheLimitChoices, cacheLimitPercent } from "./storageCard";

const usage = { appBytes: 3 * 1024 ** 2, cacheBytes: 256 * 1024 ** 2, thumbsBytes: 200 * 1024 ** 2, previewsBytes: 56 * 1024 ** 2, otherCacheBytes: 0, cacheFiles: 1 };

let shell: FakeShell;
let restore: () => void;
let host: HTMLElement;
let settings: WorkspaceSettings;
let save: ReturnType<typeof vi.fn<(patch: SettingsPatch) => Promise<void>>>;

beforeEach(() => {
  shell = createFakeShell();
  restore = shell.install("main");
  settings = { finderDrive: false, appearance: "light", viewerMetaFields: ["capturedAt", "caption", "creator"], photoEditorPath: "", captionCacheLimitMb: 500 };
  save = vi.fn(async (patch: SettingsPatch): Promise<void> => {
    settings = { ...settings, ...patch };
    show();
  });
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
  restore();
});

let extra: Record<string, unknown> = {};
function show(visible = true) {
  act(() => render(<SettingsWorkspace settings={settings} visible={visible} saveSettings={save} {...extra} />, host));
}
const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;
const open = async (section: string) => {
  act(() => button(section).click());
  await settle();
};
const text = () => host.querySelector(".st-section")?.textContent ?? "";

describe("choices", () => {
  it("adds a stored limit that is not a fixed choice at the top", () => {
    expect(cacheLimitChoices(750).map((c) => c.label)).toEqual(["750 MB", "250 MB", "500 MB", "1 GB", "2 GB", "5 GB", "Unlimited"]);
    expect(cacheLimitChoices(1024)).toHaveLength(6);
    expect(cacheLimitPercent(600 * 1024 ** 2, 500)).toBe(100);
    expect(cacheLimitPercent(1, 0)).toBeNull();
  });

  it("keeps viewer fields in their fixed order, and lets every one go", () => {
    expect(toggledFields(["creator", "capturedAt"], "city", true)).toEqual(["capturedAt", "creator", "city"]);
    expect(toggledFields(["caption"], "caption", false)).toEqual([]);
  });
});

describe("settings workspace", () => {
  beforeEach(() => {
    extra = {};
    shell.handle("app_storage_usage", () => usage);
  });

  it("opens on Finder and saves the switch with the question answered", async () => {
    extra = { finderMessage: "Ferry Lane is in the Finder sidebar." };
    show();
    await settle();
    expect(text()).toBe("Show Ferry Lane in Finder" + "Ferry Lane is in the Finder sidebar.");
    act(() => (host.querySelector('input[type="checkbox"]') as HTMLInputElement).click());
    expect(save).toHaveBeenCalledWith({ finderDrive: true, finderDriveAsked: true });
  });

  it("saves the appearance and the thumbnail fields", async () => {
    show();
    await open("Appearance");
    act(() => button("Dark").click());
    expect(save).toHaveBeenLastCalledWith({ appearance: "dark" });
    expect(button("Dark").getAttribute("aria-pressed")).toBe("true");
    await open("Thumbnail info");
    const boxes = [...host.querySelectorAll<HTMLInputElement>('.st-section input[type="checkbox"]')];
    expect(boxes.filter((b) => b.checked)).toHaveLength(3);
    act(() => boxes[0]?.click());
    expect(save).toHaveBeenLastCalledWith({ viewerMetaFields: ["caption", "creator"] });
  });

  it("chooses a photo editor", async () => {
    extra = { chooseEditor: async () => "/Applications/Editor.app" };
    show();
    await open("Photo editor");
    expect(text()).toContain("No editor chosen");
    act(() => button("Choose application").click());
    await settle();
    expect(save).toHaveBeenCalledWith({ photoEditorPath: "/Applications/Editor.app" });
    expect(text()).toContain("/Applications/Editor.app");
  });

  it("measures the app storage when shown and breaks it down", async () => {
    show();
    await settle();
    await open("Storage");
    expect(text()).toContain("App data on this Mac 3.0 MB");
    expect(text()).toContain("Caption cache256.0 MB · 1 file");
    expect(text()).not.toContain("Other cache");
    expect(text()).toContain("256.0 MB of 500.0 MB cache limit");
    const bar = host.querySelector('[role="progressbar"]')!;
    expect([bar.getAttribute("aria-label"), bar.getAttribute("aria-valuetext"), bar.getAttribute("aria-valuenow")]).toEqual(["Caption cache", "256.0 MB of 500.0 MB", "51"]);
  });

  it("shows the back end's text, and a dash for every value, when storage cannot be measured", async () => {
    shell.handle("app_storage_usage", () => {
      throw "Command app_storage_usage not found";
    });
    show();
    await open("Storage");
    // Announced, in the region that stays in the page.
    expect(host.querySelector('[role="alert"]')?.textContent).toBe("Command app_storage_usage not found");
    expect(text()).toContain("Command app_storage_usage not found");
    expect(text()).toContain("App data on this Mac \u2014");
    expect(text()).toContain("Caption cache\u2014Thumbnails\u2014Previews\u2014");
    expect(text()).toContain("\u2014 of 500.0 MB cache limit");
    expect(text()).not.toMatch(/0 B|0 files/);
    expect(host.querySelector("[role=progressbar]")).toBeNull();
    expect(button("Clear cache").disabled).toBe(true);
  });

  it("saves a cache limit and prunes to it; Unlimited measures again", async () => {
    shell.handle("prune_caption_cache", () => ({ ...usage, cacheBytes: 100 * 1024 ** 2 }));
    show();
    await open("Storage");
    const select = host.querySelector("select") as HTMLSelectElement;
    select.value = "250";
    act(() => void select.dispatchEvent(new Event("change")));
    await settle();
    expect(save).toHaveBeenCalledWith({ captionCacheLimitMb: 250 });
    expect(shell.calls.find((c) => c.command === "prune_caption_cache")?.args).toEqual({ maxBytes: 250 * 1048576 });
    expect(text()).toContain("Cache limit saved. Older images were removed if needed.");
    (host.querySelector("select") as HTMLSelectElement).value = "0";
    act(() => void host.querySelector("select")?.dispatchEvent(new Event("change")));
    await settle();
    expect(text()).toContain("Cache limit removed.");
    expect(text()).toContain("No cache size limit is set.");
  });

  it("clears the cache after asking, and not when declined", async () => {
    const answers = [false, true];
    extra = { confirmClear: vi.fn(async () => answers.shift() ?? false) };
    shell.handle("clear_caption_cache", () => ({ ...usage, cacheBytes: 0, cacheFiles: 0 }));
    show();
    await open("Storage");
    act(() => button("Clear cache").click());
    await settle();
    expect(shell.calls.some((c) => c.command === "clear_caption_cache")).toBe(false);
    act(() => button("Clear cache").click());
    await settle();
    expect(extra.confirmClear).toHaveBeenCalledWith("Clear cached thumbnails and previews? They will download again the next time you view them.");
    expect(host.querySelector('[role="status"]')?.textContent).toBe("Cache cleared.");
    expect(text()).toContain("Caption cache0 B · 0 files");
  });

  it("opens the account page from the Account item", async () => {
    const openAccount = vi.fn();
    extra = { openAccount };
    show();
    act(() => button("Account").click());
    expect(openAccount).toHaveBeenCalledOnce();
  });
});
