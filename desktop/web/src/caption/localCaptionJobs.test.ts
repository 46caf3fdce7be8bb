import { describe, expect, it } from "vitest";
import { memoryStore } from "../shell/keyValueStore";
import {
  findLocalCaptionJob,
  jobsKey,
  localCaptionFieldsKey,
  localCaptionJobStore,
  localScanName,
  scanNameFor,
  trimJobs,
  type LocalCaptionJob,
} from "./localCaptionJobs";

const server = "https://storage.ferrylane.localhost";
const job = (localPath: string, remoteName: string, appliedAt: number | null = null, uploadedAt = 1): LocalCaptionJob => ({
  localPath,
  localName: localPath.split("/").pop() ?? "",
  remoteName,
  uploadedAt,
  appliedAt,
});

describe("scan names", () => {
  it.each([
    ["IMG_0042.JPG", ".ferrylane-local-scan-IMG_0042.jpg"],
    ["/Users/ann/Shoot/IMG_1.heic", ".ferrylane-local-scan-IMG_1.jpg"],
    ["archive.tar.gz", ".ferrylane-local-scan-archive.tar.jpg"],
    [".hidden", ".ferrylane-local-scan-caption.jpg"],
    ["noext", ".ferrylane-local-scan-noext.jpg"],
  ])("%s gives %s", (name, scan) => expect(localScanName(name)).toBe(scan));

  it.each([
    ["a/../b.jpg", "Unsafe file name: a/../b.jpg"],
    ["", "Invalid file name: "],
    ["bad\u0000.jpg", "Invalid file name: bad\u0000.jpg"],
  ])("refuses %j", (name, text) => expect(() => localScanName(name)).toThrow(text));

  it("gives a second original with the same stem a name of its own, stable for each path", () => {
    const jobs = [job("/shoot/day1/IMG_1.jpg", ".ferrylane-local-scan-IMG_1.jpg")];
    expect(scanNameFor(jobs, "/shoot/day1/IMG_1.jpg")).toBe(".ferrylane-local-scan-IMG_1.jpg");
    const other = scanNameFor(jobs, "/shoot/day2/IMG_1.jpg");
    expect(other).toMatch(/^\.ferrylane-local-scan-IMG_1-[0-9a-f]{8}\.jpg$/);
    expect(scanNameFor(jobs, "/shoot/day2/IMG_1.jpg")).toBe(other);
    expect(scanNameFor(jobs, "/shoot/day1/IMG_1.heic")).not.toBe(other);
    expect(scanNameFor(jobs, "/shoot/day1/IMG_1.heic")).not.toBe(".ferrylane-local-scan-IMG_1.jpg");
  });
});

describe("matching and fingerprints", () => {
  const jobs = [job("/a/IMG_7.heic", ".ferrylane-local-scan-IMG_7.jpg"), job("/a/Other.png", ".ferrylane-local-scan-x.jpg")];
  it.each([
    ["/Storage/.FERRYLANE-LOCAL-SCAN-img_7.JPG", "/a/IMG_7.heic"],
    ["/Storage/.ferrylane-local-scan-IMG_7.png", "/a/IMG_7.heic"],
    ["/Storage/other.jpg", "/a/Other.png"],
    ["/Storage/unknown.jpg", undefined],
    ["/Storage/", undefined],
  ])("%s finds %s", (path, local) => expect(findLocalCaptionJob(jobs, path)?.localPath).toBe(local));

  it("fingerprints only real values, in key order", () => {
    expect(localCaptionFieldsKey({ headline: "H", caption: "C", __meta: "x", "": "y", blank: "  " })).toBe('[["caption","C"],["headline","H"]]');
    expect(localCaptionFieldsKey(null)).toBe("[]");
  });
});

describe("job store", () => {
  it("keeps waiting jobs past the limit and drops closed ones oldest first", () => {
    const open = Array.from({ length: 498 }, (_, i) => job(`/o/${i}.jpg`, `o${i}`));
    const closed = [job("/c/old.jpg", "old", 5), job("/c/mid.jpg", "mid", 6), job("/c/new.jpg", "new", 7)];
    const kept = trimJobs([closed[0]!, ...open.slice(0, 200), closed[1]!, ...open.slice(200), closed[2]!, job("/o/last.jpg", "last")]);
    expect(kept).toHaveLength(500);
    expect(kept.filter((j) => j.appliedAt === null)).toHaveLength(499);
    expect(kept.map((j) => j.remoteName)).toContain("new");
    expect(trimJobs(Array.from({ length: 600 }, (_, i) => job(`/o/${i}.jpg`, `o${i}`)))).toHaveLength(600);
  });

  it("reads a stored value that is not a list as empty", async () => {
    const store = memoryStore({ [jobsKey(server)]: { not: "a list" } });
    expect(await localCaptionJobStore(store).loadLocalCaptionJobs(server)).toEqual([]);
  });

  it("loses no update of interleaved writers and hands out distinct names", async () => {
    const store = memoryStore();
    const jobs = localCaptionJobStore(store);
    expect(localCaptionJobStore(store)).toBe(jobs);
    const slow = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
    const writes = Array.from({ length: 20 }, (_, i) =>
      jobs.updateLocalCaptionJobs(server, async (list) => {
        await slow(i % 3);
        return { jobs: [...list, job(`/w/${i}.jpg`, `w${i}`)], result: i };
      }),
    );
    const names = await Promise.all([
      jobs.claimScanName(server, "/shoot/a/IMG_1.jpg"),
      jobs.claimScanName(server, "/shoot/b/IMG_1.jpg"),
      jobs.claimScanName(server, "/shoot/a/IMG_1.heic"),
    ]);
    await Promise.all(writes);
    expect(new Set(names.map((n) => n.toLowerCase())).size).toBe(3);
    const stored = await jobs.loadLocalCaptionJobs(server);
    expect(stored.filter((j) => j.localPath.startsWith("/w/"))).toHaveLength(20);
    expect(stored.filter((j) => j.localPath.startsWith("/shoot/")).map((j) => j.appliedAt)).toEqual([null, null, null]);
  });

  it("goes on after a failed update and replaces an original's older job", async () => {
    const jobs = localCaptionJobStore(memoryStore());
    await expect(jobs.updateLocalCaptionJobs(server, () => Promise.reject(new Error("boom")))).rejects.toThrow("boom");
    await jobs.recordLocalScan(server, "/a/IMG_2.jpg", ".ferrylane-local-scan-IMG_2.jpg", 10);
    await jobs.updateLocalCaptionJobs(server, (list) => ({ jobs: list.map((j) => ({ ...j, appliedAt: 20 })), result: null }));
    await jobs.recordLocalScan(server, "/a/IMG_2.jpg", ".ferrylane-local-scan-IMG_2.jpg", 30);
    expect(await jobs.loadLocalCaptionJobs(server)).toEqual([
      { localPath: "/a/IMG_2.jpg", localName: "IMG_2.jpg", remoteName: ".ferrylane-local-scan-IMG_2.jpg", uploadedAt: 30, appliedAt: null },
    ]);
  });
});
