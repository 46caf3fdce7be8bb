import { describe, expect, it } from "vitest";
import { foldLogEvents, latestCompletion } from "./logFolding";
import { parseSyncError, syncErrorLine } from "./logErrors";
import { footerText, formatDuration, retryJobIds, rowDurationMs } from "./logFormat";
import type { SyncLogEntry } from "./syncLogs";

const at = (hhmmss: string): number => Date.parse(`2024-05-10T${hhmmss}Z`);
const event = (status: string, time: string, extra: Partial<SyncLogEntry> = {}): SyncLogEntry => ({
  file: "a.jpg",
  destination: "Office FTP",
  status,
  timestamp: at(time),
  ...(status === "error" ? { error_message: `failure at ${time}` } : {}),
  ...extra,
});

describe("folding log events", () => {
  it("folds the 10:00 / 10:02 / 10:03 attempts into one recovered success", () => {
    const rows = foldLogEvents([event("error", "10:00:00"), event("error", "10:02:00"), event("success", "10:03:00")]);
    expect(rows).toHaveLength(1);
    expect(rows[0]!.destinations).toHaveLength(1);
    expect(rows[0]!.destinations[0]).toMatchObject({
      status: "success",
      attempt_count: 3,
      error_message: null,
      retry_summary: "Initial upload failed: failure at 10:00:00. Succeeded on retry.",
    });
  });

  it("splits attempts six minutes apart and folds the stray error into the success", () => {
    const rows = foldLogEvents([event("error", "10:00:00"), event("error", "10:02:00"), event("success", "10:08:00")]);
    // The two groups are six minutes apart, so they are two uploads of one file as well.
    const success = rows.flatMap((r) => r.destinations).find((d) => d.status === "success")!;
    expect(rows.flatMap((r) => r.destinations).filter((d) => d.status === "error")).toEqual([]);
    expect(success.retry_summary).toBe("Delivery succeeded despite a later error log.");
  });

  it("calls a success whose latest attempt was abandoned a completed copy", () => {
    const abandoned = { error_message: "Abandoned: copy stalled" };
    const rows = foldLogEvents([event("error", "10:00:00", abandoned), event("success", "10:01:00"), event("error", "10:02:00", abandoned)]);
    expect(rows[0]!.destinations[0]!.retry_summary).toBe("Copy completed (copy stalled).");
  });

  it("names a lone error group's failed attempts with an em dash", () => {
    const rows = foldLogEvents([event("error", "10:00:00"), event("error", "10:02:00")]);
    expect(rows[0]!.destinations[0]!.retry_summary).toBe("2 failed attempts — failure at 10:02:00");
    expect(rows[0]!.status).toBe("error");
  });

  it.each([
    ["an error just inside 900 s after the success", "10:14:59", true, "A duplicate sync was ignored (file already delivered)."],
    ["an error more than 900 s after the success", "10:15:01", false, null],
  ])("%s", (_, errorTime, folded, note) => {
    const entries = [event("success", "10:00:00", { job_id: "j1" }), event("error", errorTime, { job_id: "j2" })];
    const destinations = foldLogEvents(entries).flatMap((r) => r.destinations);
    expect(destinations.some((d) => d.status === "error")).toBe(!folded);
    expect(destinations.find((d) => d.status === "success")!.retry_summary).toBe(note);
  });

  it("cuts one file's events into uploads more than 60 s apart, one row each", () => {
    const entries = [
      event("success", "10:00:00", { destination: "A", job_id: "1" }),
      event("success", "10:00:50", { destination: "B", job_id: "2" }),
      event("pending", "10:02:00", { destination: "A", job_id: "3" }),
    ];
    const rows = foldLogEvents(entries);
    expect(rows.map((r) => [r.status, r.destinations.map((d) => d.destination)])).toEqual([
      ["pending", ["A"]],
      ["success", ["A", "B"]],
    ]);
  });

  it("keeps a job's events together however far apart they lie", () => {
    const rows = foldLogEvents([event("error", "10:00:00", { job_id: "j" }), event("success", "10:30:00", { job_id: "j" })]);
    expect(rows[0]!.destinations[0]).toMatchObject({ status: "success", attempt_count: 2, job_id: "j" });
  });

  it("takes the latest parsable completion time, UTC for a blank-separated one", () => {
    expect(latestCompletion(["2024-05-10 10:00:00", "junk", "2024-05-10T09:00:00Z"])).toBe("2024-05-10 10:00:00");
    expect(latestCompletion(["junk", undefined])).toBe("junk");
  });
});

describe("readable errors", () => {
  const long = "x".repeat(250);
  it.each([
    ['Rclone copyfile error: 403 - {"error":"Forbidden"}', "403 · Forbidden"],
    ["Rclone async copyfile error: 500 - upstream 502 Bad Gateway", "500 · 502 Bad Gateway"],
    ["Cloudflare said error code: 522", "522 · Cloudflare said"],
    ["error code: 524", "524 · Origin timeout"],
    ["ssh: handshake failed: no common algorithm", "SSH · handshake failed: no common algorithm"],
    ["update stor:\\n* 1 error occurred:\\n\\t* Move Rename failed: 550 No such file", "550 · No such file"],
    ["smtp: message length is more than 10485760 bytes", "Failed - Image too large"],
    ["upload failed 404 Not Found", "404 · Not Found"],
    ['{"message":"quota","status":507}', "507 · quota"],
    [long, `${"x".repeat(197)}…`],
  ])("%s", (raw, label) => {
    expect(parseSyncError(raw)?.label).toBe(label);
  });

  it("falls back for an empty message", () => {
    expect(parseSyncError("  ")).toBeNull();
    expect(syncErrorLine(undefined)).toBe("Sync failed (no error details recorded)");
  });
});

describe("durations and retries", () => {
  it.each([
    [95_000, "1m 35s"],
    [3_725_000, "1h 2m"],
    [120_000, "2m"],
    [7_200_000, "2h"],
    [4_400, "4s"],
    [null, "—"],
  ])("%s ms reads %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it("measures a running row up to now and a finished one to its latest completion", () => {
    const running = foldLogEvents([event("running", "10:00:00", { started_at: "2024-05-10 10:00:00" })])[0]!;
    expect(formatDuration(rowDurationMs(running, at("10:01:35")))).toBe("1m 35s");
    const done = foldLogEvents([event("success", "11:00:00", { started_at: "2024-05-10T10:00:00Z", completed_at: "2024-05-10 11:02:05" })])[0]!;
    expect(formatDuration(rowDurationMs(done, 0))).toBe("1h 2m");
  });

  it("retries the failed destinations' jobs, else the row's own", () => {
    const rows = foldLogEvents([event("error", "10:00:00", { destination: "A", job_id: "a" }), event("success", "10:00:05", { destination: "B", job_id: "b" })]);
    expect(retryJobIds(rows[0]!)).toEqual(["a"]);
    expect(retryJobIds(foldLogEvents([event("success", "10:00:00", { job_id: "s" })])[0]!)).toEqual([]);
  });

  it("counts a service page with an en dash and grouped digits", () => {
    expect(footerText({ entries: [], browse: true, offset: 100, total_jobs: 1234, display_limit: 100 }, 100, "en-US")).toBe("Showing 101–200 of 1,234 logs");
    expect(footerText({ entries: [{}, {}, {}], has_more: true }, 1)).toBe("Showing 1 file (from 3 log events) · older logs exist");
  });
});
