// Browser tests of the caption foundation: the built web interface in Debian's Chromium against
// the shell core through the loopback host and the CTest fixture's test service (FL_TEST_SERVICE).
//
//   node caption_browser_test.mjs CASE LOOPBACK_HOST CHROMIUM ARTEFACT_DIR
//
// CASE "client": the caption client and the image preparation run in the page (a small probe
// bundle built from the sources for this run); vipsheader judges the prepared images.
// CASE "typing": Settings → Code replacement imports, reloads and clears the typing lists
// through the file picker, and another window hears of each change and reads the new lists.
// CASE "workspace": the AI Caption workspace and its Setup tab as an account of its own uses them:
// watch folders, scan settings, rescans, the mode switch, Local AI Caption and the denied plan.
// CASE "storage": Settings → Storage measures, limits and clears the real cache folder, and a
// sub-folder that is a link never loses the files it points to.
// CASE "images": service images through the caption image cache: once each, six at a time, lazy
// ones only near the viewport, and from the disk cache after a reload.
import { execFileSync } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, symlinkSync, truncateSync, utimesSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import assert from "node:assert/strict";
import { fixtureTestService } from "../service/client.mjs";
import { CAPTION_EMAIL } from "../service/routes/accounts.mjs";
import { assertAccessible, launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost, testCases } from "./harness.mjs";

const [which, hostPath, browserPath, artefacts] = process.argv.slice(2);
const webDir = fileURLToPath(new URL("../../desktop/web/", import.meta.url));
const folder = mkdtempSync(join(tmpdir(), "fl-caption-browser-"));
const cleanups = [];
const pages = [];
let browser = null;

// The probe is an inline script, which the page's policy refuses; only the client case uses it.
async function launch(service, { probe = false } = {}) {
  const host = startLoopbackHost(hostPath, join(folder, "app"), serviceRoute(service));
  cleanups.push(() => host.stop());
  const port = await host.port;
  browser ??= await launchChromium(browserPath);
  const context = await browser.newContext({ bypassCSP: probe });
  cleanups.push(() => context.close());
  await routeSignInToService(context, service);
  return { host, port, context };
}

async function openPage(context, port, label = "main", globals = {}) {
  const page = await context.newPage();
  await page.addInitScript((values) => Object.assign(window, values), globals);
  await page.goto(`http://127.0.0.1:${port}/index.html?label=${label}`);
  await page.waitForFunction(() => document.querySelector("[data-screen]") !== null);
  page.on("console", (message) => message.type() === "error" && console.log(`# page: ${message.text()}`));
  pages.push(page);
  return page;
}

// The probe module, bundled by the interface's own bundler for this run.
async function probeBundle() {
  const require = createRequire(join(webDir, "package.json"));
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const entry = join(webDir, "src/caption/testing/pageProbe.ts");
  // The interface's own configuration maps the build settings module of FL_BUILD_DIR.
  const outDir = join(folder, "probe");
  const out = await build({ root: webDir, logLevel: "warn", build: { write: false, minify: false, outDir, emptyOutDir: false, lib: { entry, formats: ["iife"], name: "captionProbeBundle" } } });
  return (Array.isArray(out) ? out[0] : out).output[0].code;
}

const vips = (...args) => execFileSync("vips", args, { stdio: ["ignore", "ignore", "inherit"] });
const header = (file, field) => execFileSync("vipsheader", ["-f", field, file], { encoding: "utf8" }).trim();

// A noisy 6000 × 4000 photo, so that its JPEG size follows the quality; the first quality whose
// file lands in [low, high) bytes.
function photoOfSize(dir, name, low, high) {
  const raw = join(dir, "noise.v");
  if (!readFileSafe(raw)) {
    vips("gaussnoise", join(dir, "n.v"), "6000", "4000", "--mean", "128", "--sigma", "30");
    vips("gaussblur", join(dir, "n.v"), join(dir, "b.v"), "1.2");
    vips("cast", join(dir, "b.v"), join(dir, "c.v"), "uchar");
    vips("bandjoin", `${join(dir, "c.v")} ${join(dir, "c.v")} ${join(dir, "c.v")}`, raw);
  }
  for (let q = 50; q <= 99; q += 2) {
    const file = join(dir, `${name}.jpg`);
    vips("copy", raw, `${file}[Q=${q}]`);
    const size = readFileSync(file).length;
    if (size >= low && size < high) return file;
  }
  throw new Error(`no quality gives ${name} a size in [${low}, ${high})`);
}

function readFileSafe(path) {
  try {
    return readFileSync(path);
  } catch {
    return null;
  }
}

const MB = 1024 * 1024;

// The signed-in page's session, as the app stored it.
const sessionOf = (page) => page.evaluate(async () => (await (await window.__FERRY_LANE__.store.load("settings.json")).get("session")));

const cases = {
  async client() {
    const service = fixtureTestService();
    const { context, port } = await launch(service, { probe: true });
    const page = await openPage(context, port);
    await page.addScriptTag({ content: await probeBundle() });
    await page.evaluate(() => window.captionProbe.configure("https://app.ferrylane.localhost", "https://worker.ferrylane.localhost"));

    // A DELETE with its body leaves through the back end's send command and reaches the service.
    const account = await service.addCaptionAccount();
    const id = await page.evaluate(([s]) => window.captionProbe.groupRoundTrip(s, true), [account]);
    const deletes = (await service.journal({ credential: account.accessToken, path: `/api/caption/groups/${id}` })).entries.filter((e) => e.method === "DELETE");
    assert.equal(deletes.length, 1, "one DELETE reached the service");
    assert.deepEqual(deletes[0].json, { deletePeople: true });
    assert.equal(deletes[0].host, "app.ferrylane.localhost");
    console.log("ok - a DELETE body reaches the service");

    const dir = join(folder, "photos");
    mkdirSync(dir);
    const small = photoOfSize(dir, "small", 2.8 * MB, 3.9 * MB);
    const large = photoOfSize(dir, "large", 4.6 * MB, 5.8 * MB);
    vips("thumbnail", small, join(dir, "mid.jpg[Q=80]"), "1600", "--height", "1200", "--size", "force");
    const turned = join(dir, "turned.jpg");
    vips("copy", join(dir, "mid.jpg"), turned);
    execFileSync("exiftool", ["-q", "-overwrite_original", "-Orientation#=6", turned]);
    vips("copy", join(dir, "mid.jpg"), join(dir, "mid.png"));
    execFileSync("convert", [join(dir, "mid.jpg"), "-resize", "50%", join(dir, "mid.gif")]);

    const prepare = async (file, name, type, forceEncode = false) => {
      const result = await page.evaluate(([b, n, t, f]) => window.captionProbe.prepare(b, n, t, f), [readFileSync(file).toString("base64"), name, type, forceEncode]);
      if (result.same) return { ...result, width: null, height: null };
      const out = join(dir, `out-${name}`);
      writeFileSync(out, Buffer.from(result.base64, "base64"));
      return { ...result, width: Number(header(out, "width")), height: Number(header(out, "height")), loader: header(out, "vips-loader") };
    };
    const table = [
      ["a 3 MB JPEG of 6000 × 4000 goes unchanged", small, "IMG_3mb.jpg", "image/jpeg", false, { same: true }],
      ["a 5 MB JPEG of 6000 × 4000 becomes 2048 × 1365", large, "IMG_5mb.jpg", "image/jpeg", false, { same: false, width: 2048, height: 1365, name: "IMG_5mb.jpg", type: "image/jpeg" }],
      ["a small JPEG forced keeps its size", join(dir, "mid.jpg"), "mid.jpg", "image/jpeg", true, { same: false, width: 1600, height: 1200 }],
      ["orientation 6 is applied", turned, "turned.jpg", "image/jpeg", true, { same: false, width: 1200, height: 1600 }],
      ["a PNG becomes a JPEG named like it", join(dir, "mid.png"), "shot.png", "image/png", false, { same: false, width: 1600, height: 1200, name: "shot.jpg", type: "image/jpeg", loader: "jpegload" }],
      ["a GIF passes unchanged", join(dir, "mid.gif"), "mid.gif", "image/gif", false, { same: true }],
    ];
    for (const [what, file, name, type, force, expected] of table) {
      const result = await prepare(file, name, type, force);
      for (const [key, value] of Object.entries(expected)) assert.equal(result[key], value, `${what}: ${key}`);
      if (!result.same) assert.equal(result.lastModified, 1_700_000_000_000, `${what}: keeps the modification time`);
      console.log(`ok - ${what}`);
    }
    const crop = await page.evaluate(([b]) => window.captionProbe.crop(b, "mid.jpg", "image/jpeg", { Left: 0, Top: 0, Width: 0.5, Height: 0.5 }), [readFileSync(join(dir, "mid.jpg")).toString("base64")]);
    assert.match(crop, /^data:image\/jpeg;base64,/);
    const cropFile = join(dir, "crop.jpg");
    writeFileSync(cropFile, Buffer.from(crop.slice(crop.indexOf(",") + 1), "base64"));
    assert.deepEqual([header(cropFile, "width"), header(cropFile, "height")], ["640", "480"]);
    const tiny = await page.evaluate(([b]) => window.captionProbe.crop(b, "mid.jpg", "image/jpeg", { Left: 0.5, Top: 0.5, Width: 0.004, Height: 0.004 }), [readFileSync(join(dir, "mid.jpg")).toString("base64")]);
    assert.equal(tiny, "error: Face region too small");
    console.log("ok - face crops keep to 640 px and refuse tiny faces");
  },

  async typing() {
    const service = fixtureTestService();
    const { host, context, port } = await launch(service);
    const dir = join(folder, "lists");
    mkdirSync(dir);
    const names = join(dir, "team names.txt");
    writeFileSync(names, "\uFEFFAda Moreno\rBen Okafor\r# coach\rada moreno\r");
    const codes = join(dir, "codes.tsv");
    writeFileSync(codes, "Code\tText\na7\tAda Moreno, captain\nb9\tBen Okafor\n7x\tnot a code\n");
    const huge = join(dir, "huge.txt");
    writeFileSync(huge, Buffer.alloc(2 * MB + 1, 0x41));

    const main = await openPage(context, port);
    await signInAsDemo(main);
    const openCard = async (page) => {
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      await page.locator("[data-settings-section=typing]").click();
      return page.locator("[data-typing-card]");
    };
    const card = await openCard(main);
    // Another window (the status-bar panel) counts the change events and reads the stored lists.
    const other = await openPage(context, port, "status-bar", { __statusBar: true });
    await other.evaluate(() => {
      window.typingChanges = 0;
      return window.__FERRY_LANE__.event.listen("typing-lists-changed", () => (window.typingChanges += 1));
    });
    // Resolves once that window heard the changes and reads these names and code texts.
    const otherSees = (changes, phrases, replacements) =>
      other.waitForFunction(
        async ([n, want]) => {
          if (window.typingChanges < n) return false;
          const lists = (await (await window.__FERRY_LANE__.store.load("settings.json")).get("typingLists")) ?? {};
          const seen = [(lists.phrases ?? []).join("|"), (lists.codes ?? []).map((c) => c.replacement).join("|")];
          return seen[0] === want[0] && seen[1] === want[1];
        },
        [changes, [phrases.join("|"), replacements.join("|")]],
        { timeout: 10000 },
      );
    // The card's answer line, whichever it is, so that a failure names what the user saw.
    const answer = async (expected) => {
      const line = card.locator("[data-typing-notice], [data-typing-error]");
      await line.first().waitFor({ timeout: 10000 });
      await main.waitForFunction((text) => document.querySelector("[data-typing-notice], [data-typing-error]")?.textContent === text, expected, { timeout: 5000 }).catch(() => undefined);
      assert.equal(await line.first().textContent(), expected);
    };
    const pick = async (button, path, title) => {
      await card.locator(button).click();
      const picker = await host.nextPicker();
      assert.equal(picker.title, title);
      host.answerPicker(path);
    };
    await pick("[data-typing-import=names]", names, "Choose an autocomplete list");
    await answer("Imported 2 names from team names.txt. Skipped 1 blank or repeated lines.");
    await pick("[data-typing-import=codes]", codes, "Choose a code list");
    await answer("Imported 2 codes from codes.tsv. Skipped 1 blank, repeated, or unusable codes.");
    await otherSees(2, ["Ada Moreno", "Ben Okafor"], ["Ada Moreno, captain", "Ben Okafor"]);
    await assertAccessible(main, "the code replacement card with both lists");
    console.log("ok - names and codes import, and another window follows");

    await pick("[data-typing-import=names]", huge, "Choose an autocomplete list");
    await answer("Choose a file under 2 MB.");
    await card.getByText("2 names from team names.txt").waitFor();

    await main.reload();
    await main.waitForSelector("[data-screen=app]", { timeout: 15000 });
    const reloaded = await openCard(main);
    await reloaded.getByText("2 codes from codes.tsv").waitFor({ timeout: 10000 });
    console.log("ok - the lists survive a reload");

    await reloaded.locator("[data-typing-clear=codes]").click();
    const dialog = await host.nextDialog();
    assert.deepEqual([dialog.text, dialog.kind, dialog.buttons], ["Remove the code list from this Mac?", "warning", ["Yes", "No"]]);
    host.answerDialog("Yes");
    await reloaded.getByText("Code list removed.").waitFor({ timeout: 10000 });
    await otherSees(3, ["Ada Moreno", "Ben Okafor"], []);
    mkdirSync(artefacts, { recursive: true });
    await main.screenshot({ path: join(artefacts, "settings-typing-lists.png") });
    console.log("ok - clearing asks first");
  },

  async workspace() {
    const service = fixtureTestService();
    const { host, context, port } = await launch(service);
    const main = await openPage(context, port);
    const alerts = [];
    main.on("dialog", (dialog) => (alerts.push(dialog.message()), dialog.accept()));
    await signInAsDemo(main, CAPTION_EMAIL);
    const { accessToken } = await sessionOf(main);
    const state = () => service.captionState("captioner");
    await service.seedCaption("captioner", {
      config: { enabled: true, paused: false, localCaptionActive: false, useFacialRecognition: true, useCustomLibrary: true, useCelebrityLibrary: false, autoConfirmThreshold: 0, watchFolder: "/Storage/in", reviewedDestinationFolder: "", minFaceSizePercent: 0.5, minFaceSharpness: 2, maxFacesPerImage: 5 },
      items: [{ filePath: "/Storage/in/a.jpg" }, { filePath: "/Storage/in/b.jpg" }, { filePath: "/Storage/in/c.jpg" }],
    });
    const configPosts = async () => (await service.journal({ credential: accessToken, path: "/api/caption/config" })).entries.filter((e) => e.method === "POST");
    const cases = testCases();
    const deniedFor = [accessToken];
    const line = (text) => main.getByText(text, { exact: true }).waitFor({ timeout: 15000 });
    const saveButton = main.getByRole("button", { name: "Save scan settings" });
    try {
      await cases.check("the workspace shows its status line and tabs", async () => {
        await main.getByRole("button", { name: "AI Caption", exact: true }).click();
        await line("caption@ferrylane.localhost · Cloud /Storage/in · Pro · 3 pending · 0 reviewed");
        for (const name of ["Setup", "Face library", "Review (3)"]) await main.getByRole("tab", { name, exact: true }).waitFor();
        await main.getByRole("switch", { name: "AI-Caption on" }).waitFor();
        await assertAccessible(main, "the AI Caption setup tab");
        mkdirSync(artefacts, { recursive: true });
        await main.screenshot({ path: join(artefacts, "caption-setup.png"), fullPage: true });
      });

      await cases.check("a watch folder in the Finder drive saves three keys at once", async () => {
        const before = (await configPosts()).length;
        await main.getByRole("button", { name: "Choose folder" }).first().click();
        const picker = await host.nextPicker();
        assert.equal(picker.title, "Choose watch folder");
        host.answerPicker(join(folder, "app", "Library/CloudStorage/FerryLane/picked"));
        await line("/Storage/picked");
        const deadline = Date.now() + 10000;
        while ((await configPosts()).length === before && Date.now() < deadline) await main.waitForTimeout(100);
        await main.waitForTimeout(500);
        const posts = await configPosts();
        assert.equal(posts.length, before + 1);
        assert.deepEqual(posts.at(-1).json, { config: { watchFolder: "/Storage/picked", reviewedDestinationFolder: null, desktopLocalWatch: false } });
        assert.equal(await saveButton.isDisabled(), true);
      });

      await cases.check("the celebrity library asks first and takes auto-confirm to 95 %", async () => {
        const celebrity = main.getByRole("switch", { name: "Celebrity library", exact: true });
        await celebrity.click();
        const asked = await host.nextDialog();
        assert.equal(asked.title, "Two libraries use extra scans");
        host.answerDialog("No");
        await main.waitForTimeout(300);
        assert.equal(await celebrity.getAttribute("aria-checked"), "false");
        assert.equal((await main.locator("#auto-confirm").textContent()).trim(), "Always auto-confirm");
        await celebrity.click();
        await host.nextDialog();
        host.answerDialog("Yes");
        await main.waitForFunction(() => document.querySelector('[role=switch][aria-label="Celebrity library"]')?.getAttribute("aria-checked") === "true");
        await line("Threshold (95%)");
        await line("Always auto-confirm is not available while the celebrity library is on. Use manual review, or a threshold of 95% or higher.");
        await main.getByRole("button", { name: "Auto-confirm" }).click();
        const offered = await main.getByRole("option").allTextContents();
        assert.deepEqual(offered, ["Confidence threshold", "Auto-Confirm All, Only Name People Over Threshold", "Manual review only"]);
        await main.keyboard.press("Escape");
      });

      await cases.check("Add IPTC Field adds a field and the star saves the favourites", async () => {
        await main.getByRole("button", { name: /^Add IPTC field/ }).click();
        const offered = main.getByRole("group", { name: "Favourites" }).getByRole("option");
        assert.equal((await offered.first().textContent()).trim(), "★ Headline / Assignment");
        await main.getByRole("group", { name: "All fields" }).getByRole("option", { name: "Scene", exact: true }).click();
        await main.getByRole("button", { name: "Add selected field to favourites" }).click();
        await line("Added to favourites");
        const puts = (await service.journal({ credential: accessToken, path: "/api/sync/template-field-favourites" })).entries.filter((e) => e.method === "PUT");
        assert.ok(puts.at(-1).json.favourites.includes("scene"));
        await main.getByRole("button", { name: "Add", exact: true }).click();
        await main.locator(".template-row").getByText("Scene", { exact: true }).waitFor();
        await main.getByRole("heading", { name: "XMP templates" }).waitFor();
        await assertAccessible(main, "the metadata editor with a field added");
      });

      await cases.check("a filter change saves with Save scan settings", async () => {
        await main.getByRole("slider", { name: "Minimum face size (0.5% of image)" }).press("ArrowRight");
        await saveButton.click();
        await line("Scan settings saved.");
        const sent = (await configPosts()).at(-1).json.config;
        assert.equal(sent.minFaceSizePercent, 1);
        assert.equal(sent.useCelebrityLibrary, true);
        assert.equal(sent.autoConfirmThreshold, 95);
        assert.equal(await saveButton.isDisabled(), true);
      });

      await cases.check("a rescan with changed settings saves them and reports the failures", async () => {
        await service.addRule({ credential: accessToken, path: "/api/caption/pending/rescan-settings", status: 200, json: { success: true, rescanned: 3, failed: 1 } });
        await main.getByRole("slider", { name: "Maximum faces per image (5)" }).press("ArrowLeft");
        await line("Scan settings changed. 3 pending images can be rescanned with the new settings.");
        await main.getByRole("button", { name: "Rescan pending" }).click();
        await line("Rescanned 3 pending images (1 failed)");
        assert.equal((await configPosts()).at(-1).json.config.maxFacesPerImage, 4);
      });

      await cases.check("switching off with items pending asks, and No changes nothing", async () => {
        await main.getByRole("switch", { name: "AI-Caption on" }).click();
        const asked = await host.nextDialog();
        assert.equal(asked.text, "Turning off AI Caption stops captioning files that arrive in Storage and clears those pending items so they can sync. Continue?");
        host.answerDialog("No");
        await main.waitForTimeout(500);
        assert.equal((await state()).config.enabled, true);
        assert.equal((await state()).items.length, 3);
        assert.equal(await main.locator(".caption-workspace .caption-error").count(), 0);
        await main.getByRole("switch", { name: "AI-Caption on" }).waitFor();
      });

      await cases.check("a switch to local made elsewhere is announced once", async () => {
        await service.switchCaptionMode("captioner", { localCaptionActive: true });
        await main.waitForFunction(() => document.body.textContent.includes("Local AI-Caption Active"), null, { timeout: 20000 });
        await main.waitForTimeout(9000);
        assert.deepEqual(alerts, ["Local AI-Caption mode is now active, which means Web AI-Caption mode has been disabled."]);
      });

      await cases.check("Start watch turns local mode on at the service", async () => {
        await service.switchCaptionMode("captioner", { enabled: true, localCaptionActive: false });
        await main.waitForFunction(() => !document.body.textContent.includes("Local AI-Caption Active"), null, { timeout: 20000 });
        const localFolder = join(folder, "local-in");
        mkdirSync(localFolder, { recursive: true });
        await main.getByRole("button", { name: "Choose folder" }).first().click();
        await host.nextPicker();
        host.answerPicker(localFolder);
        const warned = await host.nextDialog();
        assert.deepEqual([warned.title, warned.text], ["Local folder", "You've chosen a folder on this Mac. Only files added to that folder will be scanned."]);
        host.answerDialog();
        await main.getByRole("button", { name: "Start watch" }).click();
        const asked = await host.nextDialog();
        assert.equal(asked.text, "Turning on Local AI Caption stops captioning files that arrive in Storage and clears those pending items so they can sync. Continue?");
        host.answerDialog("Yes");
        await main.waitForFunction(() => document.body.textContent.includes("Local AI-Caption Active"), null, { timeout: 15000 });
        const config = (await state()).config;
        assert.deepEqual([config.enabled, config.localCaptionActive], [false, true]);
        await main.waitForFunction(() => document.body.textContent.includes("Stop watch"));
        assert.equal(alerts.at(-1), "Local AI-Caption mode is now active, which means Web AI-Caption mode has been disabled.");
        assert.equal(alerts.filter((a) => a.startsWith("Local")).length, 2);
      });

      await cases.check("a plan without AI Caption shows the denied text", async () => {
        // Only this page's credentials see the plan without access (other tests sign in as demo
        // too); the local watch's refresh brings it in. The watch's storage calls may renew the
        // page's session token meanwhile, so every token its config reads carry is denied too.
        const denied = { method: "GET", path: "/api/caption/config", status: 200, json: { config: (await state()).config, planAccess: { hasAccess: false, upgradeUrl: "" }, scanSettings: null } };
        await service.addRule({ credential: accessToken, ...denied });
        const shown = main.getByText("Your plan doesn’t include AI Caption access right now.", { exact: true });
        for (const deadline = Date.now() + 20000; !(await shown.isVisible()); await main.waitForTimeout(250)) {
          assert.ok(Date.now() < deadline, "the denied text shows");
          const reads = (await service.journal({ path: "/api/caption/config" })).entries.filter((e) => e.method === "GET" && e.credential && e.time > Date.now() - 30000);
          for (const credential of new Set(reads.map((e) => e.credential)))
            if (!deniedFor.includes(credential) && (await sessionOf(main)).accessToken === credential) {
              deniedFor.push(credential);
              await service.addRule({ credential, ...denied });
            }
        }
        await main.getByRole("button", { name: "Upgrade / manage plan" }).waitFor();
        await assertAccessible(main, "the denied AI Caption workspace");
      });
      await cases.check("a Finder folder made both sources asks which page to open", async () => {
        for (const credential of deniedFor) await service.removeRules(credential);
        await main.evaluate(() => window.__FERRY_LANE__.event.emit("finder-assign-source", { path: "/Storage/both", role: "both" }));
        const card = main.getByRole("dialog", { name: "Choose a page" });
        await card.getByText("/Storage/both is the sync source. /Storage/both is the AI Caption cloud watch folder. Which page do you want to open?").waitFor({ timeout: 15000 });
        const config = (await state()).config;
        assert.deepEqual([config.watchFolder, config.desktopLocalWatch, config.localCaptionActive], ["/Storage/both", false, false]);
        await assertAccessible(main, "the page choice card");
        await card.getByRole("button", { name: "AI Caption" }).click();
        await line("Cloud watch folder is /Storage/both.");
      });

    } finally {
      await service.removeRules(accessToken);
    }
    if (cases.failed()) throw new Error(`${cases.failed()} workspace checks failed`);
  },

  async storage() {
    const service = fixtureTestService();
    const { host, context, port } = await launch(service);
    const cache = join(folder, "app", "Library/Application Support/Ferry Lane Desktop/caption-cache");
    const outside = join(folder, "outside");
    mkdirSync(join(cache, "thumbs"), { recursive: true });
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(outside, "keep.jpg"), Buffer.alloc(4096, 1));
    symlinkSync(outside, join(cache, "previews"));
    // 30 thumbnails of 10 MB each (sparse), the oldest first.
    for (let i = 0; i < 30; i++) {
      const file = join(cache, "thumbs", `face-${String(i).padStart(2, "0")}.jpg`);
      closeSync(openSync(file, "w"));
      truncateSync(file, 10 * MB);
      utimesSync(file, 1_700_000_000 + i, 1_700_000_000 + i);
    }
    const main = await openPage(context, port);
    await signInAsDemo(main);
    await main.getByRole("button", { name: "Settings", exact: true }).click();
    await main.locator("[data-settings-section=storage]").click();
    const workspace = main.locator(".settings-workspace");
    await workspace.getByText("300.0 MB · 30 files").waitFor({ timeout: 15000 });
    await workspace.locator("select").selectOption("250");
    await workspace.getByText("Cache limit saved. Older images were removed if needed.").waitFor({ timeout: 15000 });
    await workspace.getByText("250.0 MB · 25 files").waitFor();
    assert.deepEqual(readdirSync(join(cache, "thumbs")).sort().slice(0, 2), ["face-05.jpg", "face-06.jpg"]);
    assert.ok(existsSync(join(outside, "keep.jpg")));
    await assertAccessible(main, "the storage section with a limited cache");
    console.log("ok - a limit prunes the oldest thumbnails and leaves the linked folder alone");

    await workspace.getByRole("button", { name: "Clear cache" }).click();
    const asked = await host.nextDialog();
    assert.equal(asked.text, "Clear cached thumbnails and previews? They will download again the next time you view them.");
    host.answerDialog("Yes");
    await workspace.getByText("Cache cleared.").waitFor({ timeout: 15000 });
    await workspace.getByText("0 B · 0 files").waitFor();
    assert.deepEqual(readdirSync(join(cache, "thumbs")), []);
    assert.equal(existsSync(join(cache, "previews")), false);
    assert.ok(existsSync(join(outside, "keep.jpg")));
    console.log("ok - clearing empties the cache, removes the link and keeps what it pointed to");
  },

  async images() {
    const service = fixtureTestService();
    const { context, port } = await launch(service, { probe: true });
    let main = await openPage(context, port);
    await signInAsDemo(main);
    const session = await sessionOf(main);
    const dir = join(folder, "faces");
    mkdirSync(dir);
    vips("black", join(dir, "face.jpg"), "8", "8");
    const jpeg = readFileSync(join(dir, "face.jpg")).toString("base64");
    const ids = Array.from({ length: 12 }, (_, i) => `probe-face-${i}`);
    await service.seedCaption("demo", { images: Object.fromEntries([...ids, "probe-lazy"].map((id) => [id, jpeg])) });
    await service.addRule({ credential: session.accessToken, pathPrefix: "/api/caption/thumbnail/probe-", faults: { delayHeadMs: 400 } });
    const fetched = async () => (await service.journal({ credential: session.accessToken, path: "/api/caption/thumbnail/probe-" })).entries;
    const show = async (page, gap) => {
      await page.addScriptTag({ content: await probeBundle() });
      await page.evaluate(([s, list, g]) => window.captionProbe.showImages(s, list, "probe-lazy", g), [session, ids, gap]);
      await page.waitForFunction((n) => [...document.querySelectorAll("#probe-images img")].filter((img) => img.complete && img.naturalWidth > 0).length >= n, ids.length, { timeout: 20000 });
    };
    try {
      await show(main, 1200);
      await main.waitForTimeout(1000);
      let entries = await fetched();
      assert.deepEqual(entries.map((e) => e.path).sort(), ids.map((id) => `/api/caption/thumbnail/${id}`).sort(), "each grid image once, the lazy one not yet");
      const times = entries.map((e) => e.time).sort((a, b) => a - b);
      for (let i = 0; i + 6 < times.length; i++) assert.ok(times[i + 6] - times[i] >= 300, "a seventh request waits for a slot");
      console.log("ok - twelve images come six at a time, the far lazy one not at all");

      await main.evaluate(() => window.scrollTo(0, document.getElementById("probe-lazy").getBoundingClientRect().top + window.scrollY - window.innerHeight - 200));
      await main.waitForFunction(() => document.querySelector("#probe-lazy img") !== null, null, { timeout: 10000 });
      assert.equal((await fetched()).filter((e) => e.path.endsWith("/probe-lazy")).length, 1);
      console.log("ok - the lazy image loads within 240 px of the viewport");

      main = await openPage(context, port);
      await main.waitForSelector("[data-screen=app]", { timeout: 15000 });
      await show(main, 0);
      await main.waitForTimeout(500);
      entries = await fetched();
      assert.equal(entries.length, ids.length + 1, "a new page reads the disk cache");
      assert.ok(existsSync(join(folder, "app", "Library/Application Support/Ferry Lane Desktop/caption-cache/thumbs/probe-probe-face-0.jpg")));
      console.log("ok - a new page shows them from the disk cache");
    } finally {
      await service.removeRules(session.accessToken);
    }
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
  mkdirSync(artefacts, { recursive: true });
  for (const [i, page] of pages.entries()) await page.screenshot({ path: join(artefacts, `caption-${which}-failure-${i}.png`) }).catch(() => undefined);
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup().catch(() => undefined);
  await browser?.close();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(status);
