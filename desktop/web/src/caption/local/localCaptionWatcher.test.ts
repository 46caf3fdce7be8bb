import { afterEach, describe, expect, it, vi } from "vitest";
import { localScanName, jobsKey, localCaptionFieldsKey, type LocalCaptionJob } from "../localCaptionJobs";
import { applyApprovedToLocalJob } from "./applyApproved";
import { largestPhotoBytes, tooLargeText } from "./localCaptionWatcher";
import { folder, seenScope, server, watcherFixture } from "./testing/watcherFixture";
import { settle } from "../../storage/testing/watchFixture";

let fixture: ReturnType<typeof watcherFixture>;
afterEach(() => {
  fixture?.done();
  vi.restoreAllMocks();
});

async function started(...args: Parameters<typeof watcherFixture>) {
  fixture = watcherFixture(...args);
  await fixture.watcher.start();
  return fixture;
}

const photo = (name: string) => `${folder}/${name}`;
const storedJobs = () => fixture.store.values.get(jobsKey(server)) as LocalCaptionJob[];

describe("local caption watcher: new photos", () => {
  it("sends a photo once two listings saw the same size, showing each phase", async () => {
    const f = await started();
    f.files.set(photo("a.jpg"), 100);
    await f.listing();
    f.files.set(photo("a.jpg"), 200);
    await f.listing();
    expect(f.sent()).toEqual([]);
    expect(f.lastIncoming()).toEqual([{ path: photo("a.jpg"), name: "a.jpg", size: 200, phase: "copying" }]);
    await f.listing();
    expect(f.sent()).toEqual([localScanName("a.jpg")]);
    expect(f.incoming.some((list) => list[0]?.phase === "uploading")).toBe(true);
    expect(f.lastIncoming()).toEqual([{ path: photo("a.jpg"), name: "a.jpg", size: 200, phase: "scanning", remoteName: ".ferrylane-local-scan-a.jpg" }]);
    expect(storedJobs()).toMatchObject([{ localPath: photo("a.jpg"), remoteName: localScanName("a.jpg"), appliedAt: null }]);
    // The same size again is not sent again; a grown file is.
    await f.listing(3);
    expect(f.sent()).toHaveLength(1);
    f.files.set(photo("a.jpg"), 300);
    await f.listing(2);
    expect(f.sent()).toHaveLength(2);
  });

  it("does not take a listing right after another as a second look at a copy in progress", async () => {
    const f = await started();
    f.files.set(photo("a.jpg"), 100);
    await f.listing();
    await f.poll();
    await f.poll();
    expect(f.sent()).toEqual([]);
    expect(f.lastIncoming()).toEqual([{ path: photo("a.jpg"), name: "a.jpg", size: 100, phase: "copying" }]);
    await f.listing();
    expect(f.sent()).toEqual([localScanName("a.jpg")]);
  });

  it("hands the incoming list on only when it changed", async () => {
    const f = await started();
    f.files.set(photo("a.jpg"), 100);
    await f.listing();
    const handed = f.incoming.length;
    f.files.set(photo("a.jpg"), 150);
    await f.listing();
    await f.listing(0);
    expect(f.incoming.length).toBe(handed + 1);
  });

  it("sends a photo of exactly 80 MB and reports a larger one once per size", async () => {
    const f = await started();
    f.files.set(photo("edge.jpg"), largestPhotoBytes);
    f.files.set(photo("big.jpg"), largestPhotoBytes + 1);
    await f.listing(4);
    expect(f.sent()).toEqual([localScanName("edge.jpg")]);
    expect(f.failures.map((x) => [x.name, x.message])).toEqual([["big.jpg", tooLargeText]]);
    f.files.set(photo("big.jpg"), largestPhotoBytes + 2);
    await f.listing(3);
    expect(f.failures).toHaveLength(2);
  });

  it("leaves out captioned photos in a destination inside the watched folder, and other files", async () => {
    const f = await started({ localCaptionDestination: "folder", localCaptionDestinationFolder: `${folder}/Done` });
    f.files.set(photo("Done/old.jpg"), 10);
    f.files.set(photo("notes.txt"), 10);
    f.files.set(photo("sub/b.HEIC"), 10);
    await f.listing(2);
    expect(f.sent()).toEqual([localScanName("b.HEIC")]);
  });

  it("stays silent on passing network failures and sends the photo again later", async () => {
    const f = await started();
    f.failSends(() => new Error("Network error"));
    f.files.set(photo("a.jpg"), 100);
    await f.listing(2);
    expect(f.sent()).toHaveLength(1);
    f.failSends(null);
    await f.listing(2);
    expect(f.sent()).toHaveLength(2);
    expect(f.failures).toEqual([]);
    expect(f.services.alertFailure).not.toHaveBeenCalled();
  });

  it("backs off a photo that keeps failing and alerts once per size and text", async () => {
    const f = await started();
    f.failSends(() => new Error("Scan refused (422)"));
    f.files.set(photo("a.jpg"), 100);
    // Five minutes of listings every 2 s: 150 chances to retry.
    await f.listing(150);
    const tries = f.sent().length;
    expect(tries).toBeGreaterThanOrEqual(5);
    expect(tries).toBeLessThanOrEqual(8);
    expect(f.failures).toHaveLength(tries);
    expect(f.services.alertFailure).toHaveBeenCalledTimes(1);
    // Later tries are at most five minutes apart.
    await f.listing(160);
    expect(f.sent().length).toBeGreaterThan(tries);
    expect(f.services.alertFailure).toHaveBeenCalledTimes(1);
    f.failSends(() => new Error("Storage said no (500)"));
    await f.listing(160);
    expect(f.services.alertFailure).toHaveBeenCalledTimes(2);
  });

  it("gives two originals of one stem sent together scan names of their own", async () => {
    const f = await started();
    f.files.set(photo("a/IMG_1.jpg"), 100).set(photo("IMG_1.heic"), 100);
    await f.listing(3);
    expect(f.sent()).toHaveLength(2);
    expect(new Set(f.sent()).size).toBe(2);
    expect(new Set(storedJobs().map((j) => j.remoteName))).toEqual(new Set(f.sent()));
  });

  it("records the job of a scan whose send ended after its run stopped", async () => {
    const f = await started();
    let finish = () => {};
    (f.services.sendScan as ReturnType<typeof vi.fn>).mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
    f.files.set(photo("a.jpg"), 100);
    await f.listing(2);
    expect(f.sent()).toHaveLength(1);
    f.watcher.stop();
    finish();
    await settle();
    expect(storedJobs()).toMatchObject([{ localPath: photo("a.jpg"), remoteName: localScanName("a.jpg"), appliedAt: null }]);
  });

  it("ends a run's work when the folder changes", async () => {
    const f = await started();
    f.files.set(photo("a.jpg"), 100);
    await f.listing();
    f.watcher.updateSettings({ ...f.settings, localCaptionFolder: "/Users/ann/Other" });
    expect(f.lastIncoming()).toEqual([]);
    await f.listing(3);
    await f.poll();
    expect(f.sent()).toEqual([]);
    const listings = f.shell.calls("list_local_files").length;
    await f.listing(2);
    expect(f.shell.calls("list_local_files").length).toBe(listings);
  });
});

describe("local caption watcher: seen photos across restarts", () => {
  it("keeps 2,500 finished photos when the record is full of gone ones", async () => {
    const listed = Array.from({ length: 2500 }, (_, i) => photo(`p${i}.jpg`));
    const gone = Array.from({ length: 1500 }, (_, i) => photo(`gone${i}.jpg`));
    const seen = Object.fromEntries([...listed.map((p) => [p, -1]), ...gone.map((p) => [p, -1])]);
    const f = await started({}, { [seenScope]: seen });
    for (const p of listed) f.files.set(p, 500);
    f.files.set(photo("new.jpg"), 700);
    await f.listing(2);
    expect(f.sent()).toEqual([localScanName("new.jpg")]);
    f.done();
    const again = watcherFixture({}, Object.fromEntries(f.store.values));
    fixture = again;
    for (const p of listed) again.files.set(p, 500);
    again.files.set(photo("new.jpg"), 700);
    await again.watcher.start();
    await again.listing(3);
    expect(again.sent()).toEqual([]);
  });
});

describe("local caption watcher: reviewed captions", () => {
  const job = (extra: Partial<LocalCaptionJob> = {}): LocalCaptionJob => ({
    localPath: photo("a.jpg"),
    localName: "a.jpg",
    remoteName: localScanName("a.jpg"),
    uploadedAt: 1,
    appliedAt: null,
    ...extra,
  });
  const item = (status: string, values: Record<string, string>, extra = {}) => ({
    id: "p1",
    filePath: `/Storage/In/${localScanName("a.jpg")}`,
    status,
    suggestedFieldValues: values,
    ...extra,
  });

  // Sent photos have their size on record, so only their captions are at stake here.
  const sentBefore = (jobs: LocalCaptionJob[]) => ({ [jobsKey(server)]: jobs, [seenScope]: Object.fromEntries(jobs.map((j) => [j.localPath, 100])) });

  it("applies an approved caption, closes a rejected one and re-applies a change within 5 s", async () => {
    const f = watcherFixture({}, sentBefore([job(), job({ localPath: photo("r.jpg"), localName: "r.jpg", remoteName: localScanName("r.jpg") })]));
    fixture = f;
    f.files.set(photo("a.jpg"), 100).set(photo("r.jpg"), 100);
    f.reviewed.push(item("approved", { headline: "One" }), { id: "p2", filePath: `/Storage/In/${localScanName("r.jpg")}`, status: "rejected" });
    await f.watcher.start();
    await f.poll();
    expect(f.applied).toEqual([photo("a.jpg")]);
    expect(storedJobs()[0]).toMatchObject({ appliedAt: expect.any(Number), pendingId: "p1", appliedFieldsKey: localCaptionFieldsKey({ headline: "One" }) });
    expect(storedJobs()[1]!.appliedAt).not.toBeNull();
    f.reviewed[0] = item("approved", { headline: "Two" });
    f.clock.advance(5_000);
    await f.poll();
    expect(f.services.applyCaption).toHaveBeenCalledTimes(2);
    expect((f.services.applyCaption as ReturnType<typeof vi.fn>).mock.calls[1]![2]).toEqual({ headline: "Two" });
  });

  it.each([
    ["within 1,500 ms of the write only records the fingerprint", 1_000, 0],
    ["later than 1,500 ms writes again", 2_000, 1],
  ])("a review without a recorded fingerprint %s", async (_name, after, writes) => {
    const appliedAt = 1_000_000;
    const f = watcherFixture({}, sentBefore([job({ appliedAt, pendingId: "p1" })]));
    fixture = f;
    f.files.set(photo("a.jpg"), 100);
    f.reviewed.push(item("applied", { headline: "One" }, { reviewedAt: appliedAt + after }));
    await f.watcher.start();
    await f.poll();
    expect(f.services.applyCaption).toHaveBeenCalledTimes(writes);
    expect(storedJobs()[0]!.appliedFieldsKey).toBe(localCaptionFieldsKey({ headline: "One" }));
  });

  it("writes a caption once when the review action and the watcher apply it together", async () => {
    const f = watcherFixture({ localCaptionDestination: "folder", localCaptionDestinationFolder: "/Users/ann/Done" }, sentBefore([job()]));
    fixture = f;
    const apply = f.services.applyCaption as ReturnType<typeof vi.fn>;
    apply.mockImplementation(async (_s: unknown, path: string) => path.replace(folder, "/Users/ann/Done"));
    f.files.set(photo("a.jpg"), 100);
    await f.watcher.start();
    f.reviewed.push(item("approved", { headline: "One" }));
    const both = Promise.all([
      f.watcher.pollNow(),
      applyApprovedToLocalJob(server, `/Storage/In/${localScanName("a.jpg")}`, { headline: "One" }, "p1", {
        store: f.store,
        settings: async () => f.settings,
        session: async () => null,
        apply: (session, path, values, settings) => f.services.applyCaption(session!, path, values, settings as never),
      }),
    ]);
    await both;
    f.clock.advance(5_000);
    await f.poll();
    expect(apply).toHaveBeenCalledTimes(1);
    expect(storedJobs()[0]!.localPath).toBe("/Users/ann/Done/a.jpg");
  });

  it("does not send again an original the review action captioned, grown or renamed inside the folder", async () => {
    const f = await started();
    f.files.set(photo("a.jpg"), 100).set(photo("b.jpg"), 100);
    await f.listing(3);
    expect(f.sent()).toHaveLength(2);
    const renames: Record<string, string> = { [photo("a.jpg")]: photo("a-caption.jpg"), [photo("b.jpg")]: photo("b.jpg") };
    for (const name of ["a.jpg", "b.jpg"])
      await applyApprovedToLocalJob(server, `/Storage/In/${localScanName(name)}`, { headline: "One" }, null, {
        store: f.store,
        settings: async () => f.settings,
        session: async () => null,
        apply: async (_s, path) => {
          f.files.delete(path);
          f.files.set(renames[path]!, 180);
          return renames[path]!;
        },
      });
    await f.listing(3);
    expect(f.sent()).toHaveLength(2);
  });

  it("reports a failed write and leaves the job open", async () => {
    const f = watcherFixture({}, sentBefore([job()]));
    fixture = f;
    (f.services.applyCaption as ReturnType<typeof vi.fn>).mockRejectedValue(new Error(""));
    f.files.set(photo("a.jpg"), 100);
    f.reviewed.push(item("approved", { headline: "One" }));
    await f.watcher.start();
    await f.poll();
    expect(f.failures.map((x) => [x.path, x.message])).toContainEqual([photo("a.jpg"), "Could not write local metadata"]);
    expect(storedJobs()[0]!.appliedAt).toBeNull();
  });

  it("closes a waiting job whose original left the folder", async () => {
    const f = watcherFixture({}, { [jobsKey(server)]: [job()] });
    fixture = f;
    await f.watcher.start();
    await f.listing();
    expect(storedJobs()[0]!.appliedAt).not.toBeNull();
  });
});
