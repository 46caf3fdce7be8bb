// @vitest-environment happy-dom
// The rescan settings card: which filters show, the pending count on its outside button, and a
// rescan with an unsaved change that saves first.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const calls: string[] = [];
vi.mock("../captionClient", () => ({
  saveCaptionConfig: vi.fn(async (_session: unknown, config: Record<string, unknown>) => (calls.push(`save ${config.maxFacesPerImage}`), { config, planAccess: null, scanSettings: null })),
  rescanPendingWithSettings: vi.fn(async () => (calls.push("rescan"), { rescanned: 3, failed: 1 })),
}));

const { RescanSettingsCard } = await import("./RescanSettingsCard");

const session = { accessToken: "t", username: "u", serverUrl: "https://s", email: "" } as never;
const config = { minFaceSizePercent: 0.5, minFaceSharpness: 2, maxFacesPerImage: 5, useFacialRecognition: true };
let host: HTMLElement;
let slot: HTMLElement;

beforeEach(() => {
  calls.length = 0;
  host = document.createElement("div");
  slot = document.createElement("span");
  document.body.append(host, slot);
});
afterEach(() => {
  render(null, host);
  host.remove();
  slot.remove();
});

const show = (props: Partial<Parameters<typeof RescanSettingsCard>[0]> = {}) =>
  act(() => render(<RescanSettingsCard session={session} config={config} planAccess={{ textNumberRecognition: true }} pendingCount={3} buttonHost={slot} onSaved={() => undefined} onRescanned={() => undefined} {...props} />, host));
const texts = () => host.textContent ?? "";
const slider = (label: string) => host.querySelector<HTMLElement>(`[role=slider][aria-label^="${label}"]`);

describe("rescan settings card", () => {
  it("shows the face filters, or with face recognition off and kit numbers on only the cap on kit numbers", async () => {
    await show();
    expect(slider("Minimum face size (0.5% of image)")).not.toBeNull();
    expect(texts()).toContain("Keep the best faces only. 0 keeps all detected faces.");
    await show({ config: { ...config, useFacialRecognition: false } });
    expect(slider("Minimum face size")).toBeNull();
    expect(slider("Minimum face sharpness")).toBeNull();
    expect(texts()).toContain("Caps how many kit numbers are kept. 0 keeps all.");
  });

  it("puts its rescan button in the outside element, disabled and without a count at 0 pending", async () => {
    await show({ pendingCount: 0 });
    const button = slot.querySelector("button")!;
    expect([button.textContent, button.disabled]).toEqual(["Rescan pending", true]);
    await show({ pendingCount: 3 });
    expect(slot.querySelector("button")!.textContent).toBe("Rescan pending (3)");
  });

  it("saves an unsaved change before it rescans, and names the failures", async () => {
    const rescanned = vi.fn();
    await show({ onRescanned: rescanned });
    const max = slider("Maximum faces per image")!;
    await act(() => void max.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(host.querySelector<HTMLButtonElement>("button.primary")!.disabled).toBe(false);
    await act(async () => slot.querySelector("button")!.click());
    await act(async () => undefined);
    expect(calls).toEqual(["save 6", "rescan"]);
    expect(rescanned).toHaveBeenCalledTimes(1);
    expect(texts()).toContain("Rescanned 3 pending images (1 failed)");
  });
});
