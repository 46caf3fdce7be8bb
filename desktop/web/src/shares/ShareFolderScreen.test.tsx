// @vitest-environment happy-dom
// The Share Folder window against the test service: which view shows, the ZIP download count,
// and a new path that starts the form over and drops answers meant for the old one.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Session } from "../app/session";
import { bindStorageServices } from "../storage/storageServices";
import { fakeKeeper } from "../storage/testing/fakeService";
import { startLiveService, type LiveService } from "../sync/testing/liveService";
import { ShareFolderScreen, type ShareFolderDeps } from "./ShareFolderScreen";

// A real service on a shared machine: slower than a stub, so each case gets room.
vi.setConfig({ testTimeout: 30_000 });

let live: LiveService;
beforeAll(async () => {
  live = await startLiveService();
  bindStorageServices({ keeper: fakeKeeper(() => ({})).keeper });
}, 30_000);
afterAll(async () => {
  await live?.stop();
});

let host: HTMLElement;
afterEach(async () => {
  await act(() => render(null, host));
  host.remove();
  await live.admin("DELETE", `/rules?credential=${live.session.accessToken}`);
  delete (window as unknown as Record<string, unknown>).__testSharePath;
});

function mount(session: Session | null, path: string) {
  const state = { path };
  const requests: ((path: string) => void)[] = [];
  const deps: ShareFolderDeps = {
    loadSession: async () => session,
    readPath: () => state.path,
    onPathRequest: (handler) => (requests.push(handler), () => undefined),
    closeWindow: vi.fn(),
  };
  host = document.createElement("div");
  document.body.appendChild(host);
  render(<ShareFolderScreen deps={deps} />, host);
  return { deps, state, hand: (next: string) => requests.forEach((r) => r(next)) };
}

const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: 15_000 });
const text = () => host.textContent ?? "";
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === label)!;
const maybeInput = (label: string) => [...host.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))?.querySelector("input") ?? null;
const input = (label: string) => maybeInput(label)!;
async function zipTab() {
  await until(() => text().includes("ZIP Download"));
  await click(button("ZIP Download"));
  await until(() => maybeInput("Max download count") !== null);
}

async function type(field: HTMLInputElement, value: string) {
  await act(() => {
    field.value = value;
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const click = (target: HTMLElement) => act(() => target.click());
const submit = () => act(() => void host.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
const storagePosts = async () => (await live.journal("storage.ferrylane.localhost")).filter((e) => e.method === "POST" && e.path === "/api/v2/user/shares").length;

describe("Share Folder window", () => {
  it.each<[string, Session | null | "live", string]>([
    ["signed out", null, "/Storage/Events"],
    ["no path", "live", "  "],
  ])("shows the sign-in text when %s", async (_name, session, path) => {
    const { deps } = mount(session === "live" ? live.session : session, path);
    await until(() => text().includes("Sign in to Ferry Lane, then right-click the folder again."));
    expect([...host.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Close"]);
    await click(button("Close"));
    expect(deps.closeWindow).toHaveBeenCalled();
  });

  it("names the share after the folder and waits for the plan", async () => {
    mount(live.session, "/Storage/Events/Ann & Bo/");
    await until(() => text().includes("Sharing 1 item(s)"));
    expect(input("Share name").value).toBe("Ann & Bo");
    await until(() => !text().includes("Checking the AI Caption plan on this account."));
    expect(host.querySelector<HTMLButtonElement>("#share-selfie")!.disabled).toBe(false);
  });

  it.each(["1e2", "2.5", "0", "-3"])("refuses the download count %j and creates nothing", async (count) => {
    mount(live.session, "/Storage/Zip");
    await zipTab();
    await type(input("Max download count"), count);
    const before = await storagePosts();
    await submit();
    await until(() => text().includes("Max download count needs to be a whole number, or left blank."));
    expect(await storagePosts()).toBe(before);
  });

  it("creates a ZIP link, and a new path clears it and starts over", async () => {
    const window = mount(live.session, "/Storage/First");
    await zipTab();
    await type(input("Max download count"), " 3 ");
    await submit();
    await until(() => text().includes("The download link is ready."));
    expect(text()).toMatch(/https:\/\/storage\.ferrylane\.localhost\/api\/v2\/shares\/[0-9a-f]{32}\?compress=true/);

    window.state.path = "/Storage/Second";
    await act(() => void globalThis.window.dispatchEvent(new CustomEvent("finder-share-path")));
    await until(() => text().includes("Interactive Gallery"));
    expect(text()).not.toContain("The download link is ready.");
    expect(input("Share name").value).toBe("Second");
    expect(text()).toContain("/Storage/Second");
  });

  it("drops the plan answer meant for a path that was replaced", async () => {
    await live.admin("POST", "/rules", { credential: live.session.accessToken, path: "/api/caption/config", times: 1, faults: { delayHeadMs: 600 } });
    await live.admin("POST", "/storage-client", { username: "demo", planKey: "payg" });
    const window = mount(live.session, "/Storage/Slow");
    await until(() => text().includes("Checking the AI Caption plan on this account."));
    await live.admin("POST", "/storage-client", { username: "demo", planKey: "pro" });
    await act(() => window.hand("/Storage/Fast"));
    await until(() => input("Share name")?.value === "Fast" && !text().includes("Checking the AI Caption plan"));
    await new Promise((resolve) => setTimeout(resolve, 800));
    expect(text()).not.toContain("Needs an active Basic, Pro, or Advanced AI Caption plan");
    expect(host.querySelector<HTMLButtonElement>("#share-selfie")!.disabled).toBe(false);
  });
});
