import { expect, it } from "vitest";
import type { LocalCaptionJob } from "../localCaptionJobs";
import { incomingEntries, incomingStillProcessing } from "./incoming";

const job = (localPath: string, remoteName: string): LocalCaptionJob => ({ localPath, localName: localPath.split("/").pop()!, remoteName, uploadedAt: 1, appliedAt: null });

it("a sent photo stops processing once the caption of its own scan name arrives, marked or plain", () => {
  const waiting = [job("/w/a/IMG_1.jpg", ".ferrylane-local-scan-IMG_1.jpg"), job("/w/b/IMG_1.jpg", ".ferrylane-local-scan-IMG_1-0a1b2c3d.jpg")];
  const entries = incomingEntries(new Map(), new Set(), waiting, new Set(waiting.map((j) => j.localPath)), new Map());
  const left = (names: string[]) => incomingStillProcessing(entries, names.map((name) => ({ filePath: `/Storage/${name}` }))).map((e) => e.path);
  expect(left([])).toEqual(["/w/a/IMG_1.jpg", "/w/b/IMG_1.jpg"]);
  expect(left([".ferrylane-local-scan-IMG_1-0a1b2c3d.jpg"])).toEqual(["/w/a/IMG_1.jpg"]);
  expect(left([".ferrylane-local-scan-IMG_1.jpg"])).toEqual(["/w/b/IMG_1.jpg"]);
});
