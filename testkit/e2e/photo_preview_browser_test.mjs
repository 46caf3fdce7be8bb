// Browser test: photo previews, HEIF rendering and the viewer's Trash asked from a page of the
// built interface in Debian's Chromium, through the loopback host's real dispatcher. Each preview
// must decode in Chromium, come upright and within its size bucket, and a second ask must be
// answered from the disk cache.
//
//   node photo_preview_browser_test.mjs LOOPBACK_HOST CHROMIUM
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { launchChromium, startLoopbackHost, testCases } from "./harness.mjs";

const [host, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-previews-"));
const temp = join(folder, "tmp");
const photos = join(folder, "Photos");
mkdirSync(temp);
mkdirSync(photos);

// A 640×480 picture: red rises left to right, green top to bottom.
const vips = (...args) => execFileSync("vips", args);
vips("xyz", join(folder, "xy.v"), "640", "480");
vips("linear", join(folder, "xy.v"), join(folder, "lin.v"), "0.4 0.5", "0 0");
vips("cast", join(folder, "lin.v"), join(folder, "c.v"), "uchar");
vips("bandjoin_const", join(folder, "c.v"), join(photos, "upright.png"), "0");
vips("copy", join(photos, "upright.png"), join(photos, "upright.jpg[Q=95]"));
// Stored turned a quarter left, with the tag that asks viewers to turn it back.
vips("rot", join(photos, "upright.jpg"), join(photos, "turned.jpg[Q=95]"), "d270");
execFileSync("exiftool", ["-q", "-overwrite_original", "-Orientation#=6", join(photos, "turned.jpg")]);
execFileSync("heif-enc", ["-q", "90", join(photos, "upright.png"), "-o", join(photos, "upright.heic")]);
copyFileSync(join(photos, "upright.jpg"), join(photos, "camera.nef"));

const server = startLoopbackHost(host, folder, { TMPDIR: temp, XDG_DATA_HOME: join(folder, "data") });
const port = await server.port;
const browser = await launchChromium(browserPath);
const { check, failed } = testCases();

try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await page.waitForFunction(() => Boolean(document.getElementById("root")?.dataset.screen));
  const invoke = (command, args = {}) =>
    page.evaluate(([c, a]) => window.__FERRY_LANE__.invoke(c, a).then((v) => ["ok", v ?? null], (e) => ["err", String(e)]), [command, args]);
  // Decodes the JPEG in the page and reads its size and two corner pixels.
  const look = (base64) =>
    page.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/jpeg;base64,${data}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const pixel = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
      return { width: image.naturalWidth, height: image.naturalHeight, topLeft: pixel(2, 2), bottomRight: pixel(image.naturalWidth - 3, image.naturalHeight - 3) };
    }, base64);
  const cacheEntries = () => readdirSync(join(temp, `ferrylane-${process.getuid()}`, "ferrylane-preview"));

  await check("JPEG, PNG, HEIC and raw previews decode upright within their bucket", async () => {
    for (const name of ["turned.jpg", "upright.png", "upright.heic", "camera.nef"]) {
      const [ok, preview] = await invoke("tether_image_preview", { path: join(photos, name), maxEdge: 300 });
      assert.equal(ok, "ok", `${name}: ${preview}`);
      const seen = await look(preview);
      assert.deepEqual([seen.width, seen.height], [320, 240], name);
      assert.ok(seen.topLeft[0] < 40 && seen.topLeft[1] < 40, `${name} top left ${seen.topLeft}`);
      assert.ok(seen.bottomRight[0] > 200 && seen.bottomRight[1] > 200, `${name} bottom right ${seen.bottomRight}`);
    }
  });

  await check("the second ask is answered from the cache", async () => {
    const path = join(photos, "upright.jpg");
    assert.deepEqual(await invoke("tether_image_preview", { path, maxEdge: 1000, cachedOnly: true }), ["ok", ""]);
    const before = cacheEntries().length;
    const [, first] = await invoke("tether_image_preview", { path, maxEdge: 1000 });
    assert.equal(cacheEntries().length, before + 1);
    assert.deepEqual(await invoke("tether_image_preview", { path, maxEdge: 1280, cachedOnly: true }), ["ok", first]);
    const seen = await look(first);
    assert.deepEqual([seen.width, seen.height], [640, 480]);
    assert.deepEqual(await invoke("tether_image_preview", { path: "Photos/a.jpg", maxEdge: 1 }), ["err", "Download path must be absolute"]);
  });

  await check("HEIF rendering, XMP embedding and the Trash", async () => {
    const [ok, rendered] = await invoke("render_heif_jpeg", { path: join(photos, "upright.heic") });
    assert.equal(ok, "ok", rendered);
    assert.deepEqual(((s) => [s.width, s.height])(await look(rendered)), [640, 480]);
    const xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Pier</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    assert.deepEqual(await invoke("embed_heif_xmp", { path: join(photos, "upright.heic"), xmp }), ["ok", "exiftool"]);
    assert.equal(execFileSync("exiftool", ["-s3", "-XMP-dc:Title", join(photos, "upright.heic")], { encoding: "utf8" }), "Pier\n");
    assert.deepEqual(await invoke("tether_viewer_action", { action: "trash", paths: [join(photos, "camera.nef")], editor: null }), ["ok", null]);
    assert.ok(existsSync(join(folder, "data", "Trash", "files", "camera.nef")));
    assert.deepEqual(await invoke("tether_viewer_action", { action: "airdrop", paths: [join(photos, "upright.png")], editor: null }), ["err", "Could not open AirDrop: AirDrop is not available on this Mac"]);
    const leftovers = readdirSync(join(temp, `ferrylane-${process.getuid()}`)).filter((n) => n.startsWith("ferrylane-heif-") || n.startsWith("ferrylane-work-"));
    assert.deepEqual(leftovers, []);
  });
} finally {
  await browser.close();
  await server.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed() ? 1 : 0);
