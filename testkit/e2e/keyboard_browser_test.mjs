// Browser test of the interface by keyboard alone, in Debian's Chromium over the loopback
// transport against the test service of the run: the sign-in steps, the upgrade screen, the
// settings workspace, the free-allowance dialog and the status-bar panel. Tab reaches every
// control in order and each shows a focus ring one can see; Enter submits, Escape closes; and
// when a screen changes, the focus goes where the user can carry on.
//
//   node keyboard_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { DEMO_EMAIL, LOGIN_CODE, UPGRADE_EMAIL } from "../service/routes/accounts.mjs";
import { assertFocusVisible } from "./focus_ring.mjs";
import { launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost, testCases } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-keyboard-"));
const service = fixtureTestService();
const browser = await launchChromium(browserPath);
const decoder = await (await browser.newContext()).newPage();
const { check, failed } = testCases();

let runs = 0;
// A fresh app and its main window on the sign-in screen; with `clock`, the page's timers are
// the test's to move.
async function openMain({ width = 480, height = 720, clock = false } = {}) {
  const store = join(folder, `app-${++runs}`);
  const host = startLoopbackHost(hostPath, store, serviceRoute(service));
  const port = await host.port;
  const context = await browser.newContext({ viewport: { width, height } });
  await routeSignInToService(context, service);
  const page = await context.newPage();
  page.on("console", (m) => m.type() === "error" && console.log(`# page: ${m.text()}`));
  if (clock) await page.clock.install();
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await page.waitForSelector("[data-screen=sign-in]");
  // Only the page in front has the keyboard focus (and matches :focus).
  await page.bringToFront();
  const accessToken = () => /"accessToken":"([^"]+)"/.exec(readFileSync(join(store, "settings.json"), "utf8"))?.[1];
  return { page, context, port, accessToken, close: async () => (await context.close(), await host.stop()) };
}

// What a screen reader would call the focused element, near enough for these screens: its
// labelling elements, its aria-label, its label's text, or its own text.
const focusedName = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "(page)";
    const by = el.getAttribute("aria-labelledby");
    if (by) return by.split(" ").map((id) => document.getElementById(id)?.textContent.trim()).join(" ");
    return (el.getAttribute("aria-label") || el.labels?.[0]?.textContent || el.textContent || "").trim().replace(/\s+/g, " ");
  });

// Presses Tab once per expected stop; each stop is the named control and shows its ring.
async function walk(page, names, where) {
  const reached = [];
  for (const name of names) {
    await page.keyboard.press("Tab");
    const got = await focusedName(page);
    reached.push(got);
    assert.ok(typeof name === "string" ? got === name : name.test(got), `${where}: stop ${reached.length} is "${got}", not ${name}; so far ${JSON.stringify(reached)}`);
    await assertFocusVisible(page, page.locator(":focus"), decoder, `${where}: "${got}"`);
  }
}

const focusIs = (page, selector, what) =>
  page.waitForFunction((s) => document.activeElement?.matches(s), selector, { timeout: 3000 }).catch(async () => {
    throw new Error(`the focus is not on ${what} but on "${await focusedName(page)}"`);
  });

// Shows the page in dark appearance the way the theme does.
const darken = (page) => page.evaluate(() => ((document.documentElement.dataset.theme = "dark"), (document.documentElement.style.colorScheme = "dark")));

let cases = 0;
try {
  cases += 1;
  await check("the sign-in steps: Tab order, rings, Enter, the error tied to its field, the focus after Back and after sign-in", async () => {
    const { page, close } = await openMain();
    try {
      await walk(page, ["Email", "Send login code", "Continue with Google", "Upgrade here"], "the e-mail step");
      await page.locator("input[type=email]").focus();
      await page.keyboard.type(DEMO_EMAIL);
      await page.keyboard.press("Enter");
      await page.locator("[role=status]", { hasText: "We sent a login code to your email. Enter it below." }).waitFor();
      await focusIs(page, "input[placeholder='6-digit code']", "the code field");
      await walk(page, ["Back", "Continue", "Upgrade here"], "the code step");

      await page.locator("input[placeholder='6-digit code']").focus();
      await page.keyboard.type("000000");
      await page.keyboard.press("Enter");
      const field = page.locator("input[placeholder='6-digit code']");
      await page.waitForFunction(() => document.querySelector("[role=alert]")?.textContent === "Invalid or expired code");
      assert.equal(await field.getAttribute("aria-invalid"), "true");
      const described = await field.getAttribute("aria-describedby");
      assert.equal(await page.locator(`#${described}`).textContent(), "Invalid or expired code");
      assert.equal(await page.locator("[role=alert]").count(), 1, "one error region");

      await page.keyboard.press("Tab");
      assert.equal(await focusedName(page), "Back");
      await page.keyboard.press("Enter");
      await focusIs(page, "input[type=email]", "the e-mail field");
      await page.keyboard.press("Enter");
      await focusIs(page, "input[placeholder='6-digit code']", "the code field");
      assert.equal(await page.locator("input[placeholder='6-digit code']").getAttribute("aria-invalid"), "false", "no error is left on the new step");
      await page.keyboard.type(LOGIN_CODE);
      await page.keyboard.press("Enter");
      await page.waitForSelector("[data-screen=app]", { timeout: 15000 });
      await focusIs(page, "h1[data-window-heading]", "the main window's heading");
    } finally {
      await close();
    }
  });

  cases += 1;
  await check("the upgrade screen: the focus on its heading, rings in light and dark, back to the e-mail field", async () => {
    const { page, close } = await openMain();
    try {
      await page.locator("input[type=email]").focus();
      await page.keyboard.type(UPGRADE_EMAIL);
      await page.keyboard.press("Enter");
      await focusIs(page, "input[placeholder='6-digit code']", "the code field");
      await page.keyboard.type(LOGIN_CODE);
      await page.keyboard.press("Enter");
      await page.waitForSelector("[data-screen=upgrade]", { timeout: 15000 });
      await focusIs(page, "[data-screen=upgrade] h1", "the upgrade screen's heading");
      await walk(page, ["View plans", "Use a different account"], "the upgrade screen");
      await darken(page);
      await page.keyboard.press("Shift+Tab");
      await assertFocusVisible(page, page.locator(":focus"), decoder, "the upgrade screen in dark: View plans");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Enter");
      await focusIs(page, "input[type=email]", "the e-mail field");
      await walk(page, ["Send login code"], "the e-mail step in dark");
    } finally {
      await close();
    }
  });

  cases += 1;
  await check("the settings workspace: the header and the workspace by Tab, Enter opens, the open one is marked current", async () => {
    const { page, close } = await openMain({ width: 1020 });
    try {
      await signInAsDemo(page);
      await focusIs(page, "h1[data-window-heading]", "the main window's heading");
      await walk(page, ["Tethering", "Viewer", "Sync", "AI Caption", "Settings", /^AI scans/, "Sign out"], "the header");
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focusedName(page), "Settings");
      await page.keyboard.press("Enter");
      await page.locator(".settings-workspace").waitFor();
      const current = await page.locator(".workspace-nav [aria-current=page]").allTextContents();
      assert.deepEqual(current, ["Settings"]);
      assert.equal(await page.locator(".workspace-nav [aria-pressed]").count(), 0, "workspaces are not toggles");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      const sections = ["Finder", "Appearance", "Thumbnail info", "Code replacement", "Photo editor", "Storage", "Account"];
      await walk(page, [...sections, "Show Ferry Lane in Finder"], "the settings workspace");
      for (let i = 0; i < sections.length - 1; i++) await page.keyboard.press("Shift+Tab");
      assert.equal(await focusedName(page), "Appearance");
      await page.keyboard.press("Enter");
      await walk(page, ["Thumbnail info", "Code replacement", "Photo editor", "Storage", "Account", "Light", "Dark"], "the appearance section");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark", null, { timeout: 5000 });
      await walk(page, ["Match this Mac"], "the appearance section in dark");
    } finally {
      await close();
    }
  });

  cases += 1;
  await check("the free-allowance dialog: focus inside, Tab kept in it, Escape closes, the focus back on the meter", async () => {
    const { page, accessToken, close } = await openMain({ width: 1020, clock: true });
    const credential = () => accessToken();
    try {
      await signInAsDemo(page);
      const usage = { count: 50, includedMonthly: 50, isOverIncluded: true, trialAllowanceReached: true, periodSource: "stripe", planAccess: { planKey: "pro", hasAccess: true, gatingEnabled: true, upgradeUrl: "" } };
      await service.addRule({ credential: credential(), path: "/api/caption/usage", status: 200, json: { usage } });
      // The next refresh of the usage opens the dialog by itself.
      await page.clock.fastForward(61_000);
      const dialog = page.getByRole("dialog", { name: "Free allowance used" });
      await dialog.waitFor({ timeout: 15000 });
      assert.equal(await dialog.getAttribute("aria-modal"), "true");
      await focusIs(page, "[role=dialog]", "the dialog");
      await walk(page, ["Start paid plan now", "Close", "Start paid plan now"], "the dialog");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focusedName(page), "Close", "Shift+Tab goes round too");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await focusIs(page, "button[data-meter=scans]", "the AI scans meter");
      await page.keyboard.press("Enter");
      await dialog.waitFor();
      await focusIs(page, "[role=dialog]", "the dialog opened from the meter");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await focusIs(page, "button[data-meter=scans]", "the AI scans meter");
    } finally {
      if (credential()) await service.removeRules(credential());
      await close();
    }
  });

  cases += 1;
  await check("the status-bar panel: named watch buttons, rings, focus inside holds an alert, Escape hides", async () => {
    // Counts the panel's requests to hide its window.
    const countHides = () => {
      window.hides = 0;
      const send = window.fetch;
      window.fetch = (url, init) => {
        if (String(url).includes("/__loopback/ipc") && String(init?.body ?? "").includes('"window.hide"')) window.hides += 1;
        return send(url, init);
      };
    };
    const { page: main, context, port, close } = await openMain();
    try {
      await main.evaluate(async () => {
        const store = await window.__FERRY_LANE__.store.load("settings.json");
        await store.set("appSettings", { ...((await store.get("appSettings")) ?? {}), watching: true, watchFolder: "/Storage/Shoot" });
      });
      const panel = await context.newPage();
      await panel.setViewportSize({ width: 340, height: 520 });
      await panel.addInitScript(() => (window.__statusBar = true));
      await panel.addInitScript(countHides);
      await panel.clock.install();
      await panel.goto(`http://127.0.0.1:${port}/index.html?label=status-bar`);
      await panel.bringToFront();
      await panel.getByRole("button", { name: "Stop Auto-download", exact: true }).waitFor({ timeout: 5000 });
      await walk(panel, ["Edit Auto-download", "Stop Auto-download", "Open Ferry Lane"], "the panel");

      await main.evaluate(() => window.__FERRY_LANE__.event.emit("status-bar-alert", { title: "Upload failed", body: "IMG_0001.JPG: offline" }));
      await panel.getByRole("alert").getByText("Upload failed").waitFor({ timeout: 5000 });
      // From "Open Ferry Lane" back over the watch's buttons to the alert's.
      for (const name of ["Stop Auto-download", "Edit Auto-download", "Dismiss"]) {
        await panel.keyboard.press("Shift+Tab");
        assert.equal(await focusedName(panel), name);
      }
      await assertFocusVisible(panel, panel.locator(":focus"), decoder, "the panel's alert: Dismiss");
      await panel.clock.runFor(20_000);
      assert.equal(await panel.evaluate(() => window.hides), 0, "no hiding while the focus is inside");
      await panel.evaluate(() => document.activeElement?.blur());
      await panel.clock.runFor(9_000);
      await panel.waitForFunction(() => window.hides === 1, null, { timeout: 3000 });

      await panel.keyboard.press("Tab");
      await panel.keyboard.press("Escape");
      await panel.waitForFunction(() => window.hides === 2, null, { timeout: 3000 });
    } finally {
      await close();
    }
  });
} finally {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
}
console.log(`${cases - failed()} passed, ${failed()} failed`);
process.exit(failed() ? 1 : 0);
