import { describe, expect, it } from "vitest";
import { explainDownloadFailure } from "./downloadFailure";
import { formatBytes } from "./formatBytes";
import { type CaptionUsage, extraScanCost, formatDollars, periodLabel } from "./scanUsage";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1024 ** 2, "1.0 MB"],
    [1536, "1.5 KB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [3 * 1024 ** 5, "3072.0 TB"],
  ])("%s is %s", (n, text) => expect(formatBytes(n)).toBe(text));
});

const usage = (planKey: string, count: number, includedMonthly: number, extra: Partial<CaptionUsage> = {}): CaptionUsage => ({
  count,
  includedMonthly,
  isOverIncluded: false,
  trialAllowanceReached: false,
  periodSource: "stripe",
  planAccess: { planKey, hasAccess: true, gatingEnabled: false },
  ...extra,
});

describe("extra scan cost", () => {
  it.each([
    ["pro over its plan", usage("pro", 1200, 1000), { scans: 200, dollars: 1.6, metered: false }, "$1.60"],
    ["payg meters every scan", usage("payg", 3, 0), { scans: 3, dollars: 0.15, metered: true }, "$0.15"],
    ["advanced fractions of a cent", usage("advanced", 1001, 1000), { scans: 1, dollars: 0.005, metered: false }, "$0.005"],
  ])("%s", (_name, record, cost, shown) => {
    expect(extraScanCost(record)).toEqual(cost);
    expect(formatDollars(cost.dollars)).toBe(shown);
  });

  it.each([
    ["within the plan", usage("pro", 900, 1000)],
    ["nothing included", usage("basic", 50, 0)],
    ["unpriced plan", usage("team", 5000, 10)],
    ["trial reached", usage("pro", 5000, 10, { trialAllowanceReached: true })],
  ])("none when %s", (_name, record) => expect(extraScanCost(record)).toBeUndefined());
});

describe("periodLabel", () => {
  it("names the period", () => {
    expect(periodLabel(usage("payg", 0, 0))).toBe("today");
    expect(periodLabel(usage("pro", 0, 0, { periodSource: "calendar_day" }))).toBe("today");
    expect(periodLabel(usage("pro", 0, 0, { periodEnd: "2027-01-15T12:00:00Z" }))).toBe("resets Jan 15");
    expect(periodLabel(usage("pro", 0, 0, { periodEnd: "not a date" }))).toBe("this billing period");
    expect(periodLabel(usage("pro", 0, 0, { periodSource: "manual" }))).toBe("this billing period");
  });
});

describe("explainDownloadFailure", () => {
  it.each([
    ["", "Download failed", "Unknown error"],
    ["Downloaded, but could not move it in Storage", "Downloaded, not moved in Storage", "Downloaded, but could not move it in Storage"],
    [
      'Download failed (404 Not Found \u2014 {"error":"not found","message":"gone"})',
      "File not found",
      "The file is no longer in the watch folder. It may have been moved, renamed, or deleted before the download finished (for example sync moving it to Sent).",
    ],
    ['Download failed (500 Internal Server Error \u2014 {"error":"Boom","message":"boom"})', "Server error", "Boom"],
    ['Download failed (500 Internal Server Error \u2014 {"error":"disk","message":"full"})', "Server error", "disk: full"],
    ["Download failed (503 Service Unavailable)", "Server temporarily unavailable", expect.stringContaining("Bad Gateway")],
    ["Download failed (418 I'm a teapot)", "Download failed (418)", expect.stringContaining("will retry")],
    ["Storage answered 429 again", "Too many requests", expect.stringContaining("slow down")],
    ["Local destination folder is not set", "No download folder", "Choose a local folder in settings before watching."],
    ["open: No such file or directory (os error 2)", "Could not save file", expect.stringContaining("missing")],
    ["Watch poll failed: timeout", "Could not check watch folder", "Watch poll failed: timeout"],
    ["Something else", "Download failed", "Something else"],
  ])("%j", (message, title, explanation) => {
    const explained = explainDownloadFailure(message);
    expect(explained.title).toBe(title);
    expect(explained.explanation).toEqual(explanation);
  });
});
