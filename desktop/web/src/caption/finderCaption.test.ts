// The Finder's caption requests against the test service: the notice of a send, and a folder
// made the cloud watch folder with its destination kept apart from it.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, expect, it } from "vitest";
import { startTestService, type CaptionAccount, type RunningService } from "../../../../testkit/service/client.mjs";
import { configureCaptionClient } from "./captionRequests";
import { sendFinderFilesForCaption, setCloudWatchFolder } from "./finderCaption";
import { serviceTransport } from "./testing/serviceTransport";

let service: RunningService;
let folder: string;
let account: CaptionAccount;

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "ferrylane-finder-caption-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
  configureCaptionClient({ apiBase: "https://app.ferrylane.localhost", workerBase: "https://worker.ferrylane.localhost", transport: serviceTransport({ https: service.https, ca: join(folder, "ca.pem") }) });
}, 30000);

afterAll(async () => {
  configureCaptionClient(null);
  await service?.stop();
  await rm(folder, { recursive: true, force: true });
});

beforeEach(async () => {
  account = await service.addCaptionAccount();
});

it("a folder equal to the destination moves the destination aside, and only three keys are sent", async () => {
  await service.seedCaption(account.username, { config: { watchFolder: "/Storage", reviewedDestinationFolder: "/Storage/captioned" } });
  expect(await setCloudWatchFolder(account, "/Storage/captioned")).toBeNull();
  const [entry] = (await service.journal({ credential: account.accessToken, path: "/api/caption/config" })).entries.filter((e) => e.method === "POST");
  expect(entry?.json).toEqual({ config: { watchFolder: "/Storage/captioned", reviewedDestinationFolder: "/Storage/reviewed", desktopLocalWatch: false } });
  expect((await service.captionState(account.username)).config).toMatchObject({ watchFolder: "/Storage/captioned", reviewedDestinationFolder: "/Storage/reviewed" });
});

it("a refused save answers the service's words", async () => {
  await service.addRule({ credential: account.accessToken, method: "POST", path: "/api/caption/config", status: 403, json: { message: "Folder not allowed" } });
  expect(await setCloudWatchFolder(account, "/Storage/x")).toBe("Folder not allowed");
});

it("a send answers the notice and the queued count", async () => {
  await service.switchCaptionMode(account.username, { enabled: true });
  const notice = await sendFinderFilesForCaption(account, [" /Storage/a.jpg ", "", "/Storage/b.jpg"]);
  expect(notice).toMatchObject({ failed: false });
  const [entry] = (await service.journal({ credential: account.accessToken, path: "/api/caption/scan-paths" })).entries;
  expect(entry?.json).toEqual({ paths: ["/Storage/a.jpg", "/Storage/b.jpg"] });
  expect(await sendFinderFilesForCaption(account, [])).toBeNull();
});
