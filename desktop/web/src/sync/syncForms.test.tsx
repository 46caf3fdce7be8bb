// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session } from "../app/session";

const calls = vi.hoisted(() => ({
  testDestinationConnection: vi.fn(),
  createServerDestination: vi.fn(),
  browseDestinationFolders: vi.fn(),
  updateSyncDestination: vi.fn(),
  loadConversionSettings: vi.fn(),
  saveConversionSettings: vi.fn(),
  loadRenameStatus: vi.fn(),
  saveRenameSettings: vi.fn(),
  loadSyncLogs: vi.fn(),
}));
vi.mock("./syncDestinations", async (original) => ({ ...(await original<object>()), ...calls }));
vi.mock("./syncControl", async (original) => ({ ...(await original<object>()), ...calls }));
vi.mock("./renameStatus", async (original) => ({ ...(await original<object>()), ...calls }));
vi.mock("./syncLogs", async (original) => ({ ...(await original<object>()), loadSyncLogs: calls.loadSyncLogs }));
vi.mock("../storage/localRename", () => ({ storeLocalRenameSequence: vi.fn(async () => undefined) }));

const { AddDestinationForm } = await import("./AddDestinationForm");
const { DestinationFolderPicker } = await import("./DestinationFolderPicker");
const { EditDestinationForm } = await import("./EditDestinationForm");
const { ConversionCard } = await import("./ConversionCard");
const { RenameCard } = await import("./RenameCard");
const { SyncLogsCard } = await import("./SyncLogsCard");

const session = { accessToken: "t", username: "demo", serverUrl: "https://storage.ferrylane.localhost", memberId: "m" } as Session;

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  for (const call of Object.values(calls)) call.mockReset();
});
afterEach(() => {
  render(null, host);
  host.remove();
});

// Waits until the rendered text has stayed the same for three rounds (effects, answers and the
// renders after them have run), whatever the machine's load.
async function settle() {
  let last = host.innerHTML;
  for (let stable = 0, round = 0; stable < 3 && round < 200; round++) {
    await act(async () => new Promise((resolve) => setTimeout(resolve, 25)));
    stable = host.innerHTML === last ? stable + 1 : 0;
    last = host.innerHTML;
  }
}
const button = (name: string): HTMLButtonElement => {
  const found = [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name);
  if (!found) throw new Error(`no button ${name}`);
  return found as HTMLButtonElement;
};
const field = (label: string): HTMLInputElement => {
  const found = [...host.querySelectorAll("label")].find((l) => l.textContent?.trim().startsWith(label))?.querySelector("input");
  if (!found) throw new Error(`no field ${label}`);
  return found;
};
async function type(input: HTMLInputElement, value: string) {
  input.value = value;
  await act(async () => void input.dispatchEvent(new Event("input", { bubbles: true })));
}
const click = (target: HTMLElement) => act(async () => void target.click());

describe("the add form", () => {
  // An FTP form whose connection test has passed.
  async function testedForm() {
    calls.testDestinationConnection.mockResolvedValue(undefined);
    render(<AddDestinationForm session={session} onCreated={() => {}} onCancel={() => {}} />, host);
    await type(field("Host"), "ftp.example.com");
    await type(field("Username"), "jo");
    await type(field("Password"), "pw");
    await click(button("Test connection"));
    await settle();
    expect(host.textContent).toContain("Connection OK — choose a remote folder and save.");
    expect(button("Save destination").disabled).toBe(false);
  }

  it("clears the passed test when the type changes, so saving waits for a new test", async () => {
    await testedForm();
    await type(field("Nickname"), "Office");
    await click(button("SFTP"));
    expect(button("Save destination").disabled).toBe(true);
    expect(host.textContent).not.toContain("Connection OK");
    expect(field("Nickname").value).toBe("Office");
    expect(field("Port").value).toBe("22");
  });

  it("clears the passed test on a password edit", async () => {
    await testedForm();
    await type(field("Password"), "other");
    expect(button("Save destination").disabled).toBe(true);
  });
});

describe("the destination folder picker", () => {
  it("drops an answer for a destination it has left", async () => {
    const answers: Record<string, (folders: unknown[]) => void> = {};
    calls.browseDestinationFolders.mockImplementation(
      (_s: unknown, target: { destinationId: string }, path: string) => new Promise((resolve) => (answers[`${target.destinationId}${path}`] = resolve)),
    );
    render(<DestinationFolderPicker session={session} destinationId="d1" selected={null} onSelect={() => {}} />, host);
    await settle();
    render(<DestinationFolderPicker session={session} destinationId="d2" selected={null} onSelect={() => {}} />, host);
    await settle();
    await act(async () => answers["d1/"]!([{ name: "Late", path: "/Late" }]));
    expect(host.textContent).not.toContain("Late");
    expect(host.textContent).toContain("Loading folders…");
    await act(async () => answers["d2/"]!([{ name: "Fresh", path: "/Fresh" }]));
    expect(host.textContent).toContain("Fresh");
  });

  it("selects a new folder at the root as / + name", async () => {
    calls.browseDestinationFolders.mockResolvedValue([]);
    const onSelect = vi.fn();
    render(<DestinationFolderPicker session={session} pendingId="P1" selected={null} onSelect={onSelect} />, host);
    await settle();
    await type(host.querySelector<HTMLInputElement>("input[placeholder='New folder name']")!, " Raw ");
    await click(button("New folder"));
    await settle();
    expect(calls.browseDestinationFolders).toHaveBeenLastCalledWith(session, { pendingId: "P1" }, "/", "Raw");
    expect(onSelect).toHaveBeenCalledWith("/Raw");
  });
});

describe("the edit form", () => {
  it("sends the nickname and only the changed keys", async () => {
    calls.browseDestinationFolders.mockResolvedValue([{ name: "Out", path: "/Out" }]);
    calls.updateSyncDestination.mockResolvedValue({});
    const destination = { id: "d1", nickname: "Office", type: "ftp", enabled: true, remote_folder: "/In" };
    render(<EditDestinationForm session={session} destination={destination} multipleSources={false} active onSaved={() => {}} onCancel={() => {}} />, host);
    await settle();
    expect(button("Save changes").disabled).toBe(true);
    await click(button("Out"));
    await click(button("Save changes"));
    await settle();
    expect(calls.updateSyncDestination).toHaveBeenCalledWith(session, "d1", { nickname: "Office", remote_folder: "/Out" });
  });
});

describe("the conversion card", () => {
  const record = { enabled: true, isPaused: true, maxEdge: 319, maxMegabytes: "", keepOriginal: true, syncTarget: "jpeg", jpegResize: { enabled: false, maxEdge: "", maxMegabytes: "", keepOriginal: true } };
  const heifSwitch = () => [...host.querySelectorAll<HTMLInputElement>("input[role=switch]")][0]!;
  const resizeSwitch = () => [...host.querySelectorAll<HTMLInputElement>("input[role=switch]")][1]!;

  it("shows a paused conversion off and refuses to resume with an edge of 319", async () => {
    calls.loadConversionSettings.mockResolvedValue(record);
    render(<ConversionCard session={session} syncActive />, host);
    await settle();
    expect(heifSwitch().checked).toBe(false);
    expect(host.textContent).toContain("HEIF conversion is paused. Turning it on resumes it.");
    heifSwitch().checked = true;
    await act(async () => void heifSwitch().dispatchEvent(new Event("change", { bubbles: true })));
    await settle();
    expect(host.textContent).toContain("Longest edge must be between 320 and 12000 pixels.");
    expect(calls.saveConversionSettings).not.toHaveBeenCalled();
    expect(heifSwitch().checked).toBe(false);
  });

  it("puts the resize switch back when both limits are empty", async () => {
    calls.loadConversionSettings.mockResolvedValue({ ...record, enabled: false, isPaused: false });
    render(<ConversionCard session={session} syncActive={false} />, host);
    await settle();
    resizeSwitch().checked = true;
    await act(async () => void resizeSwitch().dispatchEvent(new Event("change", { bubbles: true })));
    await settle();
    expect(host.textContent).toContain("Set a longest edge or a maximum file size for JPEG resize.");
    expect(resizeSwitch().checked).toBe(false);
  });
});

describe("the rename card", () => {
  it("puts a chosen variable over the remembered selection with the caret after it", async () => {
    calls.loadRenameStatus.mockResolvedValue({ configured: false, isPaused: false, pattern: "{headline}_{seqn}", sequence: 7, padWidth: 3 });
    render(<RenameCard session={session} renameAfterCaption={false} saveRenameAfterCaption={async () => {}} />, host);
    await settle();
    const pattern = field("Filename pattern");
    pattern.setSelectionRange(0, 10);
    await act(async () => void pattern.dispatchEvent(new Event("select", { bubbles: true })));
    pattern.blur();
    await act(async () => void pattern.dispatchEvent(new Event("blur")));
    const picker = host.querySelector<HTMLSelectElement>("select[aria-label='Add rename variable']")!;
    picker.value = "title";
    await act(async () => void picker.dispatchEvent(new Event("change", { bubbles: true })));
    await act(async () => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    expect(pattern.value).toBe("{title}_{seqn}");
    expect(pattern.selectionStart).toBe(7);
    expect(host.textContent).toContain("Preview: PHOTO_TITLE_007.jpg");
  });
});

describe("the log card", () => {
  it("applies only the answer to its latest load", async () => {
    const answers: ((reply: unknown) => void)[] = [];
    calls.loadSyncLogs.mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    render(<SyncLogsCard session={session} active />, host);
    await settle();
    const status = host.querySelector<HTMLSelectElement>("select[aria-label='Filter logs by status']")!;
    status.value = "error";
    await act(async () => void status.dispatchEvent(new Event("change", { bubbles: true })));
    await settle();
    expect(answers).toHaveLength(2);
    const entry = (file: string) => ({ file, destination: "Office FTP", status: "error", timestamp: 1, error_message: "x" });
    await act(async () => answers[1]!({ entries: [entry("fresh.jpg")], browse: true, offset: 0, total_jobs: 1 }));
    await act(async () => answers[0]!({ entries: [entry("stale.jpg")] }));
    await settle();
    expect(host.textContent).toContain("fresh.jpg");
    expect(host.textContent).not.toContain("stale.jpg");
    expect(host.textContent).toContain("Showing 1–1 of 1 logs");
  });
});
