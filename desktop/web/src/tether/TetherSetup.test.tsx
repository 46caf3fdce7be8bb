// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeAppSettings, type AppSettings } from "../app/appSettings";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { TetherSetup, type TetherSetupProps } from "./TetherSetup";
import type { TetherInterface, TetherStatus } from "./tetherCalls";

let shell: FakeShell;
let restore: () => void;
let host: HTMLElement;
let interfaces: TetherInterface[];
let status: Partial<TetherStatus>;

beforeEach(() => {
  vi.useFakeTimers();
  shell = createFakeShell();
  interfaces = [
    { device: "en5", serviceName: "USB LAN", kind: "ethernet", ipv4: "10.0.0.5", linkActive: false },
    { device: "en0", serviceName: "Wi-Fi", kind: "wifi", ipv4: "192.168.001.009", linkActive: true },
  ];
  status = { running: true, cameraState: "waiting", cameraName: null };
  shell.handle("list_tether_interfaces", () => interfaces);
  shell.handle("tether_ftp_status", () => status);
  restore = shell.install("main");
  host = document.createElement("div");
  document.body.append(host);
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
  restore();
  vi.useRealTimers();
});

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

function mount(stored: Partial<AppSettings>, extra: Partial<TetherSetupProps> = {}) {
  let settings = normalizeAppSettings(stored);
  const saves: Partial<AppSettings>[] = [];
  const starts: AppSettings[] = [];
  const props = (): TetherSetupProps => ({
    settings,
    active: true,
    tetherCount: 0,
    lastTether: null,
    onSave: async (patch) => {
      saves.push(patch);
      settings = { ...settings, ...patch };
      show();
    },
    onStartTether: async (next) => void starts.push(next),
    onStopTether: async () => {},
    ...extra,
  });
  const show = (more: Partial<TetherSetupProps> = {}) => act(() => render(<TetherSetup {...props()} {...more} />, host));
  show();
  return { saves, starts, show, setStored: (change: Partial<AppSettings>) => ((settings = { ...settings, ...change }), show()) };
}

const text = () => host.textContent ?? "";
const button = (name: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === name || b.getAttribute("aria-label") === name)!;
const click = (name: string) => act(() => button(name).click());
const radio = (label: string) => [...host.querySelectorAll("label")].find((l) => l.textContent === label)!.querySelector("input")!;
const commands = (name: string) => shell.calls.filter((c) => c.command === name).length;

describe("texts by mode and state", () => {
  it.each([
    ["same_network", false, ["Stopped", "Start a local FTP server on this Mac. Point the camera at the host, port, and login.", "Wi-Fi · Wi-Fi", "192.168.1.9", "Ethernet · USB LAN (inactive)", "Host192.168.1.9"]],
    ["usb", false, ["Stopped", "Start tethering, then connect the camera. Only photos from this session are copied.", "Each photo is copied to this Mac and also stays on the memory card.", "The camera does not use FTP for a USB connection."]],
    ["usb", true, ["Not ready to shoot", "Plug in the camera with a USB cable. It is not ready to shoot yet.", "The box above shows when the camera is ready to shoot.", "Photos received from the camera this session", "Stop tethering"]],
    ["direct_ethernet", false, ["FTP host: 192.168.188.201", "Camera IP: 192.168.188.202", "Subnet mask: 255.255.255.0", "No cable on USB LAN. Plug the camera in, or pick the port that shows “cable connected”.", "Manual values are already three digits — do not add a leading zero. Set the camera FTP port to 2121 (not 21).", "The first start asks for your Mac password once"]],
  ] as const)("%s, tethering %s", async (mode, tethering, expected) => {
    mount({ tetherMode: mode, tethering });
    await settle();
    for (const line of expected) expect(text()).toContain(line);
  });

  it("a camera event makes the readiness ready, with the camera's name", async () => {
    mount({ tetherMode: "usb", tethering: true });
    await settle();
    act(() => shell.fire("tether-camera", { connected: true, state: "ready", name: "Directory Browse" }));
    expect(text()).toContain("Ready to shoot");
    expect(text()).toContain("Connected to Directory Browse. New photos are saved as you shoot.");
    expect(host.querySelector(".pill")?.textContent).toBe("Ready");
  });

  it("no address and no Ethernet port give the empty-state texts", async () => {
    interfaces = [];
    mount({});
    await settle();
    expect(text()).toContain("No network address yet. Connect Wi-Fi or Ethernet, then refresh this page.");
    expect(text()).toContain("Host IP will appear when this Mac is on a network.");
    act(() => radio("Direct Ethernet").click());
    expect(text()).toContain("No Ethernet port found. Connect a USB-C Ethernet adapter and wait a moment.");
  });
});

describe("polling", () => {
  it("ports every 3 s and status every 800 ms while shown, neither while hidden", async () => {
    const { show } = mount({ tethering: true });
    await settle();
    expect([commands("list_tether_interfaces"), commands("tether_ftp_status")]).toEqual([1, 1]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
    expect([commands("list_tether_interfaces"), commands("tether_ftp_status")]).toEqual([2, 4]);
    show({ active: false });
    await act(async () => void (await vi.advanceTimersByTimeAsync(10_000)));
    expect([commands("list_tether_interfaces"), commands("tether_ftp_status")]).toEqual([2, 4]);
    show({ active: true });
    await settle();
    expect([commands("list_tether_interfaces"), commands("tether_ftp_status")]).toEqual([3, 5]);
  });

  it("no status is asked while tethering is off", async () => {
    mount({});
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(commands("tether_ftp_status")).toBe(0);
  });
});

describe("start and stop", () => {
  it.each<[string, Partial<AppSettings>, string | null]>([
    ["no folder anywhere", {}, "Choose a folder to save photos from the camera"],
    ["no password", { tetherFolder: "/t" }, "Enter an FTP password for the camera"],
    ["USB needs no login", { tetherFolder: "/t", tetherMode: "usb", tetherPassword: "" }, null],
    ["the download folder stands in", { localFolder: " /Downloads ", tetherPassword: "pw" }, null],
  ])("%s", async (_case, stored, problem) => {
    const { starts, saves } = mount(stored);
    await settle();
    await click("Start tethering");
    if (problem) {
      expect(host.querySelector("[role=alert]")?.textContent).toBe(problem);
      expect(starts).toEqual([]);
      expect(saves).toEqual([]);
    } else {
      expect(starts).toHaveLength(1);
      expect(starts[0]).toMatchObject({ tethering: true, tetherFolder: stored.tetherFolder ?? "/Downloads" });
      expect(saves[0]).toEqual(starts[0]);
    }
  });

  it("direct Ethernet asks first; a no stops there, and the Ethernet port taken is not saved before the start", async () => {
    const confirm = vi.fn(async () => false);
    const { starts, saves } = mount({ tetherMode: "direct_ethernet", tetherEthernetService: "Gone Dock", tetherFolder: "/t", tetherPassword: "pw" }, { confirm });
    await settle();
    expect((host.querySelector("select") as HTMLSelectElement).value).toBe("USB LAN");
    expect(saves).toEqual([]);
    await click("Start tethering");
    expect(confirm).toHaveBeenCalledOnce();
    expect(starts).toEqual([]);
    confirm.mockResolvedValue(true);
    await click("Start tethering");
    await settle();
    expect(starts[0]).toMatchObject({ tetherMode: "direct_ethernet", tetherEthernetService: "USB LAN" });
  });

  it("a failed start shows its text, or the fallback", async () => {
    const failing = vi.fn<TetherSetupProps["onStartTether"]>().mockRejectedValueOnce("Port 2121 is in use").mockRejectedValueOnce("");
    const { setStored } = mount({ tetherFolder: "/t", tetherPassword: "pw" }, { onStartTether: failing });
    await settle();
    await click("Start tethering");
    await settle();
    expect(host.querySelector("[role=alert]")?.textContent).toBe("Port 2121 is in use");
    // The main window saves tethering off after a failed start.
    setStored({ tethering: false });
    await click("Start tethering");
    await settle();
    expect(host.querySelector("[role=alert]")?.textContent).toBe("Failed to start camera tether");
  });

  it("a failed stop shows the fallback text", async () => {
    mount({ tethering: true }, { onStopTether: () => Promise.reject(new Error("")) });
    await settle();
    await click("Stop tethering");
    await settle();
    expect(host.querySelector("[role=alert]")?.textContent).toBe("Failed to stop camera tether");
  });

  it("switches and the memory card are saved at once; connection fields only at the start", async () => {
    const { saves } = mount({ tetherMode: "usb" });
    await settle();
    act(() => radio("Remove from card").click());
    act(() => radio("Show an alert when a photo arrives").click());
    expect(saves).toEqual([{ tetherKeepOnCard: false }, { tetherShowAlert: true }]);
    expect(text()).toContain("Each photo is copied to this Mac and then removed from the memory card.");
    act(() => radio("Wi-Fi or Ethernet").click());
    expect(saves).toHaveLength(2);
  });
});

describe("copying", () => {
  it("notes the copied label for 1600 ms; without a clipboard nothing shows", async () => {
    const copied: string[] = [];
    const { show } = mount({ tetherPassword: "pw" }, { writeClipboard: async (t) => void copied.push(t) });
    await settle();
    await click("Copy all");
    await settle();
    expect(copied).toEqual(["Host: 192.168.1.9\nPort: 2121\nUser: camera\nPassword: pw\nFolder: /"]);
    expect(text()).toContain("Copied All settings");
    await act(async () => void (await vi.advanceTimersByTimeAsync(1600)));
    expect(text()).not.toContain("Copied");
    await click("Copy Wi-Fi IP");
    await settle();
    expect(text()).toContain("Copied 192.168.1.9");
    await act(async () => void (await vi.advanceTimersByTimeAsync(1600)));
    show({ writeClipboard: () => Promise.reject(new Error("Clipboard is not available")) });
    await click("Copy Password");
    await settle();
    expect(text()).not.toContain("Copied");
  });
});
