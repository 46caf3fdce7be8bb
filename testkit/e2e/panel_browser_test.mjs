// Browser tests of the status-bar panel, the update check and the settings workspace: the
// built web interface in Debian's Chromium (playwright-core) against the shell core through
// the test-only loopback transport. Screenshots land in the artefact folder.
//
//   node panel_browser_test.mjs CASE LOOPBACK_HOST CHROMIUM ARTEFACT_DIR
//
// CASE is "panel", "update" or "settings". A case whose native piece is not in this build
// exits 77 (CTest's skip) after saying what is missing.
import { mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { launchChromium, startLoopbackHost } from "./harness.mjs";


const [which, hostPath, browserPath, artefacts] = process.argv.slice(2);
const SKIP = 77;

class Skip extends Error {}
const skip = (reason) => {
  throw new Skip(reason);
};

const startHost = (folder) => startLoopbackHost(hostPath, folder);

// A page of the built interface in window `label`, with the globals its window's start
// script would set.
async function openPage(context, port, label, globals = {}) {
  const page = await context.newPage();
  await page.addInitScript((values) => Object.assign(window, values), globals);
  await page.goto(`http://127.0.0.1:${port}/index.html?label=${label}`);
  await page.waitForFunction(() => document.querySelector("[data-screen]") !== null);
  return page;
}

const invoke = (page, command, args = {}) =>
  page.evaluate(([c, a]) => window.__FERRY_LANE__.invoke(c, a).then((v) => ["ok", v ?? null], (e) => ["err", String(e)]), [command, args]);

const missing = (answer) => answer[0] === "err" && /not found|no such|not available/i.test(answer[1]);

async function screenshot(page, name) {
  mkdirSync(artefacts, { recursive: true });
  const file = join(artefacts, name);
  await page.screenshot({ path: file });
  assert.ok(statSync(file).size > 1000, `${name} is not an image`);
}

const MiB = 1024 * 1024;
const uploadRow = { id: "upload:/Users/ann/Shoot/IMG_0001.JPG", direction: "upload", name: "IMG_0001.JPG", source: "Auto-upload", bytesTotal: 24 * MiB };
const waitingRow = { id: "upload:/Users/ann/Shoot/IMG_0002.JPG", direction: "upload", name: "IMG_0002.JPG", source: "Auto-upload", bytesTotal: 18 * MiB };

const cases = {
  async panel(context, port) {
    const main = await openPage(context, port, "main");
    await main.evaluate(() => {
      window.refreshes = 0;
      return window.__FERRY_LANE__.event.listen("status-bar-refresh", () => (window.refreshes += 1));
    });
    const panel = await openPage(context, port, "status-bar", { __statusBar: true });
    await panel.setViewportSize({ width: 340, height: 520 });
    const transfers = panel.locator('section[aria-label="Uploads and downloads"]');
    await transfers.getByText("Nothing is uploading or downloading.").waitFor({ timeout: 5000 });
    await panel.getByText("Sign in to see storage, download, and AI scan usage.").waitFor();
    await main.waitForFunction(() => window.refreshes > 0, null, { timeout: 5000 });
    await screenshot(panel, "status-bar-panel-idle.png");

    const synced = await invoke(main, "transfer_sync", { queued: 1, queuedFiles: [waitingRow], queuedBytes: waitingRow.bytesTotal, queuedUnknown: 0, active: [uploadRow] });
    if (missing(synced)) skip(`the back end's transfer commands are not in this build (${synced[1]})`);
    assert.deepEqual(synced, ["ok", null]);
    await transfers.getByText("IMG_0001.JPG").waitFor({ timeout: 5000 });
    const text = await transfers.textContent();
    assert.match(text, /2 files to process · 1 in progress · 1 queued · (Estimating time left|.+ left)/);
    assert.match(text, /Uploading · 0 B of 24\.0 MB/);
    assert.match(text, /Queued · 18\.0 MB/);
    await screenshot(panel, "status-bar-panel.png");

    // The next poll, within half a second, sees the board emptied.
    await invoke(main, "transfer_sync", { queued: 0, queuedFiles: [], queuedBytes: 0, queuedUnknown: 0, active: [] });
    await transfers.getByText("Nothing is uploading or downloading.").waitFor({ timeout: 2000 });
  },

  async update(context, port) {
    const main = await openPage(context, port, "main");
    const found = await invoke(main, "updater.check");
    if (found[0] === "err") skip(`the shell's updater cannot check in this build (${found[1]})`);
    skip("no signed test package is published to the test service in this build");
  },

  async settings(context, port) {
    const main = await openPage(context, port, "main");
    const nav = main.getByRole("button", { name: "Settings", exact: true });
    if (!(await nav.count())) skip("the main window does not render its workspaces in this build");
    await nav.click();
    const workspace = main.locator(".settings-workspace");
    await workspace.getByRole("button", { name: "Appearance" }).click();
    await workspace.getByRole("button", { name: "Dark" }).click();
    await main.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: 5000 });
    const stored = await main.evaluate(async () => (await (await window.__FERRY_LANE__.store.load("settings.json")).get("appSettings"))?.appearance);
    assert.equal(stored, "dark");
    await screenshot(main, "settings-workspace.png");
  },
};

if (!cases[which]) {
  console.error(`unknown case ${which}`);
  process.exit(2);
}
const folder = mkdtempSync(join(tmpdir(), "fl-panel-browser-"));
const host = startHost(folder);
const browser = await launchChromium(browserPath);
let status = 0;
try {
  await cases[which](await browser.newContext(), await host.port);
  console.log(`ok - ${which}`);
} catch (error) {
  if (error instanceof Skip) {
    console.log(`skipped - ${which}: ${error.message}`);
    status = SKIP;
  } else {
    console.log(`not ok - ${which}\n${error.stack ?? error}`);
    status = 1;
  }
} finally {
  await browser.close();
  await host.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(status);
