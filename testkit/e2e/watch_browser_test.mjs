// Browser tests of the watch folders, signed in as the demo account on the CTest fixture's
// test service: a file that appears in the watched
// Storage folder lands in the local folder and moves on in Storage, a file written into the
// watched local folder in steps goes up once under the account's pattern, and the activity
// monitor shows it all; and the watch setup window saves a watch that the Finder drive runs.
// Debian's Chromium against the real back end (heartbeat and pulse threads, the transfer and
// local file commands) through the loopback host.
//
//   node watch_browser_test.mjs CASE LOOPBACK_HOST CHROMIUM ARTEFACT_DIR
//
// CASE is "folders" or "setup".
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { assertAccessible, launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost } from "./harness.mjs";

const [which, hostPath, browserPath, artefacts] = process.argv.slice(2);
const STORAGE_KEY = "key_demo";
const folder = mkdtempSync(join(tmpdir(), "fl-watch-browser-"));
const home = join(folder, "app");
const closers = [];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitUntil(what, probe, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await probe();
    if (found) return found;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(150);
  }
}

const startService = async () => fixtureTestService();

const admin = (service, path, body) =>
  fetch(`http://127.0.0.1:${service.admin}${path}`, body === undefined ? {} : { method: "POST", body: JSON.stringify(body) }).then((r) => r.json());
const seed = (service, path, bytes) => admin(service, "/files", bytes ? { credential: STORAGE_KEY, path, base64: bytes.toString("base64") } : { credential: STORAGE_KEY, path, kind: "dir" });

// The main window of a fresh home whose settings.json starts with `appSettings`, signed in.
async function signedIn(service, appSettings) {
  mkdirSync(home, { recursive: true });
  writeFileSync(join(home, "settings.json"), JSON.stringify({ appSettings: { finderDriveAsked: true, ...appSettings } }));
  const host = startLoopbackHost(hostPath, home, serviceRoute(service));
  closers.push(() => host.stop());
  const browser = await launchChromium(browserPath);
  closers.push(() => browser.close());
  const context = await browser.newContext();
  await routeSignInToService(context, service);
  const page = await context.newPage();
  page.on("console", (message) => message.type() === "warning" && console.log(`# page: ${message.text()}`));
  await page.goto(`http://127.0.0.1:${await host.port}/index.html?label=main`);
  await signInAsDemo(page).catch(async (error) => {
    console.log(`# the page showed: ${await page.locator("body").innerText()}`);
    throw error;
  });
  const invoke = (command, args = {}) => page.evaluate(([c, a]) => window.__FERRY_LANE__.invoke(c, a), [command, args]);
  return { host, context, page, invoke, port: await host.port };
}

const stored = () => JSON.parse(readFileSync(join(home, "settings.json"), "utf8"));

const cases = {
  async folders() {
    const service = await startService();
    const run = `watch-${process.pid}`;
    const watched = `/Storage/${run}`;
    const moved = `/Storage/${run}-done`;
    const up = `/Storage/${run}-up`;
    const localIn = join(folder, "Incoming");
    const localOut = join(folder, "Outgoing");
    mkdirSync(localIn);
    mkdirSync(localOut);
    const before = randomBytes(2048);
    await seed(service, `${watched}/before.bin`, before);
    writeFileSync(join(localOut, "already-here.jpg"), "old");
    // The account's rename settings are shared with the other tests of the run: put back after.
    const { rename } = await admin(service, "/storage-client?username=demo");
    closers.push(() => admin(service, "/storage-client", { username: "demo", rename }));
    await admin(service, "/storage-client", { username: "demo", rename: { configured: true, isPaused: false, pattern: "Shoot_{seqn}", padWidth: 4, sequence: 7 } });
    const { page, invoke } = await signedIn(service, {
      workspace: "watch",
      watching: true,
      watchFolder: watched,
      localFolder: localIn,
      downloadMoveAfter: true,
      downloadMoveFolder: moved,
      uploading: true,
      uploadLocalFolder: localOut,
      uploadRemoteFolder: up,
      playSound: false,
      showAlerts: false,
    });
    // The monitor is the Tethering page's Activity tab.
    await page.getByRole("tab", { name: "Activity" }).click();
    await page.getByRole("heading", { name: "Auto-Download from Ferry Lane" }).waitFor();
    await page.getByText("1 file(s) currently in remote watch folder").waitFor({ timeout: 20000 });
    await page.getByText("1 file(s) currently in local upload folder").waitFor();
    console.log("ok - the monitor shows both watches with the files present at start");

    // A new Storage file, held back a while so that its board row can be seen.
    const bytes = randomBytes(700 * 1024 + 3);
    await service.addRule({ credential: STORAGE_KEY, path: "/api/v2/user/files", query: { path: `${watched}/new photo.bin` }, method: "GET", faults: { delayHeadMs: 2000 }, times: 1 });
    await seed(service, `${watched}/new photo.bin`, bytes);
    const row = await waitUntil("the download's board row", async () =>
      (await invoke("transfer_board_snapshot")).active?.find((r) => r.id === `download:${watched}/new photo.bin`),
    );
    assert.equal(row.direction, "download");
    const landed = join(localIn, "new photo.bin");
    await waitUntil("the download on this Mac", () => existsSync(landed) && readFileSync(landed).length === bytes.length);
    assert.ok(readFileSync(landed).equals(bytes), "the local file's bytes are the Storage file's");
    await waitUntil("the move in Storage", async () => (await service.readFile(STORAGE_KEY, `${moved}/new photo.bin`)).exists);
    assert.equal((await service.readFile(STORAGE_KEY, `${watched}/new photo.bin`)).exists, false);
    assert.equal(existsSync(join(localIn, "before.bin")), false, "the file present at start stayed in Storage only");
    await page.getByText("Last download: new photo.bin").waitFor();
    console.log("ok - a new Storage file downloads byte for byte and moves to the move folder");

    // A local file written in three steps, slower than the pulse.
    const local = join(localOut, "IMG_0001.jpg");
    const parts = [randomBytes(100_000), randomBytes(100_000), randomBytes(50_000)];
    writeFileSync(local, parts[0]);
    for (const part of parts.slice(1)) {
      await sleep(500);
      appendFileSync(local, part);
    }
    const whole = Buffer.concat(parts);
    // The page may renew its session token at any time, so the object is found by the token its
    // upload session was asked with, not the one stored now.
    const uploadSessions = async () => ((await service.journal({ path: "/api/storage/upload-session" })).entries ?? [])
      .filter((e) => `/${String(e.json?.directory ?? "").replace(/^\/+|\/+$/g, "")}` === up);
    const object = await waitUntil("the upload in the object store", async () => {
      for (const { credential } of (await uploadSessions()).filter((e) => e.json?.fileName === "Shoot_0007.jpg")) {
        const objectName = `${createHash("sha1").update(String(credential)).digest("hex").slice(0, 12)}${up}/Shoot_0007.jpg`;
        const found = await admin(service, `/objects?name=${encodeURIComponent(objectName)}`);
        if (found.exists) return found;
      }
      return null;
    });
    assert.ok(Buffer.from(object.base64, "base64").equals(whole), "the uploaded bytes are the whole file");
    assert.ok(existsSync(join(localOut, "Shoot_0007.jpg")) && !existsSync(local), "the file was renamed on this Mac");
    await sleep(2500);
    assert.equal((await uploadSessions()).length, 1, "the file went up once");
    await page.getByText("Last upload: Shoot_0007.jpg").waitFor();
    console.log("ok - a local file written in steps uploads once, renamed by the account's pattern");

    // A download that cannot be written: a folder has its name on this Mac.
    mkdirSync(join(localIn, "refused.bin"));
    await seed(service, `${watched}/refused.bin`, randomBytes(64));
    await page.getByRole("heading", { name: "Failures (1)" }).waitFor({ timeout: 30000 });
    await page.getByText("Download · refused.bin").waitFor();
    const monitor = page.locator(".activity-monitor");
    assert.match(await monitor.innerText(), /1\s+Files downloaded this session/);
    assert.match(await monitor.innerText(), /1\s+Files uploaded this session/);
    await assertAccessible(page, "the watch activity monitor");
    mkdirSync(artefacts, { recursive: true });
    await monitor.screenshot({ path: join(artefacts, "watch-activity-monitor.png") });
    await page.getByRole("button", { name: "Clear" }).click();
    await page.getByRole("heading", { name: "Failures (1)" }).waitFor({ state: "detached" });
    console.log("ok - the monitor shows the counts and a failure, and clears it");

    await page.getByRole("button", { name: "Stop all watching" }).click();
    await waitUntil("the watches saved off", () => !stored().appSettings.watching && !stored().appSettings.uploading);
    await page.getByRole("heading", { name: "Auto-Download from Ferry Lane" }).waitFor({ state: "detached" });
    await seed(service, `${watched}/after stop.bin`, randomBytes(64));
    writeFileSync(join(localOut, "after stop.jpg"), randomBytes(64));
    await sleep(12000);
    assert.equal(existsSync(join(localIn, "after stop.bin")), false, "nothing downloads after the stop");
    assert.equal((await uploadSessions()).length, 1, "nothing uploads after the stop");
    assert.ok(existsSync(join(localOut, "after stop.jpg")));
    console.log("ok - stop all watching stops both watches");
  },

  async setup() {
    const service = await startService();
    const run = `setup-${process.pid}`;
    await seed(service, `/Storage/${run}`);
    const relayTo = join(folder, "Relay");
    mkdirSync(relayTo);
    const { context, invoke, port, host } = await signedIn(service, { finderDrive: true });
    const connection = join(home, "Library/Application Support/com.ferrylane.desktop/file-provider/connection.json");
    await waitUntil("the Finder drive", () => existsSync(connection));

    const setup = await context.newPage();
    const globals = { path: `/Storage/${run}`, seconds: 900, nested: true, relay: "off", relayFolder: "" };
    await setup.addInitScript((g) => {
      Object.assign(window, {
        __finderWatchNotifications: true,
        __finderWatchPath: g.path,
        __finderWatchFor: g.seconds,
        __finderWatchNested: g.nested,
        __finderWatchRelay: g.relay,
        __finderWatchRelayFolder: g.relayFolder,
      });
    }, globals);
    await setup.goto(`http://127.0.0.1:${port}/index.html?label=finder-watch`);
    await setup.getByRole("heading", { name: "Watching this folder" }).waitFor();
    assert.equal(await setup.getByLabel("Watch this folder for").inputValue(), "0", "15 minutes is off the menu: Indefinitely");
    await assertAccessible(setup, "the watch setup window");

    await setup.getByLabel("Copy to folder").check();
    await setup.getByRole("button", { name: "Start Watching For New Files" }).click();
    await setup.getByText("Choose a folder on this Mac.").waitFor();
    assert.deepEqual((await invoke("list_finder_watches")).watches, [], "nothing was saved");

    await setup.getByRole("button", { name: "Choose folder" }).click();
    const picker = await host.nextPicker();
    assert.equal(picker.title, "Choose a folder on this Mac");
    assert.equal(picker.directory, true);
    host.answerPicker(relayTo);
    await setup.getByText(relayTo).waitFor();
    await setup.getByLabel("Watch this folder for").selectOption("3600");
    await setup.getByLabel("Play sound when a file is downloaded").uncheck();
    await setup.getByRole("button", { name: "Start Watching For New Files" }).click();
    await setup.getByText(`${run} is being watched.`).waitFor();
    await setup.getByRole("button", { name: "Watching" }).waitFor();
    const watches = (await invoke("list_finder_watches")).watches;
    assert.equal(watches.length, 1);
    assert.deepEqual(
      { path: watches[0].path, seconds: watches[0].seconds, nested: watches[0].nested, relay: watches[0].relay, relayFolder: watches[0].relayFolder },
      { path: `/Storage/${run}`, seconds: 3600, nested: true, relay: "copy", relayFolder: relayTo },
    );
    await waitUntil("the notification settings saved", () => stored().appSettings.playSound === false);
    console.log("ok - the watch setup window saves a watch with its relay that the drive lists");
  },
};

if (!cases[which]) {
  console.error(`unknown case ${which}`);
  process.exit(2);
}
let status = 0;
try {
  await cases[which]();
  console.log(`ok - watch ${which}`);
} catch (error) {
  console.log(`not ok - watch ${which}\n${error.stack ?? error}`);
  status = 1;
} finally {
  for (const close of closers.reverse()) await close().catch(() => undefined);
  rmSync(folder, { recursive: true, force: true });
}
process.exit(status);
