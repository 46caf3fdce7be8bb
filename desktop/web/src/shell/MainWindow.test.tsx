// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it, vi } from "vitest";
import { AppContext, type AppServices } from "./appContext";
import { memoryStore } from "./keyValueStore";
import { createMainApp } from "./mainApp";
import { MainWindow } from "./MainWindow";
import { createSessionKeeper, type Session } from "./session";
import { createSettingsModule } from "./settingsStore";
import type { SignInService } from "./signInService";

const session = { accessToken: "a", expiresAt: Date.now() + 3_600_000, email: "demo@x", username: "demo" } as Session;
let host: HTMLElement;
afterEach(() => render(null, host));

async function mount() {
  const settings = createSettingsModule(memoryStore());
  const keeper = createSessionKeeper({ apiBase: "https://api.test", websiteUrl: "https://site.test", saveSession: settings.saveSession });
  const signIn = { configured: true, currentMemberToken: async () => null, signOutOfService: vi.fn(async () => {}) } as unknown as SignInService;
  const app = createMainApp({ settings, keeper, signIn, loadFeatures: async () => ({ watch: true, sync: false, caption: true }), isFolder: async () => true });
  const services: AppServices = { app, settings, keeper, signIn, inDesktop: false, version: "1.0.1", markOAuthSessionComplete: () => {} };
  host = document.createElement("div");
  await act(() => render(<AppContext.Provider value={services}><MainWindow /></AppContext.Provider>, host));
  return app;
}

it("goes from loading to the sign-in screen to the signed-in window and back", async () => {
  const app = await mount();
  expect(host.textContent).toBe("Loading…");
  await act(() => app.start());
  expect(host.querySelector("[data-screen=sign-in]")).not.toBeNull();
  expect(host.querySelector(".version")?.textContent).toBe("v1.0.1");
  expect(host.querySelector("nav")).toBeNull();

  await act(() => app.signedIn(session));
  const labels = [...host.querySelectorAll(".nav-label")].map((n) => n.textContent);
  expect(labels).toEqual(["Tethering", "Viewer", "Sync", "AI Caption", "Settings"]);
  const sync = [...host.querySelectorAll<HTMLButtonElement>(".nav-item")][2]!;
  expect(sync.title).toBe("Sync requires a plan upgrade");
  expect(sync.querySelector(".badge")?.textContent).toBe("Plan");
  expect(host.querySelector(".signed-in")?.textContent).toBe("demo@x");

  await act(async () => sync.click());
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
