// Browser tests of the web storage client: a test-only page script (bundled from
// desktop/web/src/storage/testing/browserPage.tsx) added to a signed-in page of the built
// interface, in Debian's Chromium, against the real back end through the loopback host and
// the CTest fixture's test service.
//
//   node storage_browser_test.mjs CASE LOOPBACK_HOST CHROMIUM ARTEFACT_DIR
//
// CASE is "upload", "completion", "quota" (with the main window's answer to a board refresh),
// "rename" or "picker".
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { assertAccessible } from "./harness.mjs";
import { signedInTestPage } from "./signed_in_page.mjs";

const [which, hostPath, browserPath, artefacts] = process.argv.slice(2);
const STORAGE_KEY = "key_demo"; // the demo account's storage server API key on the test service
const folder = mkdtempSync(join(tmpdir(), "fl-storage-browser-"));
const service = fixtureTestService();
const closers = [];

// A signed-in main window of its own, with the storage client's test script added.
async function signedInPage() {
  const { host, page } = await signedInTestPage({ hostPath, browserPath, folder, service, closers, entry: "src/storage/testing/browserPage.tsx" });
  const call = (name, ...args) => page.evaluate(([n, a]) => window.__storageTest[n](...a), [name, args]);
  return { host, page, call, token: async () => (await call("session"))[1].accessToken };
}

function localFile(name, bytes) {
  const dir = mkdtempSync(join(folder, "files-"));
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

const sha1 = (text) => createHash("sha1").update(text).digest("hex");
const ok = (answer) => {
  assert.equal(answer[0], "ok", JSON.stringify(answer[1]));
  return answer[1];
};

// Runs an upload in the page and waits for its board row while it is on its way.
async function uploadWithBoardRow(call, page, path) {
  await page.evaluate(([f, p]) => void (window.__upload = window.__storageTest.uploadLocalPath(f, p)), ["/Storage/E2E", path]);
  const id = `upload:${path}`;
  let row = null;
  for (let i = 0; i < 100 && !row; i++) {
    row = (await call("boardSnapshot")).active.find((r) => r.id === id) ?? null;
    if (!row) await page.waitForTimeout(50);
  }
  assert.ok(row, "the upload's row was on the board while it ran");
  assert.equal(row.direction, "upload");
  const answer = await page.evaluate(() => window.__upload);
  // The board hears of the finish through the page's ordered sync chain, a moment after the
  // upload's own answer.
  let onBoard = true;
  for (let i = 0; i < 100 && onBoard; i++) {
    onBoard = (await call("boardSnapshot")).active.some((r) => r.id === id);
    if (onBoard) await page.waitForTimeout(50);
  }
  assert.equal(onBoard, false, "the row left the board");
  return ok(answer);
}

const cases = {
  async upload() {
    const { page, call, token } = await signedInPage();
    const bytes = randomBytes(3 * 1024 * 1024 + 17);
    const objectPath = localFile("object store.bin", bytes);

    // The object store: the completion is held back a while, so the row can be seen.
    const bearer = await token();
    await service.addRule({ credential: bearer, path: "/api/storage/upload-complete", faults: { delayHeadMs: 1500 }, times: 1 });
    assert.equal(await uploadWithBoardRow(call, page, objectPath), "b2");
    const object = await (await fetch(`http://127.0.0.1:${service.admin}/objects?name=${encodeURIComponent(`${sha1(bearer).slice(0, 12)}/Storage/E2E/object store.bin`)}`)).json();
    assert.ok(object.exists, "the object is in the object store");
    assert.ok(Buffer.from(object.base64, "base64").equals(bytes), "the object's bytes are the file's");

    // The storage server: the service opens no upload session for this account.
    const direct = localFile("server.bin", bytes.subarray(0, 1024 * 1024));
    await service.addRule({ credential: await token(), path: "/api/storage/upload-session", status: 200, json: { mode: "sftpgo" }, times: 1 });
    await service.addRule({ credential: STORAGE_KEY, path: "/api/v2/user/files/upload", faults: { delayHeadMs: 1500 }, times: 1 });
    await fetch(`http://127.0.0.1:${service.admin}/files`, { method: "POST", body: JSON.stringify({ credential: STORAGE_KEY, path: "/Storage/E2E", kind: "dir" }) });
    assert.equal(await uploadWithBoardRow(call, page, direct), "sftpgo");
    const stored = await service.readFile(STORAGE_KEY, "/Storage/E2E/server.bin");
    assert.ok(Buffer.from(stored.base64, "base64").equals(bytes.subarray(0, 1024 * 1024)), "the stored bytes are the file's");
  },

  async completion() {
    const { call, token } = await signedInPage();
    const path = localFile("retried.bin", randomBytes(4096));
    const bearer = await token();
    const completions = async (since) =>
      (await service.journal({ credential: bearer, path: "/api/storage/upload-complete" })).entries.filter((e) => e.time >= since);
    for (let i = 0; i < 2; i++)
      await service.addRule({ credential: bearer, path: "/api/storage/upload-complete", status: 500, json: { error: "busy" }, times: 1 });
    let since = Date.now();
    assert.equal(ok(await call("uploadToFolder", "/Storage", path, "retried.bin", 4096)), "b2");
    const times = (await completions(since)).map((e) => e.time);
    assert.equal(times.length, 3);
    const waits = [times[1] - times[0], times[2] - times[1]];
    assert.ok(waits[0] >= 390 && waits[0] < 800, `first wait ${waits[0]} ms`);
    assert.ok(waits[1] >= 790 && waits[1] < 1400, `second wait ${waits[1]} ms`);

    await service.addRule({ credential: bearer, path: "/api/storage/upload-complete", status: 409, json: { error: "A file with that name exists" }, times: 1 });
    since = Date.now();
    assert.deepEqual(await call("uploadToFolder", "/Storage", path, "retried.bin", 4096), ["err", { name: "Error", message: "A file with that name exists" }]);
    assert.equal((await completions(since)).length, 1, "a 409 is not tried again");
  },

  async quota() {
    const { host, page, call, token } = await signedInPage();
    // The main window answers the panel's board refresh with a sync, then tells the panel.
    const activity = page.evaluate(
      () => new Promise((resolve) => window.__FERRY_LANE__.event.listen("menu-bar-activity", () => resolve(true)).then(() => window.__FERRY_LANE__.event.emit("status-bar-refresh"))),
    );
    assert.equal(await Promise.race([activity, new Promise((resolve) => setTimeout(() => resolve(false), 5000))]), true, "the board refresh was answered");
    await service.addRule({ credential: await token(), path: "/api/quota/hold", status: 413, json: { error: "storage_quota_exceeded" }, times: 2 });
    const refused = await call("reserveOrNotify", 5000);
    assert.equal(refused[0], "err");
    assert.equal(refused[1].name, "QuotaExceededUploadError");
    assert.deepEqual(await host.nextDialog(), {
      title: "Uploads stopped",
      text: "Uploads have stopped because this file would go past the storage included on this account. Upgrade to a higher plan at https://ferrylane.localhost/profile to keep uploading.",
      kind: "warning",
      buttons: ["Upgrade", "Close"],
    });
    host.answerDialog("Close");
    await new Promise((resolve) => setTimeout(resolve, 5000));
    assert.equal((await call("reserveOrNotify", 5000))[1].name, "QuotaExceededUploadError");
    await assert.rejects(host.nextDialog(2500), /no dialog/, "a second refusal within 15 s shows no second box");
  },

  async rename() {
    const { page, call } = await signedInPage();
    const dir = mkdtempSync(join(folder, "shoot-"));
    for (const name of ["IMG_0001.JPG", "Final_0030.JPG", "Final_0031.JPG"]) writeFileSync(join(dir, name), name);
    const path = join(dir, "IMG_0001.JPG");
    const settings = { configured: true, isPaused: false, pattern: "{event}_{seqn}", padWidth: 4, sequence: 30 };
    const renamed = ok(await call("renameBeforeUpload", { name: "IMG_0001.JPG", path, size: 12 }, settings, { event: "Final" }));
    assert.deepEqual(renamed, { name: "Final_0032.JPG", path: join(dir, "Final_0032.JPG"), size: 12 });
    assert.ok(existsSync(join(dir, "Final_0032.JPG")) && !existsSync(path), "the file was renamed on disk");
    const account = await (await fetch(`http://127.0.0.1:${service.admin}/storage-client?username=demo`)).json();
    assert.equal(account.rename.sequence, 33, "the account's sequence moved past the number taken");
  },

  async picker() {
    const { page, call } = await signedInPage();
    const seed = (path) =>
      fetch(`http://127.0.0.1:${service.admin}/files`, { method: "POST", body: JSON.stringify({ credential: STORAGE_KEY, path, kind: "dir" }) });
    const run = `picker-${process.pid}`;
    for (const path of [`/Storage/${run}`, `/Storage/${run}/Beta`, `/Storage/${run}/Alpha/Inner`]) await seed(path);
    const root = `/Storage/${run}`;
    ok(await call("showPicker", { value: root, hiddenNames: ["Sent"] }));
    const picker = page.locator("#storage-test-picker");
    await picker.getByRole("button", { name: run, exact: true }).waitFor();
    await picker.locator(".folder-row", { hasText: run }).getByRole("button", { name: "Expand folder" }).click();
    await picker.getByRole("button", { name: "Alpha", exact: true }).waitFor();
    const shown = await picker.locator(".folder-name").allTextContents();
    assert.deepEqual(shown.slice(shown.indexOf(run), shown.indexOf(run) + 3), [run, "Alpha", "Beta"]);
    await assertAccessible(page, "the storage folder picker");

    // A slow answer of an older load comes after the newer one, and is dropped.
    await service.addRule({ credential: STORAGE_KEY, path: "/api/v2/user/dirs", faults: { delayHeadMs: 2500 }, times: 1 });
    ok(await call("showPicker", { reloadKey: 1 }));
    await page.waitForTimeout(300);
    await seed(`/Storage/${run}-late`);
    ok(await call("showPicker", { reloadKey: 2 }));
    await picker.getByRole("button", { name: `${run}-late`, exact: true }).waitFor();
    await page.waitForTimeout(3000);
    assert.ok(await picker.getByRole("button", { name: `${run}-late`, exact: true }).isVisible(), "the newer listing stays");

    // A new folder under the selection.
    await picker.getByRole("button", { name: run, exact: true }).click();
    await picker.getByPlaceholder("Folder name").fill("Sent");
    await picker.getByRole("button", { name: "Create" }).click();
    await picker.getByText("“Sent” is reserved and cannot be created here.").waitFor();
    await picker.getByPlaceholder("Folder name").fill("Made here");
    await picker.getByPlaceholder("Folder name").press("Enter");
    await picker.getByText(`Selected: ${root}/Made here`).waitFor();
    assert.equal((await service.readFile(STORAGE_KEY, `${root}/Made here`)).kind, "dir");
    assert.equal(await page.evaluate(() => window.__pickerChosen.at(-1)), `${root}/Made here`);
    mkdirSync(artefacts, { recursive: true });
    await picker.screenshot({ path: join(artefacts, "storage-folder-picker.png") });
  },
};

if (!cases[which]) {
  console.error(`unknown case ${which}`);
  process.exit(2);
}
let status = 0;
try {
  await cases[which]();
  console.log(`ok - storage ${which}`);
} catch (error) {
  console.log(`not ok - storage ${which}\n${error.stack ?? error}`);
  status = 1;
} finally {
  for (const close of closers.reverse()) await close().catch(() => undefined);
  rmSync(folder, { recursive: true, force: true });
}
process.exit(status);
