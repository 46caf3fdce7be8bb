// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultAppSettings } from "../app/appSettings";
import { ActivityMonitor, type ActivityMonitorProps } from "./ActivityMonitor";
import { watchFailure } from "./watchFailure";

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const at = Date.UTC(2026, 4, 2, 9, 30);

function mount(more: Partial<ActivityMonitorProps> = {}, settings: Partial<ActivityMonitorProps["settings"]> = {}) {
  const props: ActivityMonitorProps = {
    settings: { ...defaultAppSettings(), ...settings },
    syncWatchFolder: "/Storage/Inbox",
    downloadCount: 0,
    uploadCount: 0,
    tetherCount: 0,
    remoteCount: 0,
    localCount: 0,
    lastDownload: null,
    lastUpload: null,
    lastTether: null,
    failures: [],
    onClearFailures: vi.fn(),
    onStopAll: vi.fn(),
    onEditSettings: vi.fn(),
    ...more,
  };
  act(() => render(<ActivityMonitor {...props} />, host));
  return props;
}

const cardTitles = () => [...host.querySelectorAll(".monitor-card h3")].map((h) => h.textContent);
const card = (title: string) => host.querySelector<HTMLElement>(`section[aria-label="${title}"]`)!;
const fields = (title: string) =>
  Object.fromEntries([...card(title).querySelectorAll(".monitor-field")].map((f) => [f.querySelector("dt")!.textContent, f.querySelector("dd")!.textContent]));
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text)!;

describe("ActivityMonitor cards", () => {
  it("shows only the running watches, in a fixed order", () => {
    mount({}, { watching: true, uploading: true, tethering: true });
    expect(cardTitles()).toEqual(["Auto-Download from Ferry Lane", "Auto-Upload to Ferry Lane", "Tether Camera"]);
    mount({}, { tethering: true });
    expect(cardTitles()).toEqual(["Tether Camera"]);
    mount();
    expect(cardTitles()).toEqual([]);
  });

  it("shows the download watch's folders, counts and last file", () => {
    mount(
      { downloadCount: 3, remoteCount: 7, lastDownload: { name: "a.jpg", at } },
      { watching: true, watchFolder: "/Storage/In", localFolder: "/home/u/In", downloadMoveAfter: true, downloadMoveFolder: "/Storage/Done" },
    );
    const text = card("Auto-Download from Ferry Lane").textContent;
    expect(fields("Auto-Download from Ferry Lane")).toEqual({ "Remote:": "/Storage/In", "Local:": "/home/u/In", "Then move to:": "/Storage/Done" });
    expect(text).toContain("3 Files downloaded this session");
    expect(text).toContain("7 file(s) currently in remote watch folder");
    expect(text).toContain(`Last download: a.jpg ${new Date(at).toLocaleString()}`);
  });

  it("leaves out the move folder while moving is off and the last file before the first", () => {
    mount({}, { watching: true, downloadMoveAfter: false });
    expect(Object.keys(fields("Auto-Download from Ferry Lane"))).toEqual(["Remote:", "Local:"]);
    expect(card("Auto-Download from Ferry Lane").textContent).not.toContain("Last download");
  });

  it.each([
    ["/", "Sync Watch Folder (/Storage/Inbox)"],
    ["", "Sync Watch Folder (/Storage/Inbox)"],
    ["/Storage/Inbox/", "Sync Watch Folder (/Storage/Inbox)"],
    ["/Storage/Other", "/Storage/Other"],
  ])("names the upload folder %j as %j", (uploadRemoteFolder, shown) => {
    mount({ uploadCount: 2, localCount: 5, lastUpload: { name: "b.jpg", at } }, { uploading: true, uploadLocalFolder: "/home/u/Out", uploadRemoteFolder });
    expect(fields("Auto-Upload to Ferry Lane")).toEqual({ "Local:": "/home/u/Out", "Remote:": shown });
    const text = card("Auto-Upload to Ferry Lane").textContent;
    expect(text).toContain("2 Files uploaded this session");
    expect(text).toContain("5 file(s) currently in local upload folder");
    expect(text).toContain(`Last upload: b.jpg ${new Date(at).toLocaleString()}`);
  });

  it.each([
    ["direct_ethernet", { "Mode:": "Direct Ethernet (no switch)", "Host port:": "2121", "Folder:": "/home/u/Tether" }],
    ["usb", { "Mode:": "USB cable", "Folder:": "/home/u/Tether" }],
    ["same_network", { "Mode:": "Wi-Fi or Ethernet network", "Host port:": "2121", "Folder:": "/home/u/Tether" }],
  ] as const)("describes the tether mode %s", (tetherMode, shown) => {
    mount({ tetherCount: 4, lastTether: { name: "c.cr3", at } }, { tethering: true, tetherMode, tetherPort: 2121, tetherFolder: "/home/u/Tether" });
    expect(fields("Tether Camera")).toEqual(shown);
    expect(card("Tether Camera").textContent).toContain("4 Photos received from the camera this session");
    expect(card("Tether Camera").textContent).toContain("Last file: c.cr3");
  });
});

describe("ActivityMonitor failures", () => {
  const download = watchFailure("download", { name: "a.jpg", path: "/Storage/In/a.jpg", message: "Download failed (404)" }, at);
  const upload = watchFailure("upload", { name: "b.jpg", path: "/home/u/Out/b.jpg", message: "disk full" }, at + 1);
  const folder = watchFailure("upload", { name: "Upload folder", path: "/home/u/Out", message: "Upload poll failed" }, at + 2);

  it.each([
    [[download, upload, folder], "Failures (3 \u00b7 1 download / 2 upload)"],
    [[upload, folder], "Failures (2)"],
    [[download], "Failures (1)"],
  ])("titles the card by its kinds", (failures, title) => {
    mount({ failures });
    expect(host.querySelector(".monitor-failures h3")!.textContent).toBe(title);
  });

  it("lists each failure with its kind, time, path, code, title and explanation", () => {
    mount({ failures: [download, upload] });
    const [first, second] = [...host.querySelectorAll(".monitor-failure")].map((li) => [...li.querySelectorAll("p")].map((p) => p.textContent));
    expect(first).toEqual([
      `Download \u00b7 a.jpg ${new Date(at).toLocaleString()}`,
      "/Storage/In/a.jpg",
      "404 File not found",
      expect.stringContaining("no longer in the watch folder"),
    ]);
    expect(second).toEqual([`Upload \u00b7 b.jpg ${new Date(at + 1).toLocaleString()}`, "/home/u/Out/b.jpg", "Download failed", "disk full"]);
  });

  it("leaves out the path when it is the name, and the card without failures", () => {
    mount({ failures: [watchFailure("download", { name: "Watch folder", path: "", message: "Poll failed" }, at)] });
    expect(host.querySelectorAll(".monitor-failure p")).toHaveLength(3);
    mount();
    expect(host.querySelector(".monitor-failures")).toBeNull();
  });

  it("hands clear, edit and stop to the owner", () => {
    const props = mount({ failures: [download] });
    act(() => button("Clear").click());
    act(() => button("Edit settings").click());
    act(() => button("Stop all watching").click());
    expect(props.onClearFailures).toHaveBeenCalledOnce();
    expect(props.onEditSettings).toHaveBeenCalledOnce();
    expect(props.onStopAll).toHaveBeenCalledOnce();
  });
});
