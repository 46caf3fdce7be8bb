// Browser test: the local file, listing and photo metadata commands answered from a page of the
// built interface in Debian's Chromium, through the loopback host's real dispatcher, on photos
// made with vips and judged by plain ExifTool. A command that waits on ExifTool must not hold
// up the quick commands behind it.
//
//   node files_browser_test.mjs LOOPBACK_HOST CHROMIUM
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { launchChromium, startLoopbackHost, testCases } from "./harness.mjs";

const [host, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-files-"));
const photos = join(folder, "Photos");
mkdirSync(photos);
execFileSync("vips", ["black", join(photos, "b.jpg"), "32", "24"]);
execFileSync("vips", ["black", join(photos, "A.jpg"), "32", "24"]);
writeFileSync(join(photos, ".hidden.jpg"), "x");
mkdirSync(join(photos, "Sub"));
// ExifTool behind a start-up delay, so a slow metadata call is easy to see.
const slowExifTool = join(folder, "slow-exiftool");
writeFileSync(slowExifTool, "#!/bin/sh\nsleep 2\nexec exiftool \"$@\"\n");
chmodSync(slowExifTool, 0o755);

const server = startLoopbackHost(host, folder, { EXIFTOOL: slowExifTool });
const port = await server.port;
const browser = await launchChromium(browserPath);
const { check, failed } = testCases();
const judge = (path) => JSON.parse(execFileSync("exiftool", ["-j", "-a", "-G1", path], { encoding: "utf8" }))[0];

try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await page.waitForFunction(() => Boolean(document.getElementById("root")?.dataset.screen));
  const invoke = (command, args = {}) =>
    page.evaluate(([c, a]) => window.__FERRY_LANE__.invoke(c, a).then((v) => ["ok", v ?? null], (e) => ["err", String(e)]), [command, args]);

  await check("a metadata call waiting on ExifTool does not hold up quick commands", async () => {
    const slow = page.evaluate((p) => {
      const started = performance.now();
      return window.__FERRY_LANE__.invoke("read_local_rename_metadata", { path: p }).then(() => performance.now() - started);
    }, join(photos, "A.jpg"));
    await new Promise((r) => setTimeout(r, 200));
    const started = Date.now();
    assert.deepEqual(await invoke("local_file_size", { path: join(photos, ".hidden.jpg") }), ["ok", 1]);
    assert.ok(Date.now() - started < 1000, `the quick command took ${Date.now() - started} ms`);
    assert.ok((await slow) > 1500);
  });

  await check("listings, places and sizes", async () => {
    const [ok, files] = await invoke("list_local_files", { path: photos });
    assert.equal(ok, "ok");
    assert.deepEqual(files.map((f) => f.name), ["A.jpg", "b.jpg"]);
    assert.deepEqual(Object.keys(files[0]).sort(), ["modified", "name", "path", "size"]);
    assert.deepEqual(await invoke("list_local_child_dirs", { path: photos }), ["ok", [{ name: "Sub", path: join(photos, "Sub"), hasSubfolders: false }]]);
    const [, places] = await invoke("list_local_places");
    assert.deepEqual(places[0], { name: "Home", path: folder, kind: "home", hasSubfolders: true });
    assert.deepEqual(await invoke("list_local_files", { path: join(photos, "A.jpg") }), ["err", "Upload watch path must be a folder"]);
    assert.deepEqual(await invoke("local_file_size", { path: photos }), ["err", "Choose a file"]);
    assert.deepEqual(await invoke("materialized_storage_files", { paths: ["/Storage/a.jpg"] }), ["ok", {}]);
    const [cached, cacheDir] = await invoke("viewer_cache_dir");
    assert.equal(cached, "ok");
    assert.ok(cacheDir.endsWith("/ferrylane-viewer") && existsSync(cacheDir));
    assert.deepEqual(await invoke("list_local_files", {}), ["err", "command list_local_files missing required key path"]);
  });

  await check("write, read, rename, copy, move and remove a file", async () => {
    const note = join(folder, "Notes", "note.txt");
    assert.deepEqual(await invoke("ensure_directory", { path: join(folder, "Notes") }), ["ok", null]);
    assert.deepEqual(await invoke("write_downloaded_file", { path: note, dataBase64: "aGVsbG8=" }), ["ok", null]);
    assert.deepEqual(await invoke("read_local_file_base64", { path: note }), ["ok", "aGVsbG8="]);
    assert.equal((await invoke("write_downloaded_file", { path: note, dataBase64: "aGVsbG8" }))[1].startsWith("Invalid file data: "), true);
    assert.deepEqual(await invoke("rename_local_file_to", { sourcePath: note, fileName: " memo.txt " }), ["ok", join(folder, "Notes", "memo.txt")]);
    const memo = join(folder, "Notes", "memo.txt");
    assert.deepEqual(await invoke("copy_local_file", { sourcePath: memo, destFolder: join(folder, "Notes") }), ["ok", join(folder, "Notes", "memo (1).txt")]);
    assert.deepEqual(await invoke("unique_local_destination", { destFolder: join(folder, "Notes"), fileName: "memo.txt" }), ["ok", join(folder, "Notes", "memo (2).txt")]);
    assert.deepEqual(await invoke("move_local_file", { sourcePath: memo, destFolder: join(folder, "Moved") }), ["ok", join(folder, "Moved", "memo.txt")]);
    assert.equal(readFileSync(join(folder, "Moved", "memo.txt"), "utf8"), "hello");
    assert.deepEqual(await invoke("remove_local_file", { path: join(folder, "Moved", "memo.txt") }), ["ok", null]);
    assert.deepEqual(await invoke("remove_local_file", { path: join(folder, "Moved", "memo.txt") }), ["err", "Source file is no longer on disk"]);
    assert.deepEqual(await invoke("read_local_file_base64", { path: "relative.txt" }), ["err", "Download path must be absolute"]);
  });

  await check("metadata goes into the photo, reads back, and sidecars are written", async () => {
    const photo = join(photos, "b.jpg");
    const caption = "Über Zoë\n-o\n/x";
    assert.deepEqual(await invoke("apply_local_image_metadata", { path: photo, fields: { caption, keywords: "one, two", rating: "3", tagged: "1" } }), ["ok", "exiftool"]);
    const read = judge(photo);
    assert.equal(read["IPTC:Caption-Abstract"], caption);
    assert.deepEqual(read["XMP-dc:Subject"], ["one", "two"]);
    const [, infos] = await invoke("read_local_photo_info", { paths: [photo, "relative.jpg"] });
    assert.equal(infos.length, 1);
    assert.equal(infos[0].caption, caption);
    assert.equal(infos[0].rating, 3);
    assert.equal(infos[0].tagged, true);
    assert.equal(infos[0].keywords, "one, two");
    const [, rename] = await invoke("read_local_rename_metadata", { path: photo });
    assert.equal(rename.keywords, "one, two");
    const xmp = join(photos, "A.xmp");
    assert.deepEqual(await invoke("write_xmp_file", { path: xmp, fields: { city: "Bern", headline: "" } }), ["ok", xmp]);
    assert.equal(judge(xmp)["XMP-photoshop:City"], "Bern");
    assert.deepEqual(await invoke("write_xmp_file", { path: join(photos, "a.txt"), fields: { city: "x" } }), ["err", "Choose a file that ends in .xmp."]);
    const [, withSidecar] = await invoke("read_local_photo_info", { paths: [join(photos, "A.jpg")] });
    assert.equal(withSidecar[0].city, "Bern");
    assert.deepEqual(await invoke("apply_local_image_metadata", { path: photos, fields: { caption: "x" } }), ["err", "Local image was not found"]);
  });
} finally {
  await browser.close();
  await server.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed() ? 1 : 0);
