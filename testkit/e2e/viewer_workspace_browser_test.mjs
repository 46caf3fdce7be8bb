// The Viewer workspace of the main window in Debian's Chromium, against the real back end through
// the loopback host and the CTest fixture's test service: a 600-photo folder shows 500 tiles
// with at most four previews made at once, Control-3 writes three stars into the files
// (ExifTool judges), tiles dropped on a folder row move on disk, Trash after confirming lands in
// the trash of a private XDG_DATA_HOME, AirDrop says it cannot open here, and Open runs an editor
// chosen once and remembered.
//
//   node viewer_workspace_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { bundleTestEntry } from "./test_page_bundle.mjs";
import { assertAccessible, launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost, testCases } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-viewer-workspace-"));
const home = join(folder, "app");
const shoot = join(home, "Shoot");
const picks = join(home, "Picks");
const trash = join(folder, "data");
const cases = testCases();
const closers = [];
const service = fixtureTestService();

const run = (program, args) => execFileSync(program, args, { encoding: "utf8" });
const rating = (path) => JSON.parse(run("exiftool", ["-json", "-XMP-xmp:Rating", path]))[0].Rating;

function makeShoot() {
  mkdirSync(shoot, { recursive: true });
  mkdirSync(picks, { recursive: true });
  const first = join(shoot, "IMG_0000.jpg");
  run("vips", ["black", join(folder, "black.v"), "64", "48"]);
  run("vips", ["jpegsave", join(folder, "black.v"), first]);
  for (let i = 1; i < 600; i++) copyFileSync(first, join(shoot, `IMG_${String(i).padStart(4, "0")}.jpg`));
}

try {
  makeShoot();
  const host = startLoopbackHost(hostPath, home, { ...serviceRoute(service), XDG_DATA_HOME: trash, TMPDIR: folder });
  closers.push(() => host.stop());
  const port = await host.port;
  const browser = await launchChromium(browserPath);
  closers.push(() => browser.close());
  // The page's security policy allows only its own scripts; the caption drop script is added inline.
  const context = await browser.newContext({ bypassCSP: true });
  await routeSignInToService(context, service);
  const page = await context.newPage();
  page.on("pageerror", (error) => console.log(`# page error: ${error.message}`));
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await signInAsDemo(page);
  await page.addScriptTag({ content: await bundleTestEntry("src/viewer/testing/droppedCaptionPage.ts") });
  // The most preview commands the back end was making at once, seen on the page's channel to it.
  const previews = { running: 0, most: 0, total: 0 };
  await page.route(/\/__loopback\/ipc/, async (route) => {
    if (!(route.request().postData() ?? "").includes('"tether_image_preview"')) return route.continue();
    previews.running++;
    previews.total++;
    previews.most = Math.max(previews.most, previews.running);
    try {
      await route.fulfill({ response: await route.fetch() });
    } finally {
      previews.running--;
    }
  });
  await page.getByRole("button", { name: "Viewer", exact: true }).click();
  const workspace = page.locator("[data-workspace=viewer]");
  const panel = workspace.getByRole("navigation", { name: "Viewer folders" });
  const tiles = workspace.getByRole("listbox", { name: "Photos" }).getByRole("option");
  const row = (name) => panel.locator(".viewer-folder-row", { has: page.getByRole("button", { name, exact: true }) });
  await workspace.getByText("Choose a folder on this Mac, or in Ferry Lane. New tether photos appear in the session folder.").waitFor();

  await cases.check("a 600-photo folder shows 500 tiles with at most four previews made at once", async () => {
    await row("Shoot").getByRole("button", { name: "Shoot", exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll("[data-workspace=viewer] [role=option]").length === 500, null, { timeout: 20000 });
    const deadline = Date.now() + 90000;
    while ((previews.total < 500 || previews.running > 0) && Date.now() < deadline) await page.waitForTimeout(250);
    assert.ok(previews.most <= 4 && previews.most >= 2, `at most ${previews.most} previews at once`);
    assert.equal(previews.total, 500);
    assert.equal(await workspace.locator(".viewer-tile img[src^='data:image/jpeg;base64,']").count(), 500);
    await assertAccessible(page, "the viewer with a folder open");
  });

  await cases.check("Control-3 gives the selected photos three stars in their files", async () => {
    await workspace.getByRole("combobox", { name: "Sort photos" }).selectOption("az");
    await tiles.nth(0).click();
    await tiles.nth(1).click({ modifiers: ["Shift"] });
    await page.keyboard.press("Control+3");
    await page.waitForFunction(() => document.querySelectorAll("[data-workspace=viewer] [aria-label='3 stars']").length === 2);
    const deadline = Date.now() + 15000;
    while (rating(join(shoot, "IMG_0001.jpg")) !== 3 && Date.now() < deadline) await page.waitForTimeout(200);
    assert.deepEqual([rating(join(shoot, "IMG_0000.jpg")), rating(join(shoot, "IMG_0001.jpg")), rating(join(shoot, "IMG_0002.jpg"))], [3, 3, undefined]);
  });

  await cases.check("tiles dropped on a folder row move there on disk", async () => {
    await tiles.nth(2).click();
    await tiles.nth(3).click({ modifiers: ["Control"] });
    await tiles.nth(3).dragTo(row("Picks").getByRole("button", { name: "Picks", exact: true }));
    const dialog = page.getByRole("dialog", { name: "Copy or move 2 photos to Picks?" });
    await dialog.waitFor({ timeout: 5000 }).catch(async (error) => {
      console.log(`# dialogs: ${await page.locator("[role=dialog]").allInnerTexts()}`);
      throw error;
    });
    await assertAccessible(page, "the copy or move question");
    await dialog.getByRole("button", { name: "Move" }).click();
    await workspace.getByText("Moved 2 photos to Picks.").waitFor({ timeout: 15000 });
    assert.deepEqual(readdirSync(picks).sort(), ["IMG_0002.jpg", "IMG_0003.jpg"]);
    assert.equal(existsSync(join(shoot, "IMG_0002.jpg")), false);
  });

  await cases.check("Trash asks with the photo's name and moves it to the trash", async () => {
    await tiles.nth(0).click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Photo actions" });
    await menu.waitFor();
    await assertAccessible(page, "the photo action menu");
    await menu.getByRole("menuitem", { name: "Delete" }).click();
    const asked = await host.nextDialog();
    assert.equal(asked.text, "Move IMG_0000.jpg to the Trash?");
    host.answerDialog("Yes");
    const trashed = join(trash, "Trash", "files", "IMG_0000.jpg");
    const deadline = Date.now() + 15000;
    while (!existsSync(trashed) && Date.now() < deadline) await page.waitForTimeout(200);
    assert.ok(existsSync(trashed), "in the trash");
    assert.equal(existsSync(join(shoot, "IMG_0000.jpg")), false);
  });

  await cases.check("AirDrop from the photo menu says it cannot open here", async () => {
    await tiles.nth(0).click({ button: "right" });
    await page.getByRole("menu", { name: "Photo actions" }).getByRole("menuitem", { name: "AirDrop previews" }).click();
    await workspace.getByRole("alert").filter({ hasText: "AirDrop is not available on this Mac" }).waitFor({ timeout: 15000 });
  });

  await cases.check("Open asks for an editor once, remembers it and runs it on the photos", async () => {
    // A stand-in editor that writes down the files it was asked to open.
    const recorder = join(folder, "recorder");
    const opened = join(folder, "opened.txt");
    writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$@" > "${opened}.part" && mv "${opened}.part" "${opened}"\n`, { mode: 0o755 });
    const openWith = async (label) => {
      await tiles.nth(0).click();
      await tiles.nth(0).click({ button: "right" });
      await page.getByRole("menu", { name: "Photo actions" }).getByRole("menuitem", { name: label }).click();
    };
    const waitOpened = async () => {
      const deadline = Date.now() + 15000;
      while (!existsSync(opened) && Date.now() < deadline) await page.waitForTimeout(100);
      return existsSync(opened) ? readFileSync(opened, "utf8") : "";
    };
    await openWith("Open");
    await host.nextPicker();
    host.answerPicker(recorder);
    const asked = await host.nextDialog();
    assert.equal(asked.text, "Remember recorder for next time?");
    host.answerDialog("Remember");
    assert.equal(await waitOpened(), `${join(shoot, "IMG_0001.jpg")}\n`);
    await workspace.getByText("Opened in recorder.").waitFor();
    // Remembered: the menu names it and no picker opens.
    rmSync(opened);
    await openWith("Open in recorder");
    assert.equal(await waitOpened(), `${join(shoot, "IMG_0001.jpg")}\n`);
  });

  await cases.check("a dropped folder of more than 500 photos sends the first 500 for captioning", async () => {
    const since = Date.now();
    const message = await page.evaluate((path) => window.__dropForCaption([path]), shoot);
    assert.equal(message, "Sent 500 local photos for caption. Only the first 500 photos were sent.");
    const scans = ((await service.journal({ path: "/api/caption/local-scan" })).entries ?? []).filter((e) => e.time >= since);
    assert.equal(scans.length, 500);
    assert.ok(scans.every((e) => decodeURIComponent(e.headers["x-scan-filename"]).startsWith(".ferrylane-local-scan-IMG_")));
  });
} finally {
  for (const close of closers.reverse()) await close().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
}

console.log(`# ${cases.passed()} passed, ${cases.failed()} failed`);
process.exit(cases.failed() === 0 && cases.passed() > 0 ? 0 : 1);
