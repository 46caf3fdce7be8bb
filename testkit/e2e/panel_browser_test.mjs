// Browser tests of the status-bar panel, the update check and the settings workspace: the
// built web interface in Debian's Chromium (playwright-core) against the shell core through
// the test-only loopback host. The update and settings cases run against the CTest fixture's
// test service (FL_TEST_SERVICE). Screenshots land in the artefact folder.
//
//   node panel_browser_test.mjs CASE LOOPBACK_HOST CHROMIUM ARTEFACT_DIR
//
// CASE is "panel", "update" or "settings".
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { assertAccessible, launchChromium, routeSignInToService, serviceRequest, serviceRoute, signInAsDemo, startLoopbackHost } from "./harness.mjs";
import { fixtureTestService } from "../service/client.mjs";


const [which, hostPath, browserPath, artefacts] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-panel-browser-"));
let browser = null;
const cleanups = [];

// The app on a folder of its own and a browser context for its pages; with a service, the app
// and the page's sign-in reach that test service.
async function launch({ service, env = {} } = {}) {
  const host = startLoopbackHost(hostPath, join(folder, "app"), { ...(service ? serviceRoute(service) : {}), ...env });
  cleanups.push(() => host.stop());
  const port = await host.port;
  browser ??= await launchChromium(browserPath);
  const context = await browser.newContext();
  cleanups.push(() => context.close());
  if (service) await routeSignInToService(context, service);
  return { host, port, context };
}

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

async function screenshot(page, name) {
  mkdirSync(artefacts, { recursive: true });
  const file = join(artefacts, name);
  await page.screenshot({ path: file });
  assert.ok(statSync(file).size > 1000, `${name} is not an image`);
}

const MiB = 1024 * 1024;
const uploadRow = { id: "upload:/Users/ann/Shoot/IMG_0001.JPG", direction: "upload", name: "IMG_0001.JPG", source: "Auto-upload", bytesTotal: 24 * MiB };
const waitingRow = { id: "upload:/Users/ann/Shoot/IMG_0002.JPG", direction: "upload", name: "IMG_0002.JPG", source: "Auto-upload", bytesTotal: 18 * MiB };

// A key pair made by minisign for this run; the public key as the updater's setting holds it.
function minisignKeys(dir) {
  const key = join(dir, "update.key");
  const pub = join(dir, "update.pub");
  execFileSync("minisign", ["-G", "-W", "-p", pub, "-s", key], { stdio: "ignore" });
  return { key, publicKey: readFileSync(pub).toString("base64") };
}

// The minisign signature text of the package, signed with the key; the trusted comment names
// the package's version, as the updater requires.
function minisignSignature(dir, key, bytes, version) {
  const file = join(dir, "package");
  writeFileSync(file, bytes);
  execFileSync("minisign", ["-S", "-s", key, "-m", file, "-t", `test package version:${version}`], { stdio: "ignore" });
  return readFileSync(`${file}.minisig`, "utf8");
}

// The colour the page paints behind everything: the root's background.
const pageBackground = (page) => page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);

const API_HOST = "app.ferrylane.localhost";

async function publishRelease(service, name, release) {
  const reply = await serviceRequest(service, {
    hostname: API_HOST,
    method: "POST",
    path: `/api/desktop/update/releases/${name}`,
    headers: { "content-type": "application/json" },
    body: JSON.stringify(release),
  });
  assert.equal(reply.status, 201, `publishing the release: ${reply.body}`);
}

const cases = {
  async panel() {
    const { context, port } = await launch();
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
    await assertAccessible(panel, "the idle status-bar panel");
    await screenshot(panel, "status-bar-panel-idle.png");

    // The main window's board bridge sends its own rows after every panel refresh, which drops
    // rows sent from outside it: these are sent again after each of those pushes, and the panel
    // is read until one read holds them all.
    const rows = { queued: 1, queuedFiles: [waitingRow], queuedBytes: waitingRow.bytesTotal, queuedUnknown: 0, active: [uploadRow] };
    const synced = await main.evaluate(async (sent) => {
      const shell = window.__FERRY_LANE__;
      window.keepRows = true;
      const send = () => shell.invoke("transfer_sync", sent);
      await shell.event.listen("menu-bar-activity", () => void (window.keepRows && send()));
      return send();
    }, rows);
    assert.equal(synced, null, "the board took the rows");
    const expected = [/2 files to process · 1 in progress · 1 queued · (Estimating time left|.+ left)/, /Uploading · 0 B of 24\.0 MB/, /Queued · 18\.0 MB/];
    let text = "";
    for (const deadline = Date.now() + 5000; Date.now() < deadline; await new Promise((r) => setTimeout(r, 50))) {
      text = await transfers.textContent();
      if (expected.every((pattern) => pattern.test(text))) break;
    }
    for (const pattern of expected) assert.match(text, pattern);
    await assertAccessible(panel, "the status-bar panel with transfers");
    await screenshot(panel, "status-bar-panel.png");

    // The next poll, within half a second, sees the board emptied.
    await main.evaluate(() => (window.keepRows = false));
    await invoke(main, "transfer_sync", { queued: 0, queuedFiles: [], queuedBytes: 0, queuedUnknown: 0, active: [] });
    await transfers.getByText("Nothing is uploading or downloading.").waitFor({ timeout: 2000 });
  },

  async update() {
    const service = fixtureTestService();
    const work = join(folder, "update");
    mkdirSync(work);
    // What an install replaces and a relaunch starts: a stand-in for the app, never the host.
    const executable = join(work, "Ferry Lane");
    writeFileSync(executable, "#!/bin/sh\necho old\n", { mode: 0o755 });
    const release = `e2e-update-${process.pid}-${Date.now()}`;
    const keys = minisignKeys(work);
    const pkg = Buffer.from('#!/bin/sh\necho "relaunched $0"\n');
    await publishRelease(service, release, {
      version: "v99.0.0",
      notes: "Faster uploads",
      packageBase64: pkg.toString("base64"),
      signature: Buffer.from(minisignSignature(work, keys.key, pkg, "99.0.0")).toString("base64"),
    });
    const { host, context, port } = await launch({
      service,
      env: {
        LOOPBACK_UPDATE_ENDPOINT: `https://${API_HOST}/api/desktop/update/{{target}}/{{arch}}/{{current_version}}?release=${release}`,
        LOOPBACK_UPDATE_PUBKEY: keys.publicKey,
        LOOPBACK_UPDATE_EXECUTABLE: executable,
      },
    });
    // The main window's start-up check finds the release and asks.
    const main = await openPage(context, port, "main");
    const [answered, current] = await invoke(main, "app.version");
    assert.equal(answered, "ok", current);
    const dialog = await host.nextDialog();
    assert.deepEqual(dialog, {
      title: "Update available",
      text: `Ferry Lane v99.0.0 is available. You are using v${current}.\n\nWhat changed:\nFaster uploads\n\nInstall it now? Ferry Lane will quit and reopen when the download finishes.`,
      kind: "info",
      buttons: ["Install", "Later"],
    });
    host.answerDialog("Install");
    // The relaunch starts the installed package, which says so on the host's output.
    assert.equal(await host.waitForLine(/^relaunched /), `relaunched ${executable}`);
    assert.deepEqual(readFileSync(executable), pkg);
    assert.equal(statSync(executable).mode & 0o111, 0o111, "the installed package is executable");
  },

  async settings() {
    const { context, port } = await launch({ service: fixtureTestService() });
    const main = await openPage(context, port, "main");
    await main.setViewportSize({ width: 1020, height: 680 });
    await signInAsDemo(main);
    await main.getByRole("button", { name: "Settings", exact: true }).click();
    const workspace = main.locator(".settings-workspace");
    // Every section of the workspace as it first shows.
    for (const id of ["finder", "appearance", "thumbs", "typing", "editor", "storage"]) {
      await workspace.locator(`[data-settings-section=${id}]`).click();
      await workspace.locator(`[data-section=${id}]`).waitFor();
      if (id === "storage") await workspace.getByRole("button", { name: "Refresh" }).waitFor();
      await assertAccessible(main, `the settings workspace's ${id} section`);
    }
    await workspace.getByRole("button", { name: "Appearance" }).click();
    assert.notEqual(await main.evaluate(() => document.documentElement.dataset.theme), "dark");
    assert.equal(await pageBackground(main), "rgb(251, 251, 251)");
    await workspace.getByRole("button", { name: "Dark" }).click();
    await main.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: 5000 });
    assert.equal(await pageBackground(main), "rgb(20, 20, 20)");
    const stored = await main.evaluate(async () => (await (await window.__FERRY_LANE__.store.load("settings.json")).get("appSettings"))?.appearance);
    assert.equal(stored, "dark");
    await assertAccessible(main, "the settings workspace in dark appearance");
    await screenshot(main, "settings-workspace.png");
  },
};

if (!cases[which]) {
  console.error(`unknown case ${which}`);
  rmSync(folder, { recursive: true, force: true });
  process.exit(2);
}
let status = 0;
try {
  await cases[which]();
  console.log(`ok - ${which}`);
} catch (error) {
  console.log(`not ok - ${which}\n${error.stack ?? error}`);
  status = 1;
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
  await browser?.close();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(status);
