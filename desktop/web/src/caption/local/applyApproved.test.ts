import { describe, expect, it, vi } from "vitest";
import { memoryStore } from "../../shell/keyValueStore";
import { jobsKey, localCaptionFieldsKey, type LocalCaptionJob } from "../localCaptionJobs";
import { applyApprovedToLocalJob } from "./applyApproved";

const server = "https://storage.ferrylane.localhost";
const waiting = (localPath: string, remoteName: string, extra: Partial<LocalCaptionJob> = {}): LocalCaptionJob => ({
  localPath,
  localName: localPath.split("/").pop()!,
  remoteName,
  uploadedAt: 1,
  appliedAt: null,
  ...extra,
});
const settings = async () => ({ renameAfterCaption: false, localCaptionFolder: "/w", localCaptionDestination: "folder" as const, localCaptionDestinationFolder: "/w/done" });
const values = { headline: "Final", caption: "Ann at the net" };

function setup(jobs: LocalCaptionJob[]) {
  const store = memoryStore({ [jobsKey(server)]: jobs });
  const apply = vi.fn(async (_s: unknown, path: string) => path.replace("/w/", "/w/done/"));
  const deps = { store, settings, session: async () => null, apply, now: () => 500 };
  const stored = () => store.values.get(jobsKey(server)) as LocalCaptionJob[];
  return { deps, apply, stored };
}

describe("applyApprovedToLocalJob", () => {
  it("writes the values, follows the move and records the fingerprint", async () => {
    const { deps, apply, stored } = setup([waiting("/w/a.jpg", ".ferrylane-local-scan-a.jpg"), waiting("/w/b.jpg", ".ferrylane-local-scan-b.jpg", { pendingId: "p2" })]);
    await expect(applyApprovedToLocalJob(server, "/Storage/x/.ferrylane-local-scan-a.jpg", values, "p1", deps)).resolves.toBe(true);
    // The pending id wins over the name.
    await expect(applyApprovedToLocalJob(server, "/Storage/other.jpg", values, "p2", deps)).resolves.toBe(true);
    expect(apply.mock.calls.map((call) => call[1])).toEqual(["/w/a.jpg", "/w/b.jpg"]);
    expect(stored()[0]).toMatchObject({ localPath: "/w/done/a.jpg", localName: "a.jpg", appliedAt: 500, appliedFieldsKey: localCaptionFieldsKey(values), pendingId: "p1" });
  });

  it("answers false and writes nothing without a matching job", async () => {
    const { deps, apply } = setup([waiting("/w/a.jpg", ".ferrylane-local-scan-a.jpg")]);
    await expect(applyApprovedToLocalJob(server, "/Storage/zzz.jpg", values, "none", deps)).resolves.toBe(false);
    expect(apply).not.toHaveBeenCalled();
  });

  it("applies one job once when two callers race with the same values", async () => {
    const { deps, apply, stored } = setup([waiting("/w/a.jpg", ".ferrylane-local-scan-a.jpg")]);
    const both = await Promise.all([
      applyApprovedToLocalJob(server, "/Storage/.ferrylane-local-scan-a.jpg", values, "p1", deps),
      applyApprovedToLocalJob(server, "/Storage/.ferrylane-local-scan-a.jpg", values, "p1", deps),
    ]);
    expect(both).toEqual([true, true]);
    expect(apply).toHaveBeenCalledTimes(1);
    expect(stored()[0]!.localPath).toBe("/w/done/a.jpg");
  });
});
