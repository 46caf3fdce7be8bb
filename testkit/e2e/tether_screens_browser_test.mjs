// The stage and preview windows' pages in Debian's Chromium, over the loopback host's real
// dispatcher: a plain main page sends the events the viewer sends, the pages ask the real
// preview and metadata commands, and ExifTool reads back what the preview's keys wrote.
//
//   node tether_screens_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assertAccessible, launchChromium, startLoopbackHost, testCases } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-tether-screens-"));
const shots = join(folder, "Shots");
mkdirSync(shots);
const temp = join(folder, "tmp");
mkdirSync(temp);

// A 24 MP shot, and two-colour shots: the left 30% red, the rest blue.
const vips = (...args) => execFileSync("vips", args);
vips("black", join(folder, "big.v"), "6000", "4000", "--bands", "3");
vips("linear", join(folder, "big.v"), join(shots, "DSC_0001.JPG[Q=85]"), "1 1 1", "90 120 60", "--uchar");
vips("black", join(folder, "red.v"), "180", "400", "--bands", "3");
vips("linear", join(folder, "red.v"), join(folder, "red.png"), "1 1 1", "220 20 20", "--uchar");
vips("black", join(folder, "blue.v"), "420", "400", "--bands", "3");
vips("linear", join(folder, "blue.v"), join(folder, "blue.png"), "1 1 1", "20 40 230", "--uchar");
vips("join", join(folder, "red.png"), join(folder, "blue.png"), join(shots, "DSC_0002.JPG[Q=95]"), "horizontal");
vips("copy", join(shots, "DSC_0002.JPG"), join(shots, "DSC_0003.JPG"));
const at = (name) => join(shots, name);
const shot = (name, n) => ({ id: at(name), name, path: at(name), at: 1700000000000 + n });
const threeShots = [shot("DSC_0001.JPG", 1), shot("DSC_0002.JPG", 2), shot("DSC_0003.JPG", 3)];
const tags = (path, ...names) => JSON.parse(execFileSync("exiftool", ["-j", "-n", ...names, path], { encoding: "utf8" }))[0];

const cases = testCases();
const closers = [];
const host = startLoopbackHost(hostPath, join(folder, "app"), { TMPDIR: temp, XDG_DATA_HOME: join(folder, "data") });
closers.push(() => host.stop());
const port = await host.port;
const browser = await launchChromium(browserPath);
closers.push(() => browser.close());
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });

// A window's page as the back end opens it: its global set before the page's scripts run.
async function windowPage(label, global) {
  const page = await context.newPage();
  if (global) await page.addInitScript((name) => void (window[name] = true), global);
  page.on("pageerror", (error) => console.log(`# ${label}: ${error.message}`));
  await page.goto(`http://127.0.0.1:${port}/index.html?label=${label}`);
  await page.waitForFunction(() => Boolean(document.getElementById("root")?.dataset.screen));
  return page;
}

// The commands a page asked of the back end: {cmd, args}.
function commandLog(page) {
  const asked = [];
  page.on("request", (request) => {
    if (!request.url().includes("/__loopback/ipc")) return;
    try {
      const message = JSON.parse(request.postData() ?? "");
      if (message.cmd) asked.push({ cmd: message.cmd, args: message.args });
    } catch {}
  });
  return asked;
}

const main = await windowPage("main", null);
// Events every window hears, collected on the main page.
await main.evaluate(() => {
  window.heard = [];
  for (const name of ["tether-stage-ready", "tether-preview-ready", "tether-preview-close-request", "tether-marks-changed"])
    void window.__FERRY_LANE__.event.listen(name, () => window.heard.push(name));
});
const heard = (name) => main.waitForFunction((n) => window.heard.includes(n), name, { timeout: 20000 });
const send = (name, payload) => main.evaluate(([n, p]) => window.__FERRY_LANE__.event.emit(n, p), [name, payload]);

await cases.check("the stage shows a given image without the back end, a local path's 2400 preview, or the name", async () => {
  const stage = await windowPage("tether-stage", "__tetherStage");
  const asked = commandLog(stage);
  await heard("tether-stage-ready");
  assert.equal(await stage.locator(".tether-stage").textContent(), "Waiting for a photo");
  await assertAccessible(stage, "the empty stage");
  const src = await main.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 40;
    canvas.height = 30;
    return canvas.toDataURL("image/jpeg");
  });
  const before = asked.length;
  await send("tether-stage-image", { name: "given.jpg", path: at("DSC_0001.JPG"), src });
  await stage.locator(".tether-stage img[alt='given.jpg']").waitFor();
  assert.equal(await stage.locator(".tether-stage img").getAttribute("src"), src);
  assert.deepEqual(asked.slice(before).filter((c) => c.cmd === "tether_image_preview"), []);

  await send("tether-stage-image", { name: "DSC_0001.JPG", path: at("DSC_0001.JPG") });
  await stage.waitForFunction(() => document.querySelector(".tether-stage img")?.getAttribute("src")?.startsWith("data:image/jpeg;base64,") && document.querySelector(".tether-stage img").naturalWidth > 0, null, { timeout: 30000 });
  const size = await stage.locator(".tether-stage img").evaluate((img) => [img.naturalWidth, img.naturalHeight]);
  assert.deepEqual(asked.filter((c) => c.cmd === "tether_image_preview").map((c) => c.args), [{ path: at("DSC_0001.JPG"), maxEdge: 2400 }]);
  assert.ok(size[0] >= 2400 && Math.abs(size[0] / size[1] - 1.5) < 0.01, `preview ${size}`);
  await assertAccessible(stage, "the stage with a photo");

  await send("tether-stage-image", { name: "only-a-name.jpg" });
  await stage.getByText("only-a-name.jpg").waitFor();
  assert.equal(await stage.locator(".tether-stage img").count(), 0);
  await stage.close();
});

const preview = await windowPage("tether-preview", "__tetherPreview");
const markPressed = (label) => preview.locator(`.tether-preview-tools [aria-label='${label}']`).getAttribute("aria-pressed");

await cases.check("the filmstrip and the current shot follow tether-preview-show", async () => {
  await heard("tether-preview-ready");
  assert.match(await preview.locator(".tether-preview-stage").textContent(), /Waiting for a photo/);
  await send("tether-preview-show", { shots: threeShots, index: 1, selected: [], thumbs: {} });
  await preview.locator(".tether-filmstrip [role=option]").nth(2).waitFor();
  assert.equal(await preview.locator(".tether-filmstrip .is-current").getAttribute("aria-label"), "DSC_0002.JPG");
  await preview.waitForFunction(() => document.querySelector(".tether-preview-stage img")?.naturalWidth > 0, null, { timeout: 30000 });
  assert.equal(await preview.locator(".tether-preview-name").textContent(), "DSC_0002.JPG");
  // The histogram of a red-and-blue photo: drawn, with red at the left and blue at the right end.
  await preview.locator("[role=img][aria-label='RGB histogram']").waitFor({ timeout: 20000 });
  // Red's peak at 220 holds 30% of the pixels against the tallest bins' 70%: on the square-root
  // scale its top is at 72 − √(3/7) × 71 ≈ 25.5 pixels.
  const redTop = await preview.locator(".tether-preview-histogram canvas").evaluate((canvas) => {
    const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    let top = canvas.height;
    for (let x = 217; x <= 225; x++)
      for (let y = 0; y < canvas.height; y++) if (data[(y * canvas.width + x) * 4] > 100 && y < top) top = y;
    return top;
  });
  assert.ok(Math.abs(redTop - 25.5) <= 4, `red's peak at ${redTop}`);
  await assertAccessible(preview, "the preview window with a shot");

  // Without an index the current shot stays, even when the list grows in front of it.
  await send("tether-preview-show", { shots: [shot("DSC_0003.JPG", 3), ...threeShots.slice(0, 2)], thumbs: {} });
  await preview.waitForFunction(() => document.querySelectorAll(".tether-filmstrip [role=option]").length === 3 && document.querySelector(".tether-filmstrip .is-current")?.getAttribute("aria-label") === "DSC_0002.JPG");
  await send("tether-preview-show", { shots: threeShots, index: 99, thumbs: {} });
  await preview.waitForFunction(() => document.querySelector(".tether-filmstrip .is-current")?.getAttribute("aria-label") === "DSC_0003.JPG");
  await preview.keyboard.press("ArrowLeft");
  await preview.waitForFunction(() => document.querySelector(".tether-filmstrip .is-current")?.getAttribute("aria-label") === "DSC_0002.JPG");
});

await cases.check("keyboard marks reach the file and a failed write shows the previous mark", async () => {
  await preview.locator(".tether-preview-window").click({ position: { x: 200, y: 200 } });
  await preview.keyboard.press("3");
  await preview.keyboard.press("Control+4");
  await heard("tether-marks-changed");
  const path = at("DSC_0002.JPG");
  let written = {};
  for (let i = 0; i < 100 && !(written.Rating === 4 && written.Label === "Superior"); i++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    written = tags(path, "-XMP-xmp:Rating", "-XMP-xmp:Label");
  }
  assert.deepEqual([written.Rating, written.Label], [4, "Superior"], JSON.stringify(written));
  assert.equal(await markPressed("4 stars"), "true");

  // The photo goes away under the window: the write fails and the four stars show again.
  renameSync(path, `${path}.gone`);
  try {
    await preview.keyboard.press("Control+2");
    await preview.waitForFunction(() => document.querySelector(".tether-preview-tools [aria-label='4 stars']")?.getAttribute("aria-pressed") === "true" && document.querySelector(".tether-preview-tools [aria-label='3 stars']")?.getAttribute("aria-pressed") === "true", null, { timeout: 20000 });
    assert.equal(await markPressed("4 stars"), "true");
  } finally {
    renameSync(`${path}.gone`, path);
  }
});

await cases.check("a letter typed into a metadata field stays text", async () => {
  const field = preview.locator(".tether-preview-iptc input, .tether-preview-iptc textarea").first();
  await field.waitFor({ timeout: 20000 });
  await field.click();
  await field.fill("");
  await field.type("u5");
  assert.equal(await field.inputValue(), "u5");
  assert.equal(await preview.locator(".tether-preview-window").getAttribute("class"), "tether-preview-window is-orange");
});

await cases.check("Space with the photo menu open closes only the menu", async () => {
  await preview.locator(".tether-filmstrip [role=option]").nth(0).click({ button: "right" });
  await preview.getByRole("menu", { name: "Photo actions" }).waitFor();
  assert.equal(await preview.locator(".tether-filmstrip .is-current").getAttribute("aria-label"), "DSC_0001.JPG");
  await assertAccessible(preview, "the preview with its photo menu");
  await preview.keyboard.press(" ");
  await preview.getByRole("menu").waitFor({ state: "detached" });
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await main.evaluate(() => window.heard.includes("tether-preview-close-request")), false);
  assert.equal(await preview.locator(".tether-filmstrip [role=option]").count(), 3, "no action ran");
});

await cases.check("zoom steps from fit, 100% and Fit are stored, and Escape asks the main window to close", async () => {
  await preview.locator(".tether-preview-stage").click({ position: { x: 100, y: 100 } });
  await preview.getByRole("button", { name: "100%" }).click();
  assert.equal(await preview.locator(".tether-preview-zoom-readout").textContent(), "100%");
  await preview.getByRole("button", { name: "Zoom in" }).click();
  assert.equal(await preview.locator(".tether-preview-zoom-readout").textContent(), "150%");
  assert.equal(await preview.evaluate(() => localStorage.getItem("ferrylane-preview-zoom")), "1.5");
  assert.match(await preview.locator(".tether-preview-stage").getAttribute("class"), /is-zoomed/);
  await preview.getByRole("button", { name: "Fit" }).click();
  assert.equal(await preview.evaluate(() => localStorage.getItem("ferrylane-preview-zoom")), "fit");
  await preview.locator(".tether-preview-stage").click({ position: { x: 100, y: 100 } });
  await preview.keyboard.press("Escape");
  await heard("tether-preview-close-request");
});

for (const close of closers.reverse()) await close().catch(() => {});
rmSync(folder, { recursive: true, force: true });
process.exit(cases.failed() > 0 ? 1 : 0);
