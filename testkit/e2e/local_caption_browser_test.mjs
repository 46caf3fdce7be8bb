// Browser test of the local caption watch on real files: a test-only page script (bundled from
// desktop/web/src/caption/local/testing/browserPage.ts) runs the watcher in a signed-in page of
// the built interface in Debian's Chromium, on the real back end through the loopback host and
// against the CTest fixture's test service, which reviews the scans as the website would.
// ExifTool judges the captioned originals; heif-enc makes the HEIC one and truncate the 80 MB edge.
//
//   node local_caption_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fixtureTestService } from "../service/client.mjs";
import { signedInTestPage } from "./signed_in_page.mjs";
import { until } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-local-caption-"));
const watched = join(folder, "watched");
const done = join(watched, "Captioned");
const made = join(folder, "made");
mkdirSync(done, { recursive: true });
mkdirSync(made);
const service = fixtureTestService();
const closers = [];
const tooLarge = "File is larger than 80 MB — skip or convert it before local caption watch";

const run = (program, args) => execFileSync(program, args, { encoding: "utf8" });
const description = (path) => JSON.parse(run("exiftool", ["-json", "-XMP-dc:Description", path]))[0].Description;

function makePhotos() {
  run("vips", ["gaussnoise", join(made, "noise.v"), "640", "480"]);
  run("vips", ["cast", join(made, "noise.v"), join(made, "cast.v"), "uchar"]);
  run("vips", ["copy", join(made, "cast.v"), join(made, "photo.jpg[Q=90]")]);
  run("vips", ["copy", join(made, "cast.v"), join(made, "photo.png")]);
  run("heif-enc", ["-q", "40", join(made, "photo.png"), "-o", join(made, "photo.heic")]);
}

const scanName = (name) => `.ferrylane-local-scan-${name.replace(/\.[^.]*$/, "")}.jpg`;

try {
  makePhotos();
  const { page } = await signedInTestPage({
    hostPath, browserPath, folder, service, closers, env: { TMPDIR: folder }, logKind: "error", entry: "src/caption/local/testing/browserPage.ts",
  });
  const call = async (name, ...args) => {
    const [status, value] = await page.evaluate(([n, a]) => window.__localCaptionTest[n](...a), [name, args]);
    assert.equal(status, "ok", `${name}: ${value}`);
    return value;
  };
  const published = () => call("published");
  const scanned = async (name) => (await service.captionState("demo")).items.find((item) => String(item.filePath).endsWith(`/${scanName(name)}`));
  const phasesOf = async (name) => (await published()).incoming.map((list) => list.find((entry) => entry.name === name)?.text).filter(Boolean);

  await call("start", { localCaptionFolder: watched, localCaptionDestination: "folder", localCaptionDestinationFolder: done });

  // A JPEG copied in two steps waits while it grows, then is sent and waits for review.
  const jpeg = readFileSync(join(made, "photo.jpg"));
  writeFileSync(join(watched, "a.jpg"), jpeg.subarray(0, jpeg.length >> 1));
  await until("a.jpg copying", async () => (await phasesOf("a.jpg")).includes("Copying…"));
  await sleep(2_500);
  assert.equal(await scanned("a.jpg"), undefined, "half a photo is not sent");
  appendFileSync(join(watched, "a.jpg"), jpeg.subarray(jpeg.length >> 1));
  await until("a.jpg scanning", async () => (await phasesOf("a.jpg")).at(-1) === "Scanning…");
  const phases = await phasesOf("a.jpg");
  assert.ok(phases.indexOf("Copying…") < phases.indexOf("Scanning…"), JSON.stringify(phases));
  const item = await scanned("a.jpg");
  assert.ok(item, "the service holds the scan");

  // Approved as the website would: the caption lands in the original, which moves to the destination.
  const caption = "Harbour at dawn — local ✓";
  await service.reviewCaption("demo", { id: item.id, status: "approved", fieldValues: { caption } });
  await until("a.jpg applied", async () => existsSync(join(done, "a.jpg")));
  assert.equal(description(join(done, "a.jpg")), caption);
  assert.equal(existsSync(join(watched, "a.jpg")), false);

  // A HEIC original, sent as a JPEG rendering and captioned in place of its own format.
  writeFileSync(join(watched, "b.heic"), readFileSync(join(made, "photo.heic")));
  const heic = await until("b.heic scan", () => scanned("b.heic"));
  await service.reviewCaption("demo", { id: heic.id, status: "approved", fieldValues: { caption: "HEIC caption" } });
  await until("b.heic applied", async () => existsSync(join(done, "b.heic")));
  assert.equal(description(join(done, "b.heic")), "HEIC caption");

  // The 80 MB edge: a JPEG padded to exactly the limit is sent, one byte more is refused once.
  writeFileSync(join(watched, "edge.jpg"), jpeg);
  run("truncate", ["-s", "83886080", join(watched, "edge.jpg")]);
  writeFileSync(join(watched, "over.jpg"), jpeg);
  run("truncate", ["-s", "83886081", join(watched, "over.jpg")]);
  await until("edge.jpg scan", () => scanned("edge.jpg"), 120_000);
  await sleep(5_000);
  const failures = (await published()).failures;
  assert.deepEqual(failures.filter((f) => f.name === "over.jpg").map((f) => f.message), [tooLarge]);
  assert.equal(failures.filter((f) => f.name === "edge.jpg").length, 0, JSON.stringify(failures));
  assert.equal(await scanned("over.jpg"), undefined);
  await call("stop");
  console.log("ok - local caption watch on real files");
} catch (error) {
  console.log(`not ok - local caption watch on real files\n${error.stack ?? error}`);
  process.exitCode = 1;
} finally {
  for (const close of closers.reverse()) await close().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
}
