import { afterAll, describe, expect, it } from "vitest";
import { defaultLogFilters, filterAndSortLogs, isFilteredQuery, syncLogsUrl, type SyncLogFilters } from "./syncLogs";

// Fixed before any date is made, so rows and filters share one zone with a DST change.
const savedTz = process.env.TZ;
process.env.TZ = "Europe/Berlin";
afterAll(() => {
  process.env.TZ = savedTz;
});

const filters = (changes: Partial<SyncLogFilters>): SyncLogFilters => ({ ...defaultLogFilters, ...changes });
const query = (changes: Partial<SyncLogFilters>) => new URL(syncLogsUrl(filters(changes))).searchParams;
const local = (y: number, m: number, d: number, h = 0, min = 0, s = 0, ms = 0) => new Date(y, m - 1, d, h, min, s, ms).getTime();

describe("log queries", () => {
  it("asks for the recent log when nothing filters, a one-character search included", () => {
    expect(new URL(syncLogsUrl()).pathname).toBe("/api/sync/logs");
    expect(syncLogsUrl(filters({ search: " x " }))).toMatch(/\/api\/sync\/logs\?limit=500$/);
    expect(isFilteredQuery(filters({ search: "x" }))).toBe(false);
  });

  it("sends a one-character search nowhere when another filter browses", () => {
    const q = query({ status: "error", search: "x", offset: -5 });
    expect([...q.keys()]).toEqual(["browse", "limit", "offset", "status", "sort"]);
    expect(Object.fromEntries(q)).toEqual({ browse: "1", limit: "100", offset: "0", status: "error", sort: "newest" });
  });

  it("sends a trimmed search of two characters and more", () => {
    expect(query({ search: "  ab c " }).get("search")).toBe("ab c");
    expect(syncLogsUrl(filters({ search: "ab c" }))).toContain("search=ab%20c");
  });

  it("reads days as local midnight and 23:59:59.999, across a 23-hour day", () => {
    const q = query({ from: "2024-03-31", to: "2024-03-31" });
    expect(Number(q.get("from"))).toBe(local(2024, 3, 31));
    expect(Number(q.get("to"))).toBe(local(2024, 3, 31, 23, 59, 59, 999));
    expect(Number(q.get("to")) - Number(q.get("from"))).toBe(23 * 3_600_000 - 1);
  });

  it("swaps a from day after the to day", () => {
    const q = query({ from: "2024-05-10", to: "2024-05-01" });
    expect(Number(q.get("from"))).toBe(local(2024, 5, 1));
    expect(Number(q.get("to"))).toBe(local(2024, 5, 10, 23, 59, 59, 999));
  });

  it.each(["2024-5-1", "2024-02-30", "yesterday"])("leaves out the day %j", (day) => {
    const q = query({ from: day, browseAll: true });
    expect(q.has("from")).toBe(false);
    expect(q.get("browse")).toBe("1");
  });
});

describe("client filtering", () => {
  const rows = [
    { file: "img10.jpg", status: "success", timestamp: local(2024, 5, 2, 10), destinations: [{ destination: "Office FTP" }] },
    { file: "img2.jpg", status: "running", timestamp: local(2024, 5, 3, 10), destinations: [{ destination: "Box" }] },
    { file: "IMG1.jpg", status: "pending", timestamp: local(2024, 5, 1, 0), destinations: [] },
    { file: "notes.txt", status: "error", timestamp: local(2024, 4, 30, 23, 59), destinations: [{ destination: "Mail" }] },
  ];
  const files = (changes: Partial<SyncLogFilters>) => filterAndSortLogs(rows, filters(changes)).map((r) => r.file);

  it.each<[Partial<SyncLogFilters>, string[]]>([
    [{}, ["img10.jpg", "img2.jpg", "IMG1.jpg", "notes.txt"]],
    [{ status: "pending" }, ["img2.jpg", "IMG1.jpg"]],
    [{ status: "error" }, ["notes.txt"]],
    [{ search: "ftp" }, ["img10.jpg"]],
    [{ search: " IMG" }, ["img10.jpg", "img2.jpg", "IMG1.jpg"]],
    [{ search: "b" }, ["img10.jpg", "img2.jpg", "IMG1.jpg", "notes.txt"]],
    [{ from: "2024-05-01", to: "2024-05-02" }, ["img10.jpg", "IMG1.jpg"]],
    [{ sort: "oldest" }, ["notes.txt", "IMG1.jpg", "img10.jpg", "img2.jpg"]],
    [{ sort: "name" }, ["IMG1.jpg", "img2.jpg", "img10.jpg", "notes.txt"]],
    [{ sort: "name_desc" }, ["notes.txt", "img10.jpg", "img2.jpg", "IMG1.jpg"]],
  ])("%j keeps %j", (changes, expected) => {
    expect(files(changes)).toEqual(expected);
  });
});
