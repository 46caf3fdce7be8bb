// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HeaderUsage, trialPromptKey, type HeaderUsageProps } from "./HeaderUsage";
import type { CaptionUsage } from "./scanUsage";

const session = { accessToken: "t", username: "ann", serverUrl: "https://files.ferrylane.localhost", memberId: "m1" };
const usage = (extra: Partial<CaptionUsage> = {}): CaptionUsage => ({
  count: 50,
  includedMonthly: 50,
  isOverIncluded: false,
  trialAllowanceReached: true,
  periodSource: "stripe",
  periodEnd: null,
  planAccess: { planKey: "pro", hasAccess: true, gatingEnabled: false },
  ...extra,
});

let host: HTMLElement;
let props: HeaderUsageProps & { openLink: ReturnType<typeof vi.fn<(url: string) => void>>; loadCaptionUsage: ReturnType<typeof vi.fn<HeaderUsageProps["loadCaptionUsage"]>> };
beforeEach(() => {
  sessionStorage.clear();
  host = document.createElement("div");
  document.body.append(host);
  props = {
    session,
    fetchQuota: async () => ({ used_quota_size: 1536, total_quota_size: 3072, used_download_data_transfer: 0, total_data_transfer_down: 0 }),
    loadCaptionUsage: vi.fn<HeaderUsageProps["loadCaptionUsage"]>(async () => usage()),
    startPaidPlan: async () => undefined,
    openLink: vi.fn<(url: string) => void>(),
  };
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const show = async () => {
  act(() => render(<HeaderUsage {...props} />, host));
  await act(async () => await new Promise((r) => setTimeout(r, 0)));
};
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.startsWith(text)) as HTMLButtonElement;

describe("header usage", () => {
  it("shows the meters and offers the paid plan once per page", async () => {
    await show();
    expect(host.querySelector(".usage-meter")?.getAttribute("title")).toBe("Storage: 1.5 KB / 3.0 KB (50.0% used)");
    expect(host.querySelector('[role="dialog"]')?.textContent).toContain("free allowance of 50 AI Caption scans");
    expect(sessionStorage.getItem(trialPromptKey)).toBe("1");
    act(() => button("Close").click());
    act(() => render(null, host));
    await show();
    expect(host.querySelector('[role="dialog"]')).toBeNull();
    act(() => button("AI scans").click());
    expect(host.querySelector('[role="dialog"]')).not.toBeNull();
  });

  it("shows the failure texts instead of the last numbers once a refresh fails", async () => {
    vi.useFakeTimers();
    try {
      let up = true;
      const quota = props.fetchQuota;
      props.fetchQuota = async (s) => (up ? quota(s) : Promise.reject(new Error("Failed to fetch")));
      props.loadCaptionUsage = vi.fn<HeaderUsageProps["loadCaptionUsage"]>(async () => (up ? usage({ trialAllowanceReached: false }) : Promise.reject(new Error("down"))));
      act(() => render(<HeaderUsage {...props} />, host));
      await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
      expect(host.querySelectorAll("[data-meter]").length).toBe(2);
      up = false;
      await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
      expect(host.querySelectorAll("[data-meter]").length).toBe(0);
      expect(host.textContent).toBe("Storage and download usage could not be loaded.AI scan usage could not be loaded.");
    } finally {
      vi.useRealTimers();
    }
  });

  it("asks for a card when the service needs one, and reloads the usage after starting", async () => {
    let refuse = true;
    props.startPaidPlan = async () => {
      if (refuse) throw Object.assign(new Error("A payment method is required."), { code: "payment_method_required" });
    };
    await show();
    await act(async () => button("Start paid plan now").click());
    expect(host.textContent).toContain("A payment method is required.");
    act(() => button("Add a card").click());
    expect(props.openLink).toHaveBeenCalledWith("https://ferrylane.localhost/profile");
    refuse = false;
    const loads = props.loadCaptionUsage.mock.calls.length;
    await act(async () => button("Start paid plan now").click());
    await act(async () => await new Promise((r) => setTimeout(r, 0)));
    expect(host.querySelector('[role="dialog"]')).toBeNull();
    expect(props.loadCaptionUsage.mock.calls.length).toBe(loads + 1);
  });

  it("a gated plan shows the locked button that opens the upgrade page", async () => {
    props.loadCaptionUsage = vi.fn<HeaderUsageProps["loadCaptionUsage"]>(async () =>
      usage({ trialAllowanceReached: false, planAccess: { planKey: "", hasAccess: false, gatingEnabled: true, upgradeUrl: "https://ferrylane.localhost/plans" } }),
    );
    await show();
    act(() => button("AI Caption plan required").click());
    expect(props.openLink).toHaveBeenCalledWith("https://ferrylane.localhost/plans");
  });
});
