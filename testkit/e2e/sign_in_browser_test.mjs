// Browser test of signing in: the built interface in Debian's Chromium, served by the
// loopback transport over the real shell core, with the test service playing the sign-in
// service (its e-mail code API) and the service API. Screenshots land in OUT_DIR.
//
//   node sign_in_browser_test.mjs LOOPBACK_HOST CHROMIUM OUT_DIR
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { launchChromium, serviceRoute, startLoopbackHost } from "./harness.mjs";
import { fixtureTestService } from "../service/client.mjs";
import { DEMO_EMAIL, LOGIN_CODE, UPGRADE_EMAIL } from "../service/routes/accounts.mjs";


const [host, browserPath, outDir] = process.argv.slice(2);
mkdirSync(outDir, { recursive: true });
const folder = mkdtempSync(join(tmpdir(), "fl-signin-"));
const service = fixtureTestService();
const ca = readFileSync(service.ca);

// The page reaches the sign-in service by its own name; the test hands those requests to the
// test service, trusting only its certificate authority.
function forward(route) {
  const req = route.request();
  const url = new URL(req.url());
  return new Promise((resolve) => {
    const outgoing = request(
      { host: "127.0.0.1", port: service.https, servername: url.hostname, path: url.pathname + url.search, method: req.method(), ca, headers: { ...req.headers(), host: url.hostname } },
      (res) => {
        const parts = [];
        res.on("data", (c) => parts.push(c));
        res.on("end", () => resolve(route.fulfill({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) })));
      },
    );
    outgoing.on("error", (error) => resolve(route.abort().then(() => console.log(`# forward failed: ${error.message}`))));
    outgoing.end(req.postDataBuffer() ?? undefined);
  });
}

const browser = await launchChromium(browserPath);
let failed = 0;
async function check(name, fn) {
  try {
    await fn();
    console.log(`ok - ${name}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${name}\n${error.stack ?? error}`);
  }
}

// Each case runs the app afresh: a signed-in session is saved and would sign the next one in.
let runs = 0;
async function openMain() {
  const app = startLoopbackHost(host, join(folder, `app-${++runs}`), serviceRoute(service));
  const port = await app.port;
  const context = await browser.newContext({ viewport: { width: 480, height: 720 } });
  // Nothing leaves the machine: the web font and any other outside address are refused.
  await context.route((url) => !["127.0.0.1", "signin.localhost"].includes(url.hostname), (route) => route.abort());
  await context.route(/^https:\/\/signin\.localhost\//, forward);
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

async function codeStep(page, email, code) {
  await page.fill("input[type=email]", email);
  await page.click("text=Send login code");
  await page.waitForSelector("text=We sent a login code to your email. Enter it below.");
  await page.fill("input[placeholder='6-digit code']", code);
  await page.click("button:has-text('Continue')");
}

// The page's service calls go through the shell's fetch, which reaches the test service under
// the service's host names.
async function assertServiceReachable(page) {
  const reach = await page.evaluate(() =>
    window.__FERRY_LANE__.http.fetch("https://app.ferrylane.localhost/api/desktop/release").then((r) => (r.status >= 200 ? "" : `status ${r.status}`), (e) => String(e)),
  );
  assert.equal(reach, "", "the shell's fetch reaches the test service");
}

try {
  await check("the sign-in screen shows, and a wrong code is refused", async () => {
    const { close, page } = await openMain();
    assert.equal(await page.textContent("h1"), "Log in");
    await page.screenshot({ path: join(outDir, "sign-in-screen.png") });
    await codeStep(page, DEMO_EMAIL, "000000");
    await page.waitForSelector("[role=alert]");
    assert.equal(await page.textContent("[role=alert]"), "Invalid or expired code");
    await close();
  });

  await check("the demo account signs in and sees the main window", async () => {
    const { close, page } = await openMain();
    try {
      await assertServiceReachable(page);
      await codeStep(page, ` ${DEMO_EMAIL.toUpperCase()} `, LOGIN_CODE.split("").join(" "));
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
      await codeStep(page, UPGRADE_EMAIL, LOGIN_CODE);
      await page.waitForSelector("[data-screen=upgrade]", { timeout: 15000 });
      assert.equal(await page.textContent("h1"), "Upgrade to continue");
    } finally {
      await close();
    }
  });
} finally {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
}
console.log(`${3 - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
