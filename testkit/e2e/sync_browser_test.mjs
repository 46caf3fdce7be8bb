// The Sync workspace of the main window in Debian's Chromium, against the real back end through
// the loopback host and the CTest fixture's test service (the demo account's sync state is set
// afresh first):
// polling while shown, a tested FTP destination added, switched and deleted, the delivery log
// folded, retried and cleared, hand uploads with one refused, the rename and processed-files
// cards, and local sync kept in step with the service.
//
//   node sync_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { assertAccessible, launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost, testCases } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-sync-browser-"));
const cases = testCases();
const closers = [];
const service = fixtureTestService();

const admin = async (method, path, body) =>
  (await fetch(`http://127.0.0.1:${service.admin}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) })).json();
const syncState = () => admin("GET", "/sync-service?username=demo");
// The requests to one path of the sync service: the fixture's other tests stay out of it.
const journal = async (path) => (await admin("GET", `/journal?${new URLSearchParams({ path })}`)).entries ?? [];
const resetSync = () =>
  admin("POST", "/sync-service", { username: "demo", destinations: [], logs: [], multipleSources: false, paused: false, desktopLocalSync: false, watchFolder: "/Storage", resetConversion: true });

try {
  const host = startLoopbackHost(hostPath, join(folder, "app"), serviceRoute(service));
  closers.push(() => host.stop());
  const port = await host.port;
  const browser = await launchChromium(browserPath);
  closers.push(() => browser.close());
  const context = await browser.newContext();
  await routeSignInToService(context, service);
  const page = await context.newPage();
  page.on("pageerror", (error) => console.log(`# page error: ${error.message}`));
  page.on("console", (message) => message.type() === "error" && console.log(`# page: ${message.text()}`));
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await signInAsDemo(page).catch(async (error) => {
    console.log(`# page text: ${await page.locator("body").innerText()}`);
    throw error;
  });
  await resetSync();
  await page.getByRole("button", { name: "Sync", exact: true }).click();
  const workspace = page.locator("[data-workspace=sync]");
  const sourceCard = () => workspace.locator("section", { has: page.getByRole("heading", { name: "Sync Source" }) });
  await workspace.getByText("Job: running").waitFor();

  // Gaps are measured where the requests arrive, so one slow request under load shortens the
  // next gap; the mean holds the pace and the floor still catches a second timer.
  const assertPace = (gaps, every, what) => {
    const mean = gaps.reduce((sum, gap) => sum + gap, 0) / gaps.length;
    assert.ok(Math.abs(mean - every) < every * 0.2, `${what} gaps ${gaps.join(", ")} ms`);
    for (const gap of gaps) assert.ok(gap > every * 0.6 && gap < every * 1.5, `${what} gap ${gap} ms of ${gaps.join(", ")}`);
  };

  await cases.check("the workspace asks every 1.5 s while a job runs, every 4 s when not, and not while hidden", async () => {
    await workspace.getByText("Job: running").waitFor();
    const gaps = async (from) => {
      const times = (await journal("/api/sync/status")).map((e) => e.time).filter((t) => t >= from);
      return times.slice(1).map((t, i) => t - times[i]);
    };
    let start = Date.now();
    await page.waitForTimeout(6500);
    const running = await gaps(start);
    assert.ok(running.length >= 3, `asked ${running.length + 1} times in 6.5 s`);
    assertPace(running, 1500, "running");
    await workspace.getByRole("button", { name: "Pause sync" }).click();
    await workspace.getByText("Job: paused").waitFor();
    start = Date.now();
    await page.waitForTimeout(9000);
    const idle = await gaps(start);
    assert.ok(idle.length >= 1, "asked again while paused");
    assertPace(idle, 4000, "paused");
    await workspace.getByRole("button", { name: "Resume sync" }).click();
    await workspace.getByText("Job: running").waitFor();
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.waitForTimeout(300);
    start = Date.now();
    await page.waitForTimeout(3500);
    assert.equal((await journal("/api/sync/status")).filter((e) => e.time >= start).length, 0, "asked while hidden");
    await page.getByRole("button", { name: "Sync", exact: true }).click();
  });

  await cases.check("an FTP destination is tested, saved, switched off and deleted", async () => {
    await workspace.getByRole("button", { name: "Add Destination" }).click();
    const form = workspace.locator(".sync-add");
    await assertAccessible(page, "the add-destination form", { within: ".sync-add" });
    await form.getByLabel("Nickname").fill("Office FTP");
    await form.getByLabel("Host").fill("ftp.example.com");
    await form.getByLabel("Username").fill("jo");
    await form.getByLabel("Password").fill("secret");
    assert.equal(await form.getByRole("button", { name: "Save destination" }).isDisabled(), true);
    await form.getByRole("button", { name: "Test connection" }).click();
    await form.getByText("Connection OK — choose a remote folder and save.").waitFor();
    await form.getByRole("button", { name: "Save destination" }).click();
    const row = workspace.locator(".sync-destination", { hasText: "Office FTP" });
    await row.waitFor();
    await workspace.getByText("Active Destinations").waitFor();
    const created = (await journal("/api/sync/destinations")).findLast((e) => e.method === "POST");
    assert.deepEqual(created.json.credentials, { host: "ftp.example.com", port: 21, username: "jo", password: "secret", anonymous: false, tlsMode: "none", remotePath: "/" });
    await row.getByRole("switch", { name: "Disable Office FTP" }).click();
    await row.getByRole("switch", { name: "Enable Office FTP" }).waitFor();
    assert.equal((await syncState()).destinations[0].enabled, false);
    await row.getByRole("button", { name: "Delete" }).click();
    const asked = await host.nextDialog();
    assert.equal(asked.text, "Delete destination “Office FTP”?");
    host.answerDialog("Yes");
    await workspace.getByText("No destinations yet. Add FTP, SFTP, Email, Dropbox, or Box here.").waitFor();
    assert.deepEqual((await syncState()).destinations, []);
  });

  await cases.check("a destination that needs reconfiguring keeps its switch off and disabled", async () => {
    await admin("POST", "/sync-service", { username: "demo", destinations: [{ nickname: "Old Box", type: "box", enabled: true, config_error: "token expired" }] });
    const row = workspace.locator(".sync-destination", { hasText: "Old Box" });
    await row.getByText("Needs reconfiguration on web").waitFor();
    const toggle = row.getByRole("switch", { name: "Disable Old Box" });
    assert.equal(await toggle.isChecked(), false);
    assert.equal(await toggle.isDisabled(), true);
    await admin("POST", "/sync-service", { username: "demo", destinations: [] });
  });

  await cases.check("the log folds the fixture, retries one row and clears", async () => {
    await admin("POST", "/sync-service", { username: "demo", logFixture: "folding" });
    const logs = workspace.locator(".sync-logs");
    const retried = logs.locator("tr", { hasText: "retried.jpg" });
    await retried.getByText("Initial upload failed: 503 · Service Unavailable. Succeeded on retry.").waitFor();
    await logs.locator("tr", { hasText: "doubled.jpg" }).getByText("A duplicate sync was ignored (file already delivered).").waitFor();
    const failed = logs.locator("tr", { hasText: "failed.jpg" });
    await failed.getByText("403 · Forbidden").waitFor();
    await logs.locator("tr", { hasText: "running.jpg" }).getByText("Syncing").waitFor();
    await logs.getByText("Showing 4 files (from 7 log events)").waitFor();
    await assertAccessible(page, "the sync logs", { within: ".sync-logs" });
    await failed.getByRole("button", { name: "Retry Sync" }).click();
    await failed.getByText("Failed copy queued again.").waitFor();
    assert.deepEqual((await syncState()).retries, ["job-failed"]);
    // Retry all asks with the page's own box; declined, nothing is sent.
    const retryAllCalls = async () => (await journal("/api/sync/retry-all")).length;
    const before = await retryAllCalls();
    const question = new Promise((resolve) => page.once("dialog", (d) => (resolve(d.message()), void d.dismiss())));
    await logs.getByRole("button", { name: "Retry all failed" }).click();
    assert.equal(await question, "Queue every failed copy again? Copies that already succeeded are left alone.");
    await page.waitForTimeout(300);
    assert.equal(await retryAllCalls(), before);
    page.once("dialog", (d) => void d.accept());
    await logs.getByRole("button", { name: "Retry all failed" }).click();
    await logs.getByText("failed copies queued again.").waitFor();
    await logs.getByRole("button", { name: "Expand sync logs" }).click();
    await logs.getByRole("columnheader", { name: "Started" }).waitFor();
    await page.keyboard.press("Escape");
    await logs.getByRole("button", { name: "Expand sync logs" }).waitFor();
    await logs.getByRole("button", { name: "Clear Logs" }).click();
    await logs.getByText("No sync activity yet. Files will appear here when they are synced.").waitFor();
  });

  await cases.check("the rename card saves the pattern and sequence as typed", async () => {
    const card = workspace.locator("section", { has: page.getByRole("heading", { name: "Rename on Upload" }) });
    await card.getByLabel("Filename pattern").fill("{headline}_{seqn}");
    await card.getByLabel("Reset sequence to").fill("007");
    await card.getByText("Preview: PHOTO_TITLE_007.jpg").waitFor();
    await card.getByRole("button", { name: "Save rename settings" }).click();
    await card.getByText("Rename on upload saved").waitFor();
    const saved = (await journal("/api/sync/configure-rename")).at(-1);
    assert.deepEqual(saved.json, { enabled: true, pattern: "{headline}_{seqn}", padWidth: 3, sequenceInput: "007" });
  });

  await cases.check("switching JPEG resize on sends the whole conversion record", async () => {
    const card = workspace.locator("section", { has: page.getByRole("heading", { name: "File Conversion" }) });
    await card.getByLabel("Longest edge").fill("1600");
    await card.getByRole("switch", { name: "Resize JPEGs" }).check();
    await card.getByText("JPEG resize turned on.").waitFor();
    const saved = (await journal("/api/sync/configure-heic")).at(-1);
    assert.deepEqual(saved.json, {
      enabled: false,
      paused: false,
      maxEdge: "4096",
      maxMegabytes: "20",
      keepOriginal: true,
      syncTarget: "jpeg",
      jpegDestinationId: null,
      jpegResize: { enabled: true, maxEdge: "1600", maxMegabytes: "20", keepOriginal: true },
    });
  });

  await cases.check("three files with the second refused upload two and settle their bytes", async () => {
    const files = join(folder, "uploads");
    mkdirSync(files, { recursive: true });
    const paths = ["sync-a.jpg", "sync-refused-b.jpg", "sync-c.jpg"].map((name, i) => {
      const path = join(files, name);
      writeFileSync(path, Buffer.alloc(1000 * (i + 1), i + 1));
      return path;
    });
    const mark = (await admin("GET", "/storage-client?username=demo")).ledger.length;
    // The service refuses to complete the second file's upload.
    await service.addRule({ method: "POST", path: "/api/storage/upload-complete", bodyIncludes: "sync-refused-b.jpg", times: 1, status: 400, json: { error: "This file type is not accepted" } });
    await workspace.getByRole("button", { name: "Upload" }).click();
    const picker = await host.nextPicker();
    assert.equal(picker.title, "Choose files to upload into the sync watch folder");
    assert.equal(picker.multiple, true);
    host.answerPicker(paths);
    const card = sourceCard();
    const error = card.locator(".form-error");
    await error.waitFor({ timeout: 30000 }).catch(async (failure) => {
      console.log(`# source card: ${await card.innerText()}`);
      throw failure;
    });
    assert.equal(await error.textContent(), "Uploaded 2 of 3. sync-refused-b.jpg: This file type is not accepted");
    const ledger = async () => (await admin("GET", "/storage-client?username=demo")).ledger;
    const reserve = (await ledger()).slice(mark).find((l) => l.action === "reserve" && l.bytes === 6000);
    assert.ok(reserve, "one hold for the three files' 6,000 bytes");
    let settle = null;
    for (let i = 0; i < 50 && !settle; i++) {
      settle = (await ledger()).find((l) => l.action === "settle" && l.holdId === reserve.holdId) ?? null;
      if (!settle) await page.waitForTimeout(100);
    }
    assert.equal(settle?.keptBytes, 4000);
  });

  await cases.check("a declined deletion-after-delivery question changes nothing", async () => {
    const card = workspace.locator("section", { has: page.getByRole("heading", { name: "Processed Files Destination" }) });
    const toggle = card.getByRole("switch", { name: "Delete files from storage after delivery" });
    await toggle.waitFor();
    // Other tests' pages read and write the demo account's caption configuration meanwhile: only
    // this page's writes count, by the session it holds.
    const token = () => JSON.parse(readFileSync(join(folder, "app", "settings.json"), "utf8")).session?.accessToken;
    const tokens = new Set([token()]);
    const stores = async () => {
      tokens.add(token());
      const entries = await journal("/api/caption/config");
      return entries.filter((e) => e.method !== "GET" && tokens.has(e.credential)).length;
    };
    const before = await stores();
    await toggle.click();
    const asked = await host.nextDialog();
    assert.equal(asked.title, "Delete files after delivery?");
    host.answerDialog("No");
    await page.waitForTimeout(300);
    assert.equal(await toggle.isChecked(), false);
    assert.equal(await stores(), before, "nothing was stored");
  });

  await cases.check("a folder on this Mac becomes the local sync source until the service ends it", async () => {
    const local = join(folder, "mac-folder");
    mkdirSync(local, { recursive: true });
    const card = sourceCard();
    await card.getByRole("button", { name: "Choose folder" }).click();
    const picker = await host.nextPicker();
    assert.equal(picker.directory, true);
    host.answerPicker(local);
    await card.getByText("Folder on this Mac. New files added here are synced by this app.").waitFor();
    await card.getByRole("button", { name: "Save watch folder" }).click();
    await card.getByRole("button", { name: "Save watch folder" }).isDisabled();
    for (let i = 0; i < 50 && !(await syncState()).desktopLocalSync; i++) await page.waitForTimeout(100);
    assert.equal((await syncState()).desktopLocalSync, true);
    await card.getByText(local).waitFor();
    // The website moved the watch to a storage folder: the app's local sync stops.
    await admin("POST", "/sync-service", { username: "demo", desktopLocalSync: false, watchFolder: "/Storage/In" });
    await card.getByText("/Storage/In", { exact: true }).waitFor({ timeout: 10000 });
    await card.getByText("Ferry Lane folder. New uploads in this folder are synced.").waitFor();
  });

  await cases.check("the sync workspace passes the accessibility check", async () => {
    await assertAccessible(page, "the sync workspace", { within: "[data-workspace=sync]" });
  });
} finally {
  await resetSync().catch(() => undefined);
  for (const close of closers.reverse()) await close().catch(() => undefined);
  rmSync(folder, { recursive: true, force: true });
}
process.exitCode = cases.failed() ? 1 : 0;
