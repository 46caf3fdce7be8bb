// Browser test of signing in: the built interface in Debian's Chromium, served by the
// loopback transport over the real shell core, with the test service playing the sign-in
// service (its e-mail code API) and the service API. Screenshots land in OUT_DIR.
//
//   node sign_in_browser_test.mjs LOOPBACK_HOST CHROMIUM OUT_DIR
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { assertAccessible, launchChromium, routeSignInToService, serviceRoute, startLoopbackHost, submitLoginCode, testCases } from "./harness.mjs";
import { fixtureTestService } from "../service/client.mjs";
import { DEMO_EMAIL, LOGIN_CODE, UPGRADE_EMAIL } from "../service/routes/accounts.mjs";


const [host, browserPath, outDir] = process.argv.slice(2);
mkdirSync(outDir, { recursive: true });
const folder = mkdtempSync(join(tmpdir(), "fl-signin-"));
const service = fixtureTestService();

const browser = await launchChromium(browserPath);
const { check, failed, passed } = testCases();

// Each case runs the app afresh: a signed-in session is saved and would sign the next one in.
let runs = 0;
async function openMain() {
  const app = startLoopbackHost(host, join(folder, `app-${++runs}`), serviceRoute(service));
  const port = await app.port;
  const context = await browser.newContext({ viewport: { width: 480, height: 720 } });
  await routeSignInToService(context, service);
  const page = await context.newPage();
  page.on("console", (m) => m.type() === "error" && console.log(`# page: ${m.text()}`));
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await page.waitForSelector("[data-screen=sign-in]");
  const close = async () => {
    await context.close();
    await app.stop();
  };
  return { close, page };
}

// The page's service calls go through the shell's fetch, which reaches the test service under
// the service's host names: the answer is the service's own, its release record or its word
// that none is published yet.
async function assertServiceReachable(page) {
  const reach = await page.evaluate(() =>
    window.__FERRY_LANE__.http
      .fetch("https://app.ferrylane.localhost/api/desktop/release")
      .then(async (r) => `${r.status} ${await r.text()}`, (e) => String(e)),
  );
  assert.match(reach, /^(200 \{"version":|404 \{"error":"No release has been published"\}$)/, "the shell's fetch reaches the test service");
}

try {
  await check("the sign-in screen shows, and a wrong code is refused", async () => {
    const { close, page } = await openMain();
    assert.equal(await page.textContent("h1"), "Log in");
    await page.screenshot({ path: join(outDir, "sign-in-screen.png") });
    await submitLoginCode(page, DEMO_EMAIL, "000000");
    await page.waitForFunction(() => document.querySelector("[role=alert]")?.textContent === "Invalid or expired code");
    await assertAccessible(page, "the code step with its error");
    await close();
  });

  await check("the demo account signs in and sees the main window", async () => {
    const { close, page } = await openMain();
    try {
      await assertServiceReachable(page);
      await submitLoginCode(page, ` ${DEMO_EMAIL.toUpperCase()} `, LOGIN_CODE.split("").join(" "));
      await page.waitForSelector("[data-screen=app]", { timeout: 15000 });
      assert.equal(await page.textContent(".signed-in"), DEMO_EMAIL);
      await page.waitForSelector("[data-meter=storage]");
      // The header keeps its parts on one row while they fit, and stacks them when they do not.
      for (const [width, stacks] of [[1400, false], [760, true]]) {
        await page.setViewportSize({ width, height: 640 });
        await page.waitForFunction((want) => document.querySelector(".app-header").classList.contains("stacked") === want, stacks);
        const rows = await page.evaluate(() => new Set([...document.querySelectorAll(".nav-item")].map((b) => Math.round(b.getBoundingClientRect().top))).size);
        if (!stacks) assert.equal(rows, 1, `the workspaces share one row at ${width} px`);
      }
      await page.setViewportSize({ width: 1400, height: 640 });
      await page.screenshot({ path: join(outDir, "main-window.png") });
    } finally {
      await close();
    }
  });

  await check("an account without the desktop plan gets the upgrade screen", async () => {
    const { close, page } = await openMain();
    try {
      await assertServiceReachable(page);
      await submitLoginCode(page, UPGRADE_EMAIL, LOGIN_CODE);
      await page.waitForSelector("[data-screen=upgrade]", { timeout: 15000 });
      assert.equal(await page.textContent("h1"), "Upgrade to continue");
      await assertAccessible(page, "the upgrade screen");
    } finally {
      await close();
    }
  });
} finally {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
}
console.log(`${passed()} passed, ${failed()} failed`);
process.exit(failed() ? 1 : 0);
