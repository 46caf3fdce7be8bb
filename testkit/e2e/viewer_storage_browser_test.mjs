// The Viewer workspace with a folder in the demo account's storage, in Debian's Chromium over the
// real back end (loopback host) and the CTest fixture's test service: its tiles show their
// storage thumbnails, photos dropped from a local folder onto it are copied or moved up, its
// photos dropped on a local folder are copied or moved down, the photo menu's Upload sends a photo
// into a chosen storage folder or to a sync destination, and a download cut short keeps the
// storage original.
//
//   node viewer_storage_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { IMAGE_PROXY_HOST } from "../service/lib/hosts.mjs";
import { assertAccessible, mainWindowPage, serviceRequest, signInAsDemo, testCases, until } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const STORAGE_KEY = "key_demo"; // the demo account's storage server API key on the test service
const folder = mkdtempSync(join(tmpdir(), "fl-viewer-storage-"));
const home = join(folder, "app");
const shoot = join(home, "Shoot");
const picks = join(home, "Picks");
// A folder of this run's own, so that other tests of the shared account keep apart.
const remoteName = `viewer-${process.pid}`;
const remote = `/Storage/${remoteName}`;
const cases = testCases();
const closers = [];
const service = fixtureTestService();

const run = (program, args) => execFileSync(program, args, { encoding: "utf8" });
const stored = async (name) => (await service.readFile(STORAGE_KEY, `${remote}/${name}`)).exists === true;
const seed = (name, file) =>
  fetch(`http://127.0.0.1:${service.admin}/files`, {
    method: "POST",
    body: JSON.stringify({ credential: STORAGE_KEY, path: `${remote}/${name}`, base64: readFileSync(file).toString("base64") }),
  }).then((reply) => assert.equal(reply.status, 201, `seeding ${name}`));

const rule = (fields) => service.addRule(fields).then(({ id }) => id);
const dropRule = (id) => fetch(`http://127.0.0.1:${service.admin}/rules?id=${id}`, { method: "DELETE" });

// The page loads storage thumbnails from the image proxy by its own name; those go to the test service.
async function routeImageProxy(context) {
  await context.route((url) => url.hostname === IMAGE_PROXY_HOST, async (route) => {
    const url = new URL(route.request().url());
    const reply = await serviceRequest(service, { hostname: url.hostname, path: url.pathname + url.search, headers: route.request().headers() });
    await route.fulfill({ status: reply.status, headers: reply.headers, body: reply.body });
  });
}

function makePhotos() {
  mkdirSync(shoot, { recursive: true });
  mkdirSync(picks, { recursive: true });
  run("vips", ["gaussnoise", join(folder, "noise.v"), "96", "64"]);
  for (const name of ["LOCAL_1.jpg", "LOCAL_2.jpg", "LOCAL_3.jpg"]) run("vips", ["jpegsave", join(folder, "noise.v"), join(shoot, name)]);
  run("vips", ["jpegsave", join(folder, "noise.v"), join(folder, "remote.jpg")]);
}

try {
  makePhotos();
  for (const name of ["REMOTE_1.jpg", "REMOTE_2.jpg", "REMOTE_3.jpg"]) await seed(name, join(folder, "remote.jpg"));
  const { host, context, page, open } = await mainWindowPage({ hostPath, browserPath, folder: home, service, closers, env: { TMPDIR: folder } });
  await routeImageProxy(context);
  // Uploads into this run's folder go to the storage server, where the test reads them back.
  const uploadsToServer = await rule({ method: "POST", path: "/api/storage/upload-session", bodyIncludes: remoteName, status: 200, json: { mode: "sftpgo" } });
  closers.push(() => dropRule(uploadsToServer));
  page.on("pageerror", (error) => console.log(`# page error: ${error.message}`));
  await open();
  await signInAsDemo(page);
  await page.getByRole("button", { name: "Viewer", exact: true }).click();
  const workspace = page.locator("[data-workspace=viewer]");
  const panel = workspace.getByRole("navigation", { name: "Viewer folders" });
  const tiles = workspace.getByRole("listbox", { name: "Photos" }).getByRole("option");
  const rowButton = (section, name) => panel.getByRole("region", { name: section }).locator(".viewer-folder-row").getByRole("button", { name, exact: true });
  const tile = (name) => tiles.filter({ hasText: name });
  // A tab shows its last listing until the new one lands, and the new one reorders the sheet:
  // a press on a tile before then can land on another photo. So wait for the folder's photos.
  const openRemote = async (names) => {
    await rowButton("Ferry Lane", remoteName).click();
    await until(`the storage folder's photos ${names.join(", ")}`, async () =>
      (await tiles.count()) === names.length && (await Promise.all(names.map((name) => tile(name).count()))).every((n) => n === 1));
  };
  // Drags the named tiles (selected together) onto a row and answers the copy-or-move question.
  const dropOn = async (names, section, row, answer) => {
    await tile(names[0]).click();
    for (const name of names.slice(1)) await tile(name).click({ modifiers: ["Control"] });
    await tile(names.at(-1)).dragTo(rowButton(section, row));
    const dialog = page.getByRole("dialog", { name: new RegExp(`^Copy or move .* to ${row}\\?$`) });
    await dialog.waitFor({ timeout: 5000 });
    await dialog.getByRole("button", { name: answer, exact: true }).click();
  };

  await cases.check("a storage folder's tiles show their storage thumbnails", async () => {
    await until("the storage folder's row", async () => (await rowButton("Ferry Lane", remoteName).count()) === 1);
    await openRemote(["REMOTE_1.jpg", "REMOTE_2.jpg", "REMOTE_3.jpg"]);
    await page.waitForFunction(
      () => [...document.querySelectorAll("[data-workspace=viewer] .viewer-tile img")].filter((img) => img.complete && img.naturalWidth > 0).length === 3,
      null,
      { timeout: 20000 },
    ).catch(async (error) => {
      console.log(`# pictures: ${JSON.stringify(await page.evaluate(() => [...document.querySelectorAll("[data-workspace=viewer] .viewer-tile-picture")].map((p) => p.innerHTML.slice(0, 300))))}`);
      throw error;
    });
    const asked = ((await service.journal({ path: "/thumbnail" })).entries ?? []).map((e) => new URL(e.url, "https://x").searchParams.get("filepath"));
    for (const name of ["REMOTE_1.jpg", "REMOTE_2.jpg", "REMOTE_3.jpg"]) assert.ok(asked.includes(`${remote}/${name}`), `the proxy was asked for ${name}`);
    await assertAccessible(page, "the viewer with a storage folder open");
  });

  await cases.check("storage photos dropped on a local folder are copied, then moved down", async () => {
    await openRemote(["REMOTE_1.jpg", "REMOTE_2.jpg", "REMOTE_3.jpg"]);
    await dropOn(["REMOTE_1.jpg"], "This Mac", "Picks", "Copy");
    await until("the copy on disk", () => existsSync(join(picks, "REMOTE_1.jpg")));
    assert.ok(await stored("REMOTE_1.jpg"), "a copy keeps the storage original");
    await dropOn(["REMOTE_2.jpg"], "This Mac", "Picks", "Move");
    await until("the move", async () => existsSync(join(picks, "REMOTE_2.jpg")) && !(await stored("REMOTE_2.jpg")));
    assert.deepEqual(readFileSync(join(picks, "REMOTE_2.jpg")), readFileSync(join(folder, "remote.jpg")));
  });

  await cases.check("local photos dropped on a storage folder are copied, then moved up", async () => {
    await rowButton("This Mac", "Shoot").click();
    await until("the local tiles", async () => (await tiles.count()) === 3);
    await dropOn(["LOCAL_1.jpg"], "Ferry Lane", remoteName, "Copy");
    await until("the upload", () => stored("LOCAL_1.jpg"));
    assert.ok(existsSync(join(shoot, "LOCAL_1.jpg")), "a copy keeps the local original");
    await dropOn(["LOCAL_2.jpg"], "Ferry Lane", remoteName, "Move");
    await until("the move up", async () => (await stored("LOCAL_2.jpg")) && !existsSync(join(shoot, "LOCAL_2.jpg")));
  });

  await cases.check("Upload from the photo menu copies the photo into the chosen storage folder", async () => {
    await rowButton("This Mac", "Shoot").click();
    await until("the local tiles left", async () => (await tiles.count()) === 2);
    await tile("LOCAL_3.jpg").click({ button: "right" });
    await page.getByRole("menu", { name: "Photo actions" }).getByRole("menuitem", { name: "Upload" }).click();
    const dialog = page.getByRole("dialog", { name: "Upload" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: remoteName, exact: true }).click();
    await assertAccessible(page, "the upload dialog");
    await dialog.getByRole("button", { name: "Upload", exact: true }).click();
    await workspace.getByText("Uploaded 1 photo to Ferry Lane.").waitFor({ timeout: 20000 });
    const uploaded = Buffer.from((await service.readFile(STORAGE_KEY, `${remote}/LOCAL_3.jpg`)).base64, "base64");
    assert.deepEqual(uploaded, readFileSync(join(shoot, "LOCAL_3.jpg")));
  });

  await cases.check("Upload to a sync destination from the photo menu sends the photo by the sync service", async () => {
    const admin = `http://127.0.0.1:${service.admin}/sync-service`;
    const before = await (await fetch(`${admin}?username=demo`)).json();
    const seedDestinations = (destinations) => fetch(admin, { method: "POST", body: JSON.stringify({ username: "demo", destinations }) });
    await seedDestinations([{ nickname: "Harbour NAS", type: "sftp", enabled: false }]);
    try {
      const since = Date.now();
      await tile("LOCAL_1.jpg").click({ button: "right" });
      await page.getByRole("menu", { name: "Photo actions" }).getByRole("menuitem", { name: "Upload" }).click();
      const dialog = page.getByRole("dialog", { name: "Upload" });
      await dialog.getByRole("radio", { name: "Upload to Sync Destination" }).check();
      await dialog.getByRole("checkbox", { name: "Harbour NAS · SFTP · Off" }).check();
      await dialog.getByText("Off destinations can still receive this upload. Sync itself stays as it is.").waitFor();
      await assertAccessible(page, "the upload dialog's destinations");
      await dialog.getByRole("button", { name: "Upload", exact: true }).click();
      await workspace.getByText("Upload started for 1 destination.").waitFor({ timeout: 20000 });
      const sent = ((await service.journal({ path: "/api/sync/enqueue-file" })).entries ?? []).filter((e) => e.time >= since).map((e) => e.json);
      assert.equal(sent.length, 1, JSON.stringify(sent));
      assert.match(sent[0].path, /\/Tether Sends\/LOCAL_1\.jpg$/);
      assert.deepEqual(sent[0].destinationIds, ["seed-1"]);
    } finally {
      await seedDestinations(before.destinations ?? []);
    }
  });

  await cases.check("a move whose download is cut short keeps the storage original", async () => {
    // The storage server sends the first 100 bytes of the photo and closes the connection.
    const since = Date.now();
    const id = await rule({ credential: STORAGE_KEY, method: "GET", path: "/api/v2/user/files", query: { path: `${remote}/REMOTE_3.jpg` }, faults: { closeAfterBytes: 100 } });
    try {
      await openRemote(["LOCAL_1.jpg", "LOCAL_2.jpg", "LOCAL_3.jpg", "REMOTE_1.jpg", "REMOTE_3.jpg"]);
      await dropOn(["REMOTE_3.jpg"], "This Mac", "Picks", "Move");
      // The back end refuses the short copy against the listed size, so nothing is deleted.
      const error = workspace.locator(".viewer-messages .viewer-error").first();
      await error.waitFor({ timeout: 30000 }).catch(async (failure) => {
        // Say what the page and the storage server saw, so a failure here can be told apart.
        const shown = await workspace.locator(".viewer-messages").innerText().catch(() => "");
        const asked = ((await service.journal({ path: "/api/v2/user/files" })).entries ?? [])
          .map((e) => [e.method, new URL(e.url, "https://x").searchParams.get("path"), e.time - since])
          .filter(([, path]) => path?.includes("REMOTE_3"));
        console.log(`# messages: ${JSON.stringify(shown)}; tiles: ${JSON.stringify(await tiles.allInnerTexts())}; picks: ${JSON.stringify(readdirSync(picks))}; storage asked (method, path, ms since this case began): ${JSON.stringify(asked)}`);
        throw failure;
      });
      assert.match(await error.innerText(), /^Incomplete download: got 100 bytes/);
      assert.ok(await stored("REMOTE_3.jpg"), "the storage original is still there");
      assert.deepEqual(readdirSync(picks).filter((name) => name.startsWith("REMOTE_3")), [], "no partial copy is left");
    } finally {
      await dropRule(id);
    }
  });
} finally {
  for (const close of closers.reverse()) await close().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
}

console.log(`# ${cases.passed()} passed, ${cases.failed()} failed`);
process.exit(cases.failed() === 0 && cases.passed() > 0 ? 0 : 1);
