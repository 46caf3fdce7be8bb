// Browser tests of the caption workspace's Review tab: the built web interface in Debian's
// Chromium against the shell core through the loopback host and the CTest fixture's test service
// (FL_TEST_SERVICE), whose caption service reviews as the website does.
//
//   node caption_review_browser_test.mjs CASE LOOPBACK_HOST CHROMIUM ARTEFACT_DIR
//
// CASE "queue": tiles and their pictures (proxy thumbnail, service preview of a NEF, the fall
// back to "No image"), Ctrl, Shift and a dragged rectangle selecting five, a bulk approve with
// one refusal, the reviewed history's reopen, clear selected and clear all, "Add photos", and
// files dragged onto the window and dropped on the empty queue.
// CASE "dialog": one photo opened, a face rejected and named through a shorthand code, approved
// with the next one shown; an approve the service refuses brings the photo back; reviewed photos
// reopen and are removed from the dialog.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { fixtureTestService } from "../service/client.mjs";
import { CAPTION_EMAIL } from "../service/routes/accounts.mjs";
import { API_HOST, IMAGE_PROXY_HOST } from "../service/lib/hosts.mjs";
import { assertAccessible, mainWindowPage, serviceRequest, signInAsDemo, testCases, until } from "./harness.mjs";

const [which, hostPath, browserPath, artefacts] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-caption-review-"));
const cleanups = [];
const USER = "captioner";

// The page shows proxy thumbnails itself: those requests go to the test service's proxy host.
async function routeImageProxy(context, service) {
  await context.route(new RegExp(`^https://${IMAGE_PROXY_HOST.replace(/\./g, "\\.")}/`), async (route) => {
    const req = route.request();
    const url = new URL(req.url());
    const reply = await serviceRequest(service, { hostname: url.hostname, method: req.method(), path: url.pathname + url.search, headers: req.headers() }).catch(() => null);
    if (!reply) return route.abort();
    await route.fulfill({ status: reply.status, headers: reply.headers, body: reply.body });
  });
}

async function signedInReview(service) {
  // Two device pixels a CSS pixel, so that window drags must be scaled to page coordinates.
  const { host, context, page, open } = await mainWindowPage({
    hostPath, browserPath, folder: join(folder, "app"), service, closers: cleanups,
    contextOptions: { viewport: { width: 1600, height: 1000 }, deviceScaleFactor: 2 } });
  await routeImageProxy(context, service);
  page.on("console", (message) => message.type() === "error" && console.log(`# page: ${message.text()}`));
  await open();
  await signInAsDemo(page, CAPTION_EMAIL);
  const session = await page.evaluate(async () => (await window.__FERRY_LANE__.store.load("settings.json")).get("session"));
  return { host, page, token: session.accessToken };
}

// The shared caption account starts each case without items: what other cases left is reviewed away.
async function emptyQueue(service, token) {
  const { items } = await service.captionState(USER);
  for (const item of items.filter((i) => i.status === "pending")) await service.reviewCaption(USER, { id: item.id, status: "rejected" });
  const cleared = await serviceRequest(service, { hostname: API_HOST, method: "POST", path: "/api/caption/reviewed/clear", headers: { authorization: `Bearer ${token}`, "content-type": "application/json" }, body: "{}" });
  assert.equal(cleared.status, 200);
}

const webConfig = { enabled: true, paused: false, localCaptionActive: false, useFacialRecognition: true, watchFolder: "/Storage/in", minFaceSizePercent: 0.5, minFaceSharpness: 2, maxFacesPerImage: 5 };
const jpegBase64 = (file) => readFileSync(file).toString("base64");

async function seedItems(service, items) {
  const before = new Set((await service.captionState(USER)).items.map((i) => i.id));
  await service.seedCaption(USER, { config: webConfig, items });
  const after = (await service.captionState(USER)).items.filter((i) => !before.has(i.id));
  return Object.fromEntries(after.map((i) => [i.filePath.split("/").pop(), i.id]));
}

async function openReview(page) {
  await page.getByRole("button", { name: "AI Caption", exact: true }).click();
  await page.getByRole("tab", { name: /^Review \(/ }).click();
  await page.getByRole("heading", { name: "Pending review" }).waitFor({ timeout: 15000 });
}

const tile = (page, id) => page.locator(`[data-tile-id="${id}"]`);
const line = (page, text) => page.getByText(text, { exact: true }).waitFor({ timeout: 15000 });

const statusOf = async (service, id) => (await service.captionState(USER)).items.find((i) => i.id === id)?.status ?? "gone";

async function confirmWith(host, expected, answer = "Yes") {
  const asked = await host.nextDialog();
  assert.equal(asked.text, expected);
  host.answerDialog(answer);
}

const cases = {
  async queue() {
    const service = fixtureTestService();
    const { host, page, token } = await signedInReview(service);
    const check = testCases();
    const photos = join(folder, "photos");
    mkdirSync(photos, { recursive: true });
    const jpeg = join(photos, "local-one.jpg");
    execFileSync("vips", ["black", jpeg + "[Q=90]", "640", "480", "--bands", "3"]);
    await emptyQueue(service, token);
    const names = ["p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg", "raw.NEF", "broken.jpg"];
    const ids = await seedItems(service, names.map((name, at) => ({ filePath: `/Storage/in/${name}`, createdAt: new Date(Date.UTC(2026, 0, 1, 0, 0, 60 - at)).toISOString(), recognizedFaces: at === 0 ? [{ name: "Ada Lane" }] : [] })));
    await service.seedCaption(USER, { images: { [ids["raw.NEF"]]: jpegBase64(jpeg) } });
    await service.addRule({ host: IMAGE_PROXY_HOST, path: "/thumbnail", query: { filepath: "/Storage/in/broken.jpg" }, status: 500, body: "no" });
    await openReview(page);
    const order = await until("eight tiles", async () => {
      const found = await page.locator(".review-pending [data-tile-id]").evaluateAll((els) => els.map((el) => el.dataset.tileId));
      return found.length === 8 ? found : null;
    });

    await check.check("tiles show their badges and names, pictures from the proxy, a NEF from the service, a broken one as No image", async () => {
      const first = tile(page, ids["p1.jpg"]);
      await first.getByText("Needs review", { exact: true }).waitFor();
      await first.getByText("Ada Lane", { exact: true }).waitFor();
      await first.getByRole("checkbox", { name: "Select p1.jpg" }).waitFor();
      const proxied = await first.locator("img").getAttribute("src");
      assert.match(proxied, /^https:\/\/img\.ferrylane\.localhost\/thumbnail\?.*filepath=%2FStorage%2Fin%2Fp1\.jpg.*width=480/);
      await until("the proxy picture", () => first.locator("img").evaluate((img) => img.complete && img.naturalWidth > 0));
      const raw = tile(page, ids["raw.NEF"]);
      await until("the NEF's service preview", async () => /^blob:/.test((await raw.locator("img").getAttribute("src").catch(() => "")) ?? ""));
      const previews = await service.journal({ path: `/api/caption/preview/${ids["raw.NEF"]}` });
      assert.equal(previews.entries.length, 1);
      assert.equal((await service.journal({ path: "/thumbnail" })).entries.filter((e) => e.url.includes("raw.NEF")).length, 0, "no proxy request for a RAW photo");
      await tile(page, ids["broken.jpg"]).getByText("No image", { exact: true }).waitFor({ timeout: 15000 });
      await assertAccessible(page, "the Review tab");
      mkdirSync(artefacts, { recursive: true });
      await page.screenshot({ path: join(artefacts, "caption-review-queue.png"), fullPage: true });
    });

    await check.check("a press moved less than 4 px selects nothing and opens nothing", async () => {
      const left = await tile(page, order[0]).boundingBox();
      // Between the first two tiles: the grid itself, where a longer drag would start a rectangle.
      const x = left.x + left.width + 5;
      const y = left.y + left.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 2, y + 2);
      await page.mouse.up();
      await page.waitForTimeout(200);
      assert.equal(await page.getByText(/^\d+ selected$/).count(), 0);
      assert.equal(await page.locator(".review-marquee, .caption-backdrop").count(), 0);
    });

    await check.check("Ctrl, Shift and a dragged rectangle select five; one refused approve is named", async () => {
      await tile(page, order[0]).click({ modifiers: ["Control"], position: { x: 20, y: 60 } });
      await tile(page, order[2]).click({ modifiers: ["Shift"], position: { x: 20, y: 60 } });
      await line(page, "3 selected");
      const from = await tile(page, order[3]).boundingBox();
      const to = await tile(page, order[4]).boundingBox();
      assert.ok(Math.abs(from.y - to.y) < 2, "tiles 4 and 5 share a row");
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(from.x + from.width / 2 + 30, from.y + from.height / 2 + 5, { steps: 3 });
      await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 5 });
      await page.locator(".review-marquee").waitFor();
      await page.mouse.up();
      await line(page, "5 selected");
      const chosen = await page.locator(".review-pending .review-tile.selected").evaluateAll((els) => els.map((el) => el.dataset.tileId));
      assert.deepEqual(chosen, order.slice(0, 5));
      // By path alone, once: the page may have renewed its session's token meanwhile.
      await service.addRule({ method: "POST", path: `/api/caption/pending/${chosen[1]}/approve`, times: 1, status: 500, json: { error: "refused", message: "Approve refused" } });
      await page.getByRole("button", { name: "Approve selected" }).click();
      await confirmWith(host, "Approve 5 selected images in their current state?");
      await line(page, "Could not approve 1 of 5 images");
      for (const id of chosen) assert.equal(await statusOf(service, id), id === chosen[1] ? "pending" : "approved");
      await until("four reviewed tiles", async () => (await page.locator(".review-history [data-tile-id]").count()) === 4);
      await until("four pending tiles", async () => (await page.locator(".review-pending [data-tile-id]").count()) === 4);
    });

    await check.check("reviewed photos reopen, clear one by one and all at once", async () => {
      const reviewed = await page.locator(".review-history [data-tile-id]").evaluateAll((els) => els.map((el) => el.dataset.tileId));
      await tile(page, reviewed[0]).getByRole("checkbox").check();
      await tile(page, reviewed[1]).click({ modifiers: ["Control"], position: { x: 20, y: 60 } });
      await page.locator(".review-history").getByText("2 selected", { exact: true }).waitFor();
      await page.getByRole("button", { name: "Reopen selected for review" }).click();
      await until("two reopened", async () => (await statusOf(service, reviewed[0])) === "pending" && (await statusOf(service, reviewed[1])) === "pending");
      await until("two reviewed tiles", async () => (await page.locator(".review-history [data-tile-id]").count()) === 2);
      await tile(page, reviewed[2]).getByRole("checkbox").check();
      await page.getByRole("button", { name: "Clear selected" }).click();
      await confirmWith(host, "Remove 1 selected image from reviewed history?");
      await until("one cleared", async () => (await statusOf(service, reviewed[2])) === "gone");
      await page.getByRole("button", { name: "Clear all", exact: true }).click();
      await confirmWith(host, "Clear all reviewed caption history?");
      await line(page, "No reviewed captions yet.");
      assert.equal(await statusOf(service, reviewed[3]), "gone");
    });

    await check.check("with the queue empty, Add photos sends a photo of this Mac for scanning", async () => {
      await page.locator(".review-pending").getByRole("button", { name: "Select all", exact: true }).click();
      await page.getByRole("button", { name: "Reject selected" }).click();
      await confirmWith(host, "Reject 6 selected images?");
      await page.getByText("Drag and drop images here", { exact: true }).waitFor({ timeout: 15000 });
      await line(page, "or click to choose photos to scan");
      await page.getByRole("button", { name: "Add photos" }).click();
      const picker = await host.nextPicker();
      assert.equal(picker.title, "Choose photos to scan");
      host.answerPicker(jpeg);
      await line(page, "Sent 1 local photo for caption.");
      const sent = await until("the local scan", async () => (await service.captionState(USER)).items.find((i) => i.status === "pending" && i.local));
      assert.equal(sent.filePath, "/Storage/in/.ferrylane-local-scan-local-one.jpg");
    });

    await check.check("files dragged onto the window highlight the empty queue only over it, and a drop there sends them", async () => {
      await page.locator(".review-pending").getByRole("button", { name: "Select all", exact: true }).click();
      await page.getByRole("button", { name: "Reject selected" }).click();
      await confirmWith(host, "Reject 1 selected image?");
      await page.getByText("Drag and drop images here", { exact: true }).waitFor({ timeout: 15000 });
      const second = join(photos, "local-two.jpg");
      execFileSync("vips", ["black", second + "[Q=90]", "320", "240", "--bands", "3"]);
      const card = await page.locator(".review-pending").boundingBox();
      const inside = [Math.round((card.x + 40) * 2), Math.round((card.y + card.height - 20) * 2)];
      host.windowFileDrag("enter", 10, 10, [second]);
      host.windowFileDrag("over", ...inside, [second]);
      await page.locator(".review-pending.drop-highlight").waitFor({ timeout: 10000 });
      await page.locator(".review-drop-target.highlight").waitFor();
      host.windowFileDrag("over", 10, 10, [second]);
      await page.locator(".review-pending.drop-highlight").waitFor({ state: "detached", timeout: 10000 });
      host.windowFileDrag("over", ...inside, [second]);
      await page.locator(".review-pending.drop-highlight").waitFor({ timeout: 10000 });
      host.windowFileDrag("drop", ...inside, [second]);
      const sent = await until("the dropped scan", async () => (await service.captionState(USER)).items.find((i) => i.status === "pending" && i.filePath.endsWith("local-scan-local-two.jpg")));
      assert.ok(sent);
      assert.equal(await page.locator(".review-pending.drop-highlight").count(), 0);
    });
    if (check.failed()) throw new Error(`${check.failed()} review checks failed`);
  },

  async dialog() {
    const service = fixtureTestService();
    const { page, token } = await signedInReview(service);
    const check = testCases();
    await emptyQueue(service, token);
    const face = (name) => ({ name, confidence: 91, boundingBox: { Left: 0.3, Top: 0.2, Width: 0.2, Height: 0.3 } });
    await service.seedCaption(USER, {
      groups: [{ id: "grp_arrows", name: "Arrows", replacementCode: "a", defaultNamePrefix: "", defaultNameSuffix: "" }],
      people: [{ personId: "per_ava", personName: "Ava Stone", groupIds: ["grp_arrows"], recognitionNumber: "7", namePrefix: "", nameSuffix: "", references: [] }],
    });
    const ids = await seedItems(service, ["d1.jpg", "d2.jpg", "d3.jpg"].map((name, at) => ({ filePath: `/Storage/in/${name}`, createdAt: new Date(Date.UTC(2026, 0, 2, 0, 0, 10 - at)).toISOString(), recognizedFaces: [face("Ben Wrong")] })));
    const dialog = page.locator(".review-header h2");
    await openReview(page);
    const order = await until("three tiles", async () => {
      const found = await page.locator(".review-pending [data-tile-id]").evaluateAll((els) => els.map((el) => el.dataset.tileId));
      return found.length === 3 ? found : null;
    });
    const nameOf = Object.fromEntries(Object.entries(ids).map(([name, id]) => [id, name]));

    await check.check("a face rejected and named with /a7 is sent as identified, and the next photo shows", async () => {
      await tile(page, order[0]).click({ position: { x: 30, y: 60 } });
      await until("the dialog", async () => (await dialog.textContent().catch(() => "")) === nameOf[order[0]]);
      await page.getByRole("button", { name: "Reject ID" }).click();
      const entry = page.getByRole("textbox", { name: "Correct name" });
      await entry.click();
      await entry.pressSequentially("/a7");
      await entry.press("Space");
      await until("the expanded code", async () => (await entry.inputValue()).includes("Ava Stone"));
      await page.getByRole("button", { name: "Approve", exact: true }).click();
      await until("the next photo", async () => (await dialog.textContent().catch(() => "")) === nameOf[order[1]]);
      const approvals = await until("the approve request", async () => (await service.journal({ path: `/api/caption/pending/${order[0]}/approve` })).entries.filter((e) => e.method === "POST").at(0));
      assert.deepEqual(approvals.json.identifiedFaces, [{ faceIndex: 0, personName: "Ava Stone" }]);
      await until("approved", async () => (await statusOf(service, order[0])) === "approved");
      mkdirSync(artefacts, { recursive: true });
      await page.screenshot({ path: join(artefacts, "caption-review-dialog.png") });
    });

    await check.check("an approve the service refuses brings the photo back with its message", async () => {
      await service.addRule({ method: "POST", path: `/api/caption/pending/${order[1]}/approve`, times: 1, status: 500, json: { error: "refused", message: "Approve refused" } });
      await page.getByRole("button", { name: "Approve", exact: true }).click();
      await line(page, "Approve refused");
      await until("the photo back in the queue", async () => (await tile(page, order[1]).count()) === 1);
      assert.equal(await statusOf(service, order[1]), "pending");
    });

    await check.check("a reviewed photo reopens into the pending queue, and another is removed from the history", async () => {
      const done = await seedItems(service, ["h1.jpg", "h2.jpg"].map((name) => ({ filePath: `/Storage/in/${name}`, status: "approved", reviewedAt: new Date().toISOString() })));
      await page.keyboard.press("Escape");
      await until("the reviewed tiles", async () => (await tile(page, done["h1.jpg"]).count()) === 1 && (await tile(page, done["h2.jpg"]).count()) === 1, 30000);
      await tile(page, done["h1.jpg"]).click({ position: { x: 30, y: 60 } });
      await until("the reviewed photo's dialog", async () => (await dialog.textContent().catch(() => "")) === "h1.jpg");
      await page.locator("[role=dialog]").getByRole("button", { name: "Reopen", exact: true }).click();
      await until("reopened", async () => (await statusOf(service, done["h1.jpg"])) === "pending");
      await until("the photo in the pending queue", async () => (await page.locator(`.review-pending [data-tile-id="${done["h1.jpg"]}"]`).count()) === 1);
      await page.keyboard.press("Escape");
      await tile(page, done["h2.jpg"]).click({ position: { x: 30, y: 60 } });
      await until("the other photo's dialog", async () => (await dialog.textContent().catch(() => "")) === "h2.jpg");
      await page.locator("[role=dialog]").getByRole("button", { name: "Remove", exact: true }).click();
      await until("removed", async () => (await statusOf(service, done["h2.jpg"])) === "gone");
      await until("the dialog closed and the tile gone", async () => (await page.locator("[role=dialog]").count()) === 0 && (await tile(page, done["h2.jpg"]).count()) === 0);
    });
    if (check.failed()) throw new Error(`${check.failed()} dialog checks failed`);
  },
};

try {
  if (!cases[which]) throw new Error(`unknown case ${which}`);
  await cases[which]();
} finally {
  for (const close of cleanups.reverse()) await close().catch(() => undefined);
  rmSync(folder, { recursive: true, force: true });
}
