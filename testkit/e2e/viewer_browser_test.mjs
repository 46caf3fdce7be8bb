// Browser tests of the viewer's file access: local caption apply, photo marks, storage photo
// writes, the metadata editor and the XMP templates panel, from a test-only page script (bundled
// from desktop/web/src/viewer/testing/browserPage.tsx) added to a signed-in page of the built
// interface in Debian's Chromium, against the real back end through the loopback host and the
// CTest fixture's test service. ExifTool judges every photo; vips checks that pixels stay.
//
//   node viewer_browser_test.mjs CASE LOOPBACK_HOST CHROMIUM
//
// CASE is "captions", "marks", "storage", "editor" or "templates".
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { assertAccessible, serviceRequest } from "./harness.mjs";
import { signedInTestPage } from "./signed_in_page.mjs";

const [which, hostPath, browserPath] = process.argv.slice(2);
const STORAGE_KEY = "key_demo"; // the demo account's storage server API key on the test service
const folder = mkdtempSync(join(tmpdir(), "fl-viewer-browser-"));
const photos = join(folder, "photos");
mkdirSync(photos);
const service = fixtureTestService();
const closers = [];

async function signedInPage() {
  mkdirSync(join(folder, "tmp"), { recursive: true });
  const { host, page } = await signedInTestPage({
    hostPath, browserPath, folder, service, closers, env: { TMPDIR: join(folder, "tmp") }, logKind: "error", entry: "src/viewer/testing/browserPage.tsx",
  });
  const call = async (name, ...args) => {
    const [status, value] = await page.evaluate(([n, a]) => window.__viewerTest[n](...a), [name, args]);
    assert.equal(status, "ok", `${name}: ${value}`);
    return value;
  };
  const failing = async (name, ...args) => {
    const [status, value] = await page.evaluate(([n, a]) => window.__viewerTest[n](...a), [name, args]);
    assert.equal(status, "err", `${name} should fail`);
    return value;
  };
  const signed = () => call("session");
  return { host, page, call, failing, signed };
}

const run = (program, args) => execFileSync(program, args, { encoding: "utf8" });
const vips = (...args) => run("vips", args);
const tags = (path, ...names) => JSON.parse(run("exiftool", ["-json", "-G1", "-charset", "iptc=utf8", ...names, path]))[0];
// The decoded pixels, to show that a metadata write left the picture alone.
function pixels(path) {
  const raw = join(folder, `pixels-${Math.random().toString(16).slice(2)}.raw`);
  vips("rawsave", path, raw);
  const bytes = readFileSync(raw);
  rmSync(raw);
  return bytes;
}

function makePhotos(dir) {
  mkdirSync(dir, { recursive: true });
  vips("gaussnoise", join(dir, "noise.v"), "96", "64");
  vips("cast", join(dir, "noise.v"), join(dir, "cast.v"), "uchar");
  vips("copy", join(dir, "cast.v"), join(dir, "photo.jpg"));
  vips("copy", join(dir, "cast.v"), join(dir, "photo.png"));
  run("heif-enc", ["-q", "40", join(dir, "photo.png"), "-o", join(dir, "photo.heic")]);
  // A thumbnail grid inside the metadata box: a layout the page's embedder refuses.
  run("heif-enc", ["-q", "30", "-t", "32", join(dir, "photo.png"), "-o", join(dir, "grid.heic")]);
  run("exiftool", ["-q", "-overwrite_original", "-XMP-xmp:Rating=4", "-XMP-xmp:Label=Red", join(dir, "grid.heic")]);
  return (name) => join(dir, name);
}

const caption = "Café at dawn — harbour ✓";

const cases = {
  async captions() {
    const { call } = await signedInPage();
    const at = makePhotos(photos);
    for (const [name, kind] of [["photo.jpg", "jpeg"], ["photo.png", "png"], ["photo.heic", "heif"]]) {
      const before = pixels(at(name));
      assert.equal(await call("writeLocalCaption", at(name), { caption, city: "Bergen" }), kind, name);
      const read = tags(at(name), "-XMP-dc:Description", "-XMP-photoshop:City", "-XMP-ferrylane:all", "-IPTC:Caption-Abstract", "-IPTC:CodedCharacterSet");
      assert.equal(read["XMP-dc:Description"], caption, `${name}: ${JSON.stringify(read)}`);
      assert.equal(read["XMP-photoshop:City"], "Bergen", name);
      if (kind === "jpeg") {
        assert.equal(read["IPTC:Caption-Abstract"], caption, "the IPTC caption");
        assert.equal(read["IPTC:CodedCharacterSet"], "UTF8", "the UTF-8 marker");
      }
      assert.ok(pixels(at(name)).equals(before), `${name}: pixels unchanged`);
    }
    assert.equal(await call("writeLocalCaption", at("photo.jpg"), { caption: "  " }), "skipped");

    // ExifTool takes the layout the page cannot rewrite, and the photo's rating and label stay.
    assert.equal(await call("writeLocalCaption", at("grid.heic"), { caption }), "exiftool");
    const grid = tags(at("grid.heic"), "-XMP-dc:Description", "-XMP-xmp:Rating", "-XMP-xmp:Label");
    assert.deepEqual([grid["XMP-dc:Description"], grid["XMP-xmp:Rating"], grid["XMP-xmp:Label"]], [caption, 4, "Red"]);

    // Applying moves the captioned photo into the destination folder, not when it is the watched one.
    const inbox = join(folder, "inbox");
    const done = join(folder, "done");
    mkdirSync(inbox);
    mkdirSync(done);
    copyFileSync(at("photo.png"), join(inbox, "a.png"));
    copyFileSync(at("photo.jpg"), join(inbox, "b.jpg"));
    const settings = { renameAfterCaption: false, localCaptionFolder: inbox, localCaptionDestination: "folder", localCaptionDestinationFolder: done };
    assert.equal(await call("applyLocalCaption", join(inbox, "a.png"), { caption }, settings), join(done, "a.png"));
    assert.equal(tags(join(done, "a.png"), "-XMP-dc:Description")["XMP-dc:Description"], caption);
    assert.equal(await call("applyLocalCaption", join(inbox, "b.jpg"), { caption }, { ...settings, localCaptionDestinationFolder: `${inbox}/` }), join(inbox, "b.jpg"));

    // Renamed by the account's rename-on-upload pattern, then moved.
    copyFileSync(at("photo.heic"), join(inbox, "c.heic"));
    const rename = { configured: true, isPaused: false, pattern: "{event}_{seqn}", padWidth: 4, sequence: 7 };
    await service.addRule({ credential: (await call("session")).accessToken, method: "GET", path: "/api/sync/rename-status", status: 200, json: rename, times: 1 });
    const final = await call("applyLocalCaption", join(inbox, "c.heic"), { caption, event: "Regatta" }, { ...settings, renameAfterCaption: true });
    assert.match(final, new RegExp(`^${done}/Regatta_\\d{4}\\.heic$`));
    assert.equal(tags(final, "-XMP-dc:Description")["XMP-dc:Description"], caption);
    assert.equal(existsSync(join(inbox, "c.heic")), false);
  },

  async marks() {
    const { call, page } = await signedInPage();
    const at = makePhotos(photos);
    const mark = { stars: 3, color: "orange", killed: false, tagged: true };
    await call("writePhotoMark", at("photo.jpg"), mark);
    const written = tags(at("photo.jpg"), "-XMP-xmp:Rating", "-XMP-xmp:Label", "-XMP-photomech:ColorClass");
    assert.deepEqual([written["XMP-xmp:Rating"], written["XMP-xmp:Label"]], [3, "Superior"], JSON.stringify(written));
    assert.match(String(written["XMP-photomech:ColorClass"]), /^3/);
    assert.deepEqual((await call("loadTetherMarks"))[at("photo.jpg")], mark);
    const stored = JSON.parse(readFileSync(join(folder, "app", "settings.json"), "utf8"));
    assert.deepEqual(stored.tetherMarks[at("photo.jpg")], mark, "kept under tetherMarks");
    const reading = await call("readSheet", [at("photo.jpg")], null);
    assert.deepEqual(reading.marks[at("photo.jpg")], mark);

    // A killed mark writes the rejected rating, and every write tells the windows.
    const heard = page.evaluate(() => new Promise((resolve) => window.__FERRY_LANE__.event.listen("tether-marks-changed", () => resolve(true))));
    await call("writePhotoMark", at("photo.png"), { stars: 4, color: "", killed: true });
    assert.equal(await heard, true);
    assert.equal(tags(at("photo.png"), "-XMP-xmp:Rating")["XMP-xmp:Rating"], -1);
    assert.deepEqual((await call("readSheet", [at("photo.png")], null)).marks[at("photo.png")], { stars: 0, color: "", killed: true, tagged: false });
  },

  async storage() {
    const { page, call, failing, signed } = await signedInPage();
    const at = makePhotos(photos);
    const dir = `/Storage/viewer-${process.pid}`;
    const seed = (path, file) =>
      fetch(`http://127.0.0.1:${service.admin}/files`, { method: "POST", body: JSON.stringify({ credential: STORAGE_KEY, path, base64: readFileSync(file).toString("base64") }) });
    await seed(`${dir}/IMG_1.jpg`, at("photo.jpg"));
    const copy = await call("localCopy", `${dir}/IMG_1.jpg`);
    // Uploads go to the storage server here, where the test reads them back (the token is the
    // one in use once storage has been reached).
    await service.addRule({ credential: (await signed()).accessToken, path: "/api/storage/upload-session", status: 200, json: { mode: "sftpgo" } });
    // A stale sidecar beside the copy; the storage has none, so the write must drop it.
    const stale = copy.replace(/\.jpg$/, ".xmp");
    writeFileSync(stale, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    assert.equal(await call("writeStorageIptc", `${dir}/IMG_1.jpg`, { caption, city: "Oslo" }), "exiftool");
    assert.equal(existsSync(stale), false, "the stale sidecar was removed");
    const uploaded = join(folder, "uploaded.jpg");
    writeFileSync(uploaded, Buffer.from((await service.readFile(STORAGE_KEY, `${dir}/IMG_1.jpg`)).base64, "base64"));
    const read = tags(uploaded, "-XMP-dc:Description", "-IPTC:City");
    assert.deepEqual([read["XMP-dc:Description"], read["IPTC:City"]], [caption, "Oslo"]);

    // An unreachable sidecar fails the write instead of writing over what storage holds (the
    // back end tries a download four times).
    await service.addRule({ credential: STORAGE_KEY, path: "/api/v2/user/files", query: { path: `${dir}/IMG_1.xmp` }, method: "GET", status: 503, body: "busy", times: 4 });
    assert.match(await failing("writeStorageIptc", `${dir}/IMG_1.jpg`, { caption: "never" }), /503/);
    writeFileSync(uploaded, Buffer.from((await service.readFile(STORAGE_KEY, `${dir}/IMG_1.jpg`)).base64, "base64"));
    assert.equal(tags(uploaded, "-XMP-dc:Description")["XMP-dc:Description"], caption, "the storage photo kept its caption");

    // A photo whose own metadata has no caption shows its storage sidecar's.
    await seed(`${dir}/IMG_2.jpg`, at("photo.jpg"));
    const sidecar = join(folder, "IMG_2.xmp");
    run("exiftool", ["-q", `-XMP-dc:Description=${caption}`, sidecar]);
    await seed(`${dir}/IMG_2.xmp`, sidecar);
    const reading = await call("readSheet", [`${dir}/IMG_2.jpg`], null);
    assert.equal(reading.info[`${dir}/IMG_2.jpg`]?.caption, caption, JSON.stringify(reading));

    // The editor shows the sidecar's caption for that photo and writes its change back to storage.
    await call("showEditor", `${dir}/IMG_2.jpg`, [`${dir}/IMG_2.jpg`], true);
    const editor = page.locator("#viewer-test-editor");
    await page.waitForFunction((text) => document.querySelector("#viewer-test-editor textarea")?.value === text, caption);
    await editor.getByLabel("City", { exact: true }).fill("Ålesund");
    await editor.getByRole("button", { name: "Apply" }).click();
    await editor.getByText("Saved metadata on this photo.").waitFor();
    writeFileSync(uploaded, Buffer.from((await service.readFile(STORAGE_KEY, `${dir}/IMG_2.jpg`)).base64, "base64"));
    assert.equal(tags(uploaded, "-XMP-photoshop:City")["XMP-photoshop:City"], "Ålesund");
  },

  async editor() {
    const { page, call, host } = await signedInPage();
    const at = makePhotos(photos);
    const local = (name) => {
      copyFileSync(at("photo.jpg"), join(photos, name));
      return join(photos, name);
    };
    const [a, b, c] = [local("a.jpg"), local("b.jpg"), local("c.jpg")];
    const editor = page.locator("#viewer-test-editor");
    await call("showEditor", a, [a], true);
    const caption = editor.getByLabel("Caption", { exact: true });
    await caption.waitFor();
    await page.waitForFunction(() => !document.querySelector("#viewer-test-editor")?.textContent?.includes("Reading metadata…"));
    await assertAccessible(page, "the metadata editor");
    await caption.fill("Left behind");
    await call("showEditor", b, [b], true);
    await page.waitForFunction(() => !document.querySelector("#viewer-test-editor")?.textContent?.includes("Reading metadata…"));
    for (let i = 0; i < 50 && tags(a, "-XMP-dc:Description")["XMP-dc:Description"] !== "Left behind"; i++) await page.waitForTimeout(100);
    assert.equal(tags(a, "-XMP-dc:Description")["XMP-dc:Description"], "Left behind", "leaving the photo saved its caption");

    // Save XMP proposes the sidecar path and writes what the editor shows.
    await editor.getByLabel("Headline", { exact: true }).fill("Evening ferry");
    await editor.getByRole("button", { name: "Save XMP" }).click();
    const save = await host.nextPicker();
    assert.deepEqual([save.title, save.save, save.defaultPath], ["Save XMP", true, b.replace(/\.jpg$/, ".xmp")]);
    host.answerPicker(join(photos, "chosen"));
    await editor.getByText("Saved chosen.xmp.").waitFor();
    assert.equal(tags(join(photos, "chosen.xmp"), "-XMP-photoshop:Headline")["XMP-photoshop:Headline"], "Evening ferry");

    // Load XMP: the picker's file fills the fields, which stay unsaved until Apply.
    const loaded = join(folder, "loaded.xmp");
    run("exiftool", ["-q", "-XMP-photoshop:Source=Wire desk", loaded]);
    await editor.getByRole("button", { name: "Load XMP" }).click();
    const open = await host.nextPicker();
    assert.deepEqual([open.title, open.save, open.filters], ["Load XMP", false, [{ name: "XMP", extensions: ["xmp"] }]]);
    host.answerPicker(loaded);
    await editor.getByText("Loaded 1 field from XMP. Apply writes it to the photo.").waitFor();
    await editor.getByRole("button", { name: "Apply" }).click();
    await editor.getByText("Saved metadata on this photo.").waitFor();
    assert.equal(tags(b, "-XMP-photoshop:Source")["XMP-photoshop:Source"], "Wire desk");

    // Three selected, one in storage, signed out: two written, storage left alone.
    await call("showEditor", a, [a, b, `/Storage/x/c.jpg`], false);
    await editor.getByText("Edit 2 selected photos").waitFor();
    await editor.getByLabel("City", { exact: true }).fill("Tromsø");
    await editor.getByRole("button", { name: "Apply to 2 photos" }).click();
    await editor.getByText("Saved metadata on 2 photos. Photos in Ferry Lane storage were left unchanged.").waitFor();
    assert.deepEqual([a, b].map((p) => tags(p, "-XMP-photoshop:City")["XMP-photoshop:City"]), ["Tromsø", "Tromsø"]);
    assert.equal(tags(c, "-XMP-photoshop:City")["XMP-photoshop:City"], undefined);
  },

  async templates() {
    const { page, call, host, signed } = await signedInPage();
    const panel = page.locator("#viewer-test-templates");
    await call("showTemplates", [{ fieldKey: "caption", template: "At [EVENT]", guestMode: true }]);
    await panel.getByText("No saved XMP templates yet.").waitFor();
    await assertAccessible(page, "the XMP templates panel");
    await panel.getByLabel("Save current template as").fill("Home: game");
    await panel.getByRole("button", { name: "Save to library" }).click();
    await panel.getByText("Home-game", { exact: true }).waitFor();
    const state = () => page.evaluate(() => window.__viewerTest.templatesState());
    assert.equal((await state()).statuses.at(-1).text, "Saved and applied “Home: game”");
    assert.match((await state()).activeFile, /-Home-game-\d+\.xmp$/);
    await panel.getByText("Active").waitFor();

    // Edit under a new name: a new file, and the old one goes.
    await panel.getByRole("button", { name: "Edit" }).click();
    await panel.getByText("Editing “Home-game”. Save updates that library copy, or change the name to save a new one.").waitFor();
    await panel.getByLabel("Save edits as").fill("Away game");
    await panel.getByRole("button", { name: "Save changes" }).click();
    await panel.getByText("Away-game", { exact: true }).waitFor();
    assert.equal(await panel.getByText("Home-game", { exact: true }).count(), 0);

    // Delete after the confirmation.
    await panel.getByRole("button", { name: "Delete" }).click();
    const asked = await host.nextDialog();
    assert.deepEqual([asked.title, asked.text], ["Delete XMP template", "Delete template “Away-game”? This cannot be undone."]);
    host.answerDialog("Yes");
    await panel.getByText("No saved XMP templates yet.").waitFor();
    assert.equal((await state()).statuses.at(-1).text, "Deleted “Away-game”");

    // An XMP sidecar from the Mac goes into the editor, its name into the name box.
    const sidecar = join(folder, "Club night: v2.xmp");
    // ExifTool makes a new XMP file holding only the tags it is given.
    run("exiftool", ["-q", "-XMP-photoshop:Headline=Club night", "-XMP-photoshop:City=Leeds", sidecar]);
    await panel.getByRole("button", { name: "Upload XMP" }).click();
    const chooser = await host.nextPicker();
    assert.deepEqual([chooser.title, chooser.filters], ["Choose an XMP template", [{ name: "XMP", extensions: ["xmp"] }]]);
    host.answerPicker(sidecar);
    await page.waitForFunction(() => window.__viewerTest.templatesState().statuses.at(-1)?.text.startsWith("Loaded"));
    assert.equal((await state()).statuses.at(-1).text, "Loaded Club night: v2.xmp into the metadata editor");
    assert.deepEqual((await state()).templates.map((t) => [t.fieldKey, t.template]).sort(), [["city", "Leeds"], ["headline", "Club night"]]);
    assert.equal(await panel.getByLabel("Save current template as").inputValue(), "Club night- v2");

    // A full library refuses a new template.
    const session = await signed();
    for (let i = 0; i < 100; i++) {
      const body = JSON.stringify({ op: "write", filename: `${session.username}-T${i}-${1000 + i}.xmp`, content: "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>" });
      const reply = await serviceRequest(service, {
        hostname: "app.ferrylane.localhost", method: "POST", path: "/api/xmp/library", body,
        headers: { authorization: `Bearer ${session.accessToken}`, "x-username": session.username, "content-type": "application/json" },
      });
      assert.equal(reply.status, 200, reply.body.toString());
    }
    await call("closeTemplates");
    await call("showTemplates", [{ fieldKey: "caption", template: "At [EVENT]", guestMode: true }]);
    await panel.getByText("T99", { exact: true }).waitFor();
    await panel.getByLabel("Save current template as").fill("One more");
    await panel.getByRole("button", { name: "Save to library" }).click();
    await page.waitForFunction(() => window.__viewerTest.templatesState().statuses.at(-1)?.text.startsWith("Maximum"));
    assert.deepEqual((await state()).statuses.at(-1), { text: "Maximum template limit reached (100). Delete some templates first.", error: true });
  },
};

try {
  if (!cases[which]) throw new Error(`unknown case ${which}`);
  await cases[which]();
  console.log(`ok - viewer ${which}`);
} catch (error) {
  console.log(`not ok - viewer ${which}\n${error.stack ?? error}`);
  process.exitCode = 1;
} finally {
  for (const close of closers.reverse()) await close().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
}
