// Browser test of what a newcomer meets after signing in: the built interface in Debian's
// Chromium over the loopback transport, against the test service of the run. The header at
// the default width, "Use a different account" on the upgrade screen, and the usage meters
// once the service has gone (it resets every connection of the test's session, as a killed
// service would; the service itself stays up for the other tests). Screenshots land in OUT_DIR.
//
//   node first_run_browser_test.mjs LOOPBACK_HOST CHROMIUM OUT_DIR
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assertAccessible, launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost, submitLoginCode, testCases } from "./harness.mjs";
import { fixtureTestService } from "../service/client.mjs";
import { LOGIN_CODE, UPGRADE_EMAIL } from "../service/routes/accounts.mjs";

const [host, browserPath, outDir] = process.argv.slice(2);
mkdirSync(outDir, { recursive: true });
const folder = mkdtempSync(join(tmpdir(), "fl-first-run-"));
const service = fixtureTestService();
const browser = await launchChromium(browserPath);
const { check, failed } = testCases();

let runs = 0;
async function openMain(width, { clock = false } = {}) {
  const store = join(folder, `app-${++runs}`);
  const app = startLoopbackHost(host, store, serviceRoute(service));
  const port = await app.port;
  const context = await browser.newContext({ viewport: { width, height: 720 } });
  await routeSignInToService(context, service);
  const page = await context.newPage();
  page.on("console", (m) => m.type() === "error" && console.log(`# page: ${m.text()}`));
  if (clock) await page.clock.install();
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await page.waitForSelector("[data-screen=sign-in]");
  // The storage session's access token, as the page saved it.
  const accessToken = () => /"accessToken":"([^"]+)"/.exec(readFileSync(join(store, "settings.json"), "utf8"))?.[1];
  return { page, accessToken, close: async () => (await context.close(), await app.stop()) };
}

const navLefts = (page) => page.evaluate(() => [...document.querySelectorAll(".nav-item")].map((b) => Math.round(b.getBoundingClientRect().left)));
// Rows of the header's pieces (logo, each workspace button, each meter, account), top to bottom.
const headerRows = (page) =>
  page.evaluate(() => {
    const boxes = [...document.querySelectorAll(".app-header .brand, .app-header .nav-item, .header-usage > *, .app-header .meta")].map((p) => p.getBoundingClientRect());
    let rows = 0;
    let bottom = -1;
    for (const box of boxes.sort((a, b) => a.top - b.top)) if (box.top >= bottom) (rows += 1), (bottom = box.bottom);
    return rows;
  });

let cases = 0;
try {
  cases += 1;
  await check("the header keeps one row at the default width, and as few rows as needed below it", async () => {
    const { page, close } = await openMain(1020);
    try {
      await signInAsDemo(page);
      await page.waitForSelector("[data-meter=storage]");
      await page.waitForSelector("[data-meter=scans]");
      assert.equal(await headerRows(page), 1, "one row at 1020 px");
      const before = await navLefts(page);
      await page.click(".nav-item:has-text('AI Caption')");
      assert.deepEqual(await navLefts(page), before, "no button moves when another turns bold");
      await page.screenshot({ path: join(outDir, "first-run-header-1020.png") });
      await page.setViewportSize({ width: 760, height: 720 });
      await page.waitForFunction(() => document.querySelector(".app-header").classList.contains("stacked"));
      assert.equal(await headerRows(page), 2, "two rows at 760 px");
      await assertAccessible(page, "the stacked header");
      await page.screenshot({ path: join(outDir, "first-run-header-760.png") });
    } finally {
      await close();
    }
  });

  cases += 1;
  await check("in dark appearance the logo is drawn light, as it stands out in light appearance", async () => {
    const { page, close } = await openMain(1020);
    try {
      await signInAsDemo(page);
      // The logo's square, sampled at its left edge's middle, against the header behind it.
      const contrast = () =>
        page.evaluate(async () => {
          const img = document.querySelector(".brand img");
          await img.decode();
          const canvas = Object.assign(document.createElement("canvas"), { width: img.naturalWidth, height: img.naturalHeight });
          const draw = canvas.getContext("2d");
          draw.filter = getComputedStyle(img).filter === "none" ? "none" : getComputedStyle(img).filter;
          draw.drawImage(img, 0, 0);
          const [r, g, b] = draw.getImageData(Math.round(img.naturalWidth * 0.15), Math.round(img.naturalHeight / 2), 1, 1).data;
          const background = getComputedStyle(document.getElementById("root")).backgroundColor.match(/\d+/g).map(Number);
          const light = (c) => (c[0] + c[1] + c[2]) / 3;
          return Math.abs(light([r, g, b]) - light(background));
        });
      const inLight = await contrast();
      await page.click(".nav-item:has-text('Settings')");
      await page.click("[data-settings-section=appearance]");
      await page.click("[aria-label=Appearance] button:has-text('Dark')");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      const inDark = await contrast();
      assert.ok(inLight > 150 && inDark > 150, `logo against the background: light ${inLight}, dark ${inDark}`);
      await assertAccessible(page, "the main window in dark appearance");
      await page.screenshot({ path: join(outDir, "first-run-dark-logo.png") });
    } finally {
      await close();
    }
  });

  cases += 1;
  await check("'Use a different account' returns to an empty e-mail step", async () => {
    const { page, close } = await openMain(480);
    try {
      await submitLoginCode(page, UPGRADE_EMAIL, LOGIN_CODE);
      await page.waitForSelector("[data-screen=upgrade]", { timeout: 15000 });
      await page.click("text=Use a different account");
      await page.waitForSelector("[data-screen=sign-in] input[type=email]");
      assert.equal(await page.inputValue("input[type=email]"), "");
      assert.equal(await page.locator("input[placeholder='6-digit code']").count(), 0);
      await assertAccessible(page, "the e-mail step after 'Use a different account'");
      await page.screenshot({ path: join(outDir, "first-run-different-account.png") });
    } finally {
      await close();
    }
  });

  cases += 1;
  await check("with the service gone, the meters turn to their failure texts within one refresh", async () => {
    const { page, accessToken, close } = await openMain(1020, { clock: true });
    const credential = () => accessToken();
    try {
      await signInAsDemo(page);
      await page.waitForSelector("[data-meter=scans]");
      assert.ok(credential(), "the session is saved");
      await service.addRule({ credential: credential(), role: "service", faults: { reset: true } });
      await page.clock.fastForward(61_000);
      await page.waitForSelector("[data-meter-failed=scans]");
      await page.waitForSelector("[data-meter-failed=quota]");
      assert.equal(await page.locator("[data-meter]").count(), 0, "no stale numbers are left");
      await assertAccessible(page, "the header with the meters' failure texts");
      await page.screenshot({ path: join(outDir, "first-run-service-gone.png") });
    } finally {
      if (credential()) await service.removeRules(credential());
      await close();
    }
  });
} finally {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
}
console.log(`${cases - failed()} passed, ${failed()} failed`);
process.exit(failed() ? 1 : 0);
