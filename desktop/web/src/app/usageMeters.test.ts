import { describe, expect, it, vi } from "vitest";
import type { CaptionUsage } from "./scanUsage";
import { fetchQuota, headerScanMeter, panelScanMeter, quotaMeters, readQuota, scanTooltip } from "./usageMeters";

const session = { accessToken: "tok", username: "ann lee", serverUrl: "https://files.ferrylane.localhost/" };
const reply = (status: number, body: unknown) => ({ ok: status >= 200 && status < 300, status, text: async () => JSON.stringify(body) });

describe("quota", () => {
  it("asks for the user's quota on the service with the session headers", async () => {
    const get = vi.fn(async () => reply(200, { used_quota_size: 512, total_quota_size: 1024 }));
    await expect(fetchQuota(session, get, "https://app.ferrylane.localhost/")).resolves.toEqual({
      used_quota_size: 512,
      total_quota_size: 1024,
      used_download_data_transfer: 0,
      total_data_transfer_down: 0,
    });
    expect(get).toHaveBeenCalledWith(
      "https://app.ferrylane.localhost/api/quota/ann%20lee?server=https%3A%2F%2Ffiles.ferrylane.localhost%2F",
      { Authorization: "Bearer tok", "X-Username": "ann lee", "X-Server-Url": "https://files.ferrylane.localhost" },
    );
    await expect(fetchQuota(session, async () => reply(503, {}))).rejects.toThrow("Failed to load quota (503)");
  });

  it.each([
    [{ used_quota_size: 1, total_quota_size: -1 }],
    [{ used_quota_size: "1", total_quota_size: 10 }],
    [{ used_quota_size: 1 }],
    [null],
  ])("a record the meters cannot draw is void: %j", (record) => expect(readQuota(record)).toBeNull());

  it("draws storage and, when limited, downloads", () => {
    const quota = readQuota({ used_quota_size: 1536, total_quota_size: 3072, used_download_data_transfer: 2048, total_data_transfer_down: 1024 });
    expect(quota && quotaMeters(quota)).toEqual([
      { id: "storage", label: "Storage", text: "1.5 KB / 3.0 KB", percent: 50, valueText: "1.5 KB / 3.0 KB (50.0% used)", tooltip: "Storage: 1.5 KB / 3.0 KB (50.0% used)", over: false },
      { id: "download", label: "Monthly download", text: "2.0 KB / 1.0 KB", percent: 100, valueText: "2.0 KB / 1.0 KB (200.0% used)", tooltip: "Monthly download: 2.0 KB / 1.0 KB (200.0% used)", over: true },
    ]);
    const unlimited = readQuota({ used_quota_size: 5, total_quota_size: 0 });
    expect(unlimited && quotaMeters(unlimited).map((m) => [m.label, m.percent])).toEqual([["Storage", 0]]);
  });
});

const usage = (planKey: string, count: number, includedMonthly: number, extra: Partial<CaptionUsage> = {}): CaptionUsage => ({
  count,
  includedMonthly,
  isOverIncluded: false,
  trialAllowanceReached: false,
  periodSource: "stripe",
  periodEnd: "2027-01-15T12:00:00Z",
  planAccess: { planKey, hasAccess: true, gatingEnabled: false },
  ...extra,
});

describe("AI scan meters", () => {
  it.each([
    ["within the plan", usage("pro", 250, 1000), "250 / 1000", 25, "resets Jan 15", false],
    ["over the plan", usage("pro", 1200, 1000), "1200 / 1000 · $1.60", 100, "resets Jan 15", true],
    ["pay as you go", usage("payg", 3, 0), "3 scans · $0.15", null, "today", true],
    ["one scan, nothing included", usage("team", 1, 0, { periodSource: "manual" }), "1 scan", null, "this billing period", false],
    ["trial reached", usage("pro", 50, 50, { trialAllowanceReached: true }), "Free allowance used", null, null, true],
    ["gated", usage("pro", 0, 0, { planAccess: { planKey: "", hasAccess: false, gatingEnabled: true } }), "Plan required", null, null, false],
  ])("panel: %s", (_name, record, label, percent, period, over) => {
    expect(panelScanMeter(record)).toMatchObject({ label, percent, period, over });
  });

  it("header button", () => {
    expect(headerScanMeter(usage("basic", 10, 0)).label).toBe("10 scans");
    expect(headerScanMeter(usage("x", 0, 0, { planAccess: { planKey: "x", hasAccess: false, gatingEnabled: true } }))).toMatchObject({
      gated: true,
      label: "AI Caption plan required",
      tooltip: "An AI Caption plan is required",
    });
  });

  it.each([
    ["metered", usage("payg", 3, 0), "3 image scans today\n3 scans at $0.05 each, $0.15 so far."],
    ["above the plan", usage("pro", 1001, 1000), "1001 image scans this billing period (resets Jan 15, 2027)\n1 extra scan at $0.008 each, $0.008 so far."],
    ["within a priced plan", usage("basic", 1, 100, { periodSource: "other" }), "1 image scan this billing period\nAdditional image scans are charged at $0.01 per scan."],
    ["trial", usage("pro", 5, 5, { trialAllowanceReached: true }), "5 image scans this billing period (resets Jan 15, 2027)\nYou have reached the end of your free allowance. Scanning is paused."],
  ])("tooltip: %s", (_name, record, text) => expect(scanTooltip(record)).toBe(text));
});
