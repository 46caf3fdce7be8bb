// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it, vi } from "vitest";
import { AppContext, type AppServices } from "./appContext";
import type { HeaderUsageServices } from "./HeaderUsage";
import { memoryStore } from "../shell/keyValueStore";
import { createMainApp } from "./mainApp";
import { MainWindow } from "./MainWindow";
import { createSessionKeeper, type Session } from "./session";
import { createSettingsModule } from "./settingsStore";
import type { SignInService } from "./signInService";
import { createTheme } from "./theme";

const session = { accessToken: "a", expiresAt: Date.now() + 3_600_000, email: "demo@x", username: "demo" } as Session;
let host: HTMLElement;
afterEach(() => render(null, host));

const usage: HeaderUsageServices = {
  fetchQuota: async () => ({ used_quota_size: 1536, total_quota_size: 3072, used_download_data_transfer: 0, total_data_transfer_down: 0 }),
  loadCaptionUsage: async () => null,
  startPaidPlan: async () => ({}),
  openLink: () => {},
};

async function mount() {
  const store = memoryStore();
  const root = document.createElement("html");
  const theme = createTheme({ root, prefersDark: () => false, onSystemChange: () => () => {} });
  const settings = createSettingsModule(store, (record) => theme.applySettings(record));
  const keeper = createSessionKeeper({ apiBase: "https://api.test", websiteUrl: "https://site.test", saveSession: settings.saveSession });
  const signIn = { configured: true, currentMemberToken: async () => null, signOutOfService: vi.fn(async () => {}) } as unknown as SignInService;
  const app = createMainApp({ settings, keeper, signIn, loadFeatures: async () => ({ watch: true, sync: false, caption: true }), isFolder: async () => true });
  const services: AppServices = { app, settings, keeper, signIn, usage, inDesktop: false, version: "1.0.1", markOAuthSessionComplete: () => {} };
  host = document.createElement("div");
  await act(() => render(<AppContext.Provider value={services}><MainWindow /></AppContext.Provider>, host));
  return { app, store, root };
}

const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const button = (within: ParentNode, text: string) => [...within.querySelectorAll("button")].find((b) => b.textContent === text)!;

it("goes from loading to the sign-in screen to the signed-in window and back", async () => {
  const { app } = await mount();
  expect(host.textContent).toBe("Loading…");
  await act(() => app.start());
  expect(host.querySelector("main[data-screen=sign-in] h1")?.textContent).toBe("Log in");
  expect(host.querySelector(".version")?.textContent).toBe("v1.0.1");
  expect(host.querySelector("nav")).toBeNull();

  await act(() => app.signedIn(session));
  const labels = [...host.querySelectorAll(".nav-label")].map((n) => n.textContent);
  expect(labels).toEqual(["Tethering", "Viewer", "Sync", "AI Caption", "Settings"]);
  const sync = [...host.querySelectorAll<HTMLButtonElement>(".nav-item")][2]!;
  expect(sync.title).toBe("Sync requires a plan upgrade");
  expect(sync.querySelector(".badge")?.textContent).toBe("Plan");
  // The reason is text a screen reader reaches, not only a tooltip.
  expect(host.querySelector(`#${sync.getAttribute("aria-describedby")}`)?.textContent).toBe("Sync requires a plan upgrade");
  expect(host.querySelector("nav")?.getAttribute("aria-label")).toBe("Workspaces");
  expect(host.querySelector("h1 img")?.getAttribute("alt")).toBe("Ferry Lane");
  expect(host.querySelector(".signed-in")?.textContent).toBe("demo@x");

  await act(async () => sync.click());
  // The open workspace is the current page of the navigation, not a pressed toggle.
  expect([...host.querySelectorAll(".nav-item")].map((b) => b.getAttribute("aria-current"))).toEqual([null, null, "page", null, null]);
  expect(host.querySelector(".nav-item[aria-pressed]")).toBeNull();
  const shown = [...host.querySelectorAll<HTMLElement>(".workspace")].map((w) => [w.dataset.workspace, w.hidden]);
  expect(shown).toEqual([["watch", true], ["sync", false]]);

  await act(async () => app.dragOver(["/Users/me/Shoot"]));
  expect(host.querySelector(".drop-overlay")?.textContent).toBe("Open in Viewer");
  await act(async () => app.dragLeave());

  const signOut = [...host.querySelectorAll("button")].find((b) => b.textContent === "Sign out")!;
  await act(async () => signOut.click());
  await act(async () => new Promise((r) => setTimeout(r, 0)));
  expect(host.querySelector("[data-screen=sign-in]")).not.toBeNull();
});

it("shows the quota in the header and opens the settings workspace, whose saves reach the settings and the theme", async () => {
  const { app, store, root } = await mount();
  await act(() => app.start());
  await act(() => app.signedIn(session));
  await settle();
  expect(host.querySelector("[data-header-usage] [data-meter=storage]")?.textContent).toBe("Storage1.5 KB / 3.0 KB");

  await act(async () => button(host.querySelector("nav")!, "Settings").click());
  await settle();
  const workspace = host.querySelector<HTMLElement>("[data-workspace=settings]")!;
  expect(workspace.hidden).toBe(false);
  expect(workspace.querySelector("[data-settings-workspace] [data-section=finder]")).not.toBeNull();

  await act(async () => workspace.querySelector<HTMLButtonElement>("[data-settings-section=appearance]")!.click());
  await act(async () => button(workspace, "Dark").click());
  await settle();
  expect(app.settings.value.appearance).toBe("dark");
  expect((store.values.get("appSettings") as { appearance: string }).appearance).toBe("dark");
  expect(root.getAttribute("data-theme")).toBe("dark");
  expect(button(workspace, "Dark").getAttribute("aria-pressed")).toBe("true");

  // Hidden while another workspace shows, and kept with its section.
  await act(async () => button(host.querySelector("nav")!, "Tethering").click());
  expect(workspace.hidden).toBe(true);
  expect(workspace.querySelector("[data-section=appearance]")).not.toBeNull();
});
