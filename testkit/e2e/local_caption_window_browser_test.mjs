// Browser test of the local caption pipeline as a user drives it in the main window: the AI
// Caption workspace's Setup tab picks a folder on this Mac and a destination through the shell's
// folder dialogs, "Start watch" starts the main window's own watch, a photo copied in slowly shows
// in the Review tab's processing band, then as a pending tile, and the review dialog approves it.
// The built interface runs in Debian's Chromium over the loopback host (real back end, real files)
// against the CTest fixture's test service; ExifTool judges the captioned original.
//
//   node local_caption_window_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fixtureTestService } from "../service/client.mjs";
import { mainWindowPage, signInAsDemo, until } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
// The demo account, whose caption state the other tests holding its lock find by name or id (the
// caption account's workspace tests count its items). The photos' names are this test's own: the
// processing band knows a photo's scan by name, and other tests leave theirs reviewed.
const USER = "demo";
const folder = mkdtempSync(join(tmpdir(), "fl-local-caption-window-"));
const watched = join(folder, "watched");
const done = join(folder, "captioned");
const made = join(folder, "made");
for (const path of [watched, done, made]) mkdirSync(path, { recursive: true });
const service = fixtureTestService();
const closers = [];
const tooLarge = "File is larger than 80 MB — skip or convert it before local caption watch";
const scanName = (name) => `.ferrylane-local-scan-${name.replace(/\.[^.]*$/, "")}.jpg`;

const run = (program, args) => execFileSync(program, args, { encoding: "utf8" });
const description = (path) => JSON.parse(run("exiftool", ["-json", "-XMP-dc:Description", path]))[0].Description;

// Every message box the page opens is answered as a user would: "Yes" to a question, else closed.
function answerEveryDialog(host) {
  const shown = [];
  (async () => {
    for (;;) {
      const dialog = await host.nextDialog(600_000);
      shown.push(dialog);
      host.answerDialog((dialog.buttons ?? []).find((label) => ["Yes", "OK", "Continue"].includes(label)));
    }
  })().catch(() => {});
  return shown;
}

// The processing band's tiles can show a phase for less than a poll: the page keeps every label
// its tiles had.
function recordProcessingLabels(page) {
  return page.evaluate(() => {
    window.__processingLabels = [];
    const note = () => {
      for (const tile of document.querySelectorAll(".review-processing [role=listitem]")) {
        const label = tile.getAttribute("aria-label");
        if (window.__processingLabels.at(-1) !== label) window.__processingLabels.push(label);
      }
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
}

let page = null;
const started = Date.now();
const step = (what) => console.log(`# ${what} after ${((Date.now() - started) / 1000).toFixed(1)} s`);
try {
  run("vips", ["gaussnoise", join(made, "noise.v"), "640", "480"]);
  run("vips", ["cast", join(made, "noise.v"), join(made, "cast.v"), "uchar"]);
  run("vips", ["copy", join(made, "cast.v"), join(made, "photo.jpg[Q=90]")]);
  const jpeg = readFileSync(join(made, "photo.jpg"));

  const opened = await mainWindowPage({
    hostPath, browserPath, folder: join(folder, "app"), service, closers, env: { TMPDIR: folder },
    contextOptions: { viewport: { width: 1400, height: 1000 } } });
  const { host } = opened;
  page = opened.page;
  page.on("console", (message) => message.type() === "error" && console.log(`# page: ${message.text()}`));
  await opened.open();
  await signInAsDemo(page);
  const dialogs = answerEveryDialog(host);

  step("signed in");
  // Setup: a folder on this Mac to watch, captioned originals moved to another one.
  await page.getByRole("button", { name: "AI Caption", exact: true }).click();
  await page.getByRole("tab", { name: "Setup", exact: true }).click();
  const watchPanel = page.locator(".watch-source");
  await watchPanel.getByRole("button", { name: "Choose folder" }).first().click();
  assert.equal((await host.nextPicker()).directory, true);
  host.answerPicker(watched);
  await watchPanel.getByText(watched, { exact: true }).waitFor();
  await until("the local folder notice", () => dialogs.some((d) => d.title === "Local folder"));
  await watchPanel.getByRole("radio", { name: "Move to folder" }).click();
  await watchPanel.getByRole("button", { name: "Choose folder" }).nth(1).click();
  await host.nextPicker();
  host.answerPicker(done);
  await watchPanel.getByText(done, { exact: true }).waitFor();
  await watchPanel.getByRole("button", { name: "Start watch" }).click();
  await watchPanel.getByRole("button", { name: "Stop watch" }).waitFor({ timeout: 20_000 });
  // Stopped as a user would; the service hears it in any case, as other tests share the account.
  closers.push(() => service.switchCaptionMode(USER, { localCaptionActive: false }));
  closers.push(() => watchPanel.getByRole("button", { name: "Stop watch" }).click({ timeout: 5_000 }));
  assert.equal((await service.captionState(USER)).config.localCaptionActive, true);

  step("watching");
  // A JPEG copied in two steps: the Review tab shows it copying while it grows, then scanning.
  // The rest follows as soon as the half shows: a copy that stalls for longer than a listing's
  // interval looks finished and is scanned as it is.
  await page.getByRole("tab", { name: /^Review \(/ }).click();
  await page.getByRole("heading", { name: "Pending review" }).waitFor({ timeout: 15_000 });
  await recordProcessingLabels(page);
  writeFileSync(join(watched, "harbour.jpg"), jpeg.subarray(0, jpeg.length >> 1));
  await page.getByRole("listitem", { name: "harbour.jpg, processing, Copying…" }).waitFor({ timeout: 30_000 });
  const scanned = async () => (await service.captionState(USER)).items.find((item) => item.status === "pending" && String(item.filePath).endsWith(`/${scanName("harbour.jpg")}`));
  assert.equal(await scanned(), undefined, "half a photo is not sent");
  appendFileSync(join(watched, "harbour.jpg"), jpeg.subarray(jpeg.length >> 1));
  const item = await until("the scan at the service", scanned);
  const tile = page.locator(`.review-pending [data-tile-id="${item.id}"]`);
  await tile.waitFor({ timeout: 30_000 });
  const labels = await page.evaluate(() => window.__processingLabels.filter((label) => label.startsWith("harbour.jpg, ")));
  const copying = labels.indexOf("harbour.jpg, processing, Copying…");
  assert.ok(copying >= 0 && labels.indexOf("harbour.jpg, processing, Scanning…") > copying, JSON.stringify(labels));
  assert.equal(await page.locator(".review-processing").count(), 0, "the band empties once the scan is pending");

  step("pending");
  // The pending tile opened and approved with a caption typed in the review dialog.
  await tile.click({ position: { x: 30, y: 60 } });
  const caption = "Harbour at dawn — local ✓";
  const field = page.locator("[role=dialog]").getByRole("textbox", { name: "Caption", exact: true });
  await field.fill(caption);
  await page.locator("[role=dialog]").getByRole("button", { name: "Approve", exact: true }).click();
  await until("approved at the service", async () => (await service.captionState(USER)).items.find((i) => i.id === item.id)?.status === "approved");
  await until("the original moved to the destination", () => existsSync(join(done, "harbour.jpg")));
  assert.equal(existsSync(join(watched, "harbour.jpg")), false);
  assert.equal(description(join(done, "harbour.jpg")), caption);

  // The dialog moves on to any other pending photo of the account; the user closes it.
  if (await page.locator(".review-backdrop").count()) await page.locator(".review-header").getByRole("button", { name: "Close", exact: true }).click();
  await page.locator(".review-backdrop").waitFor({ state: "detached" });

  step("applied");
  // A sparse JPEG one byte over 80 MB is refused once, however many listings see it.
  writeFileSync(join(watched, "huge.jpg"), jpeg);
  run("truncate", ["-s", "83886081", join(watched, "huge.jpg")]);
  await page.getByRole("tab", { name: "Setup", exact: true }).click();
  await watchPanel.getByText("Watch errors (1)", { exact: true }).waitFor({ timeout: 30_000 });
  await watchPanel.locator(".caption-failures li").filter({ hasText: tooLarge }).waitFor();
  await sleep(6_000);
  assert.equal(await watchPanel.getByText("Watch errors (1)", { exact: true }).count(), 1);
  assert.equal(await watchPanel.locator(".caption-failures li").count(), 1);
  assert.equal((await service.captionState(USER)).items.some((i) => String(i.filePath).endsWith(`/${scanName("huge.jpg")}`)), false);
  step("refused once");
  console.log("ok - local caption watch driven from the main window");
} catch (error) {
  console.log(`not ok - local caption watch driven from the main window\n${error.stack ?? error}`);
  if (page) console.log(`# the watch panel showed:\n${await page.locator(".watch-source").innerText().catch(() => "")}`);
  process.exitCode = 1;
} finally {
  for (const close of closers.reverse()) await close().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
  step("closed");
  // The dialog answerer still waits for a box that will not come.
  process.exit();
}
