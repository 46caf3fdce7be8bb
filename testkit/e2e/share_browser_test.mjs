// The Share Folder window in Debian's Chromium, against the real back end through the loopback
// host and the CTest fixture's test service: a gallery and a ZIP link for the demo account, a
// second folder that starts the form over, the signed-out view, copy, and the QR code saved as
// a JPEG that vipsheader and zbarimg judge.
//
//   node share_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { assertAccessible, launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost, testCases } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-share-browser-"));
const service = fixtureTestService();
const cases = testCases();
const closers = [];

const host = startLoopbackHost(hostPath, join(folder, "app"), serviceRoute(service));
closers.push(() => host.stop());
const port = await host.port;
const browser = await launchChromium(browserPath);
closers.push(() => browser.close());

// A share window on `path`, as the back end opens one: the page global set before the page runs.
async function shareWindow(context, path) {
  await context.addInitScript((p) => void (window.__finderSharePath = p), path);
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${port}/index.html?label=finder-share`);
  return page;
}

const signedIn = await browser.newContext({ permissions: ["clipboard-read", "clipboard-write"] });
closers.push(() => signedIn.close());
await routeSignInToService(signedIn, service);
const main = await signedIn.newPage();
await main.goto(`http://127.0.0.1:${port}/index.html?label=main`);
await signInAsDemo(main);
const page = await shareWindow(signedIn, "/Storage/Weddings/Ann");

await cases.check("a gallery is created and its link copied", async () => {
  await page.getByText("Sharing 1 item(s)").waitFor();
  assert.equal(await page.getByLabel("Share name").inputValue(), "Ann");
  await assertAccessible(page, "the share form");
  await page.getByRole("button", { name: "Share Folder" }).click();
  await page.getByText("The gallery is ready.").waitFor({ timeout: 20000 });
  await assertAccessible(page, "the finished gallery share");
  const link = await page.locator(".share-link code").textContent();
  assert.match(link, /^https:\/\/app\.ferrylane\.localhost\/share\/[0-9a-f]{32}$/);
  await page.getByRole("button", { name: "Copy link" }).click();
  await page.getByRole("button", { name: "Copied" }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
  await page.getByRole("button", { name: "Copy link" }).waitFor({ timeout: 4000 });
});

await cases.check("the saved QR code is 880 × 880 and reads back as the link", async () => {
  const link = await page.locator(".share-link code").textContent();
  const chosen = join(folder, "typed-without-extension");
  await page.getByRole("button", { name: "Save QR code as JPEG" }).click();
  const picker = await host.nextPicker(10000);
  assert.deepEqual(
    { ...picker, defaultPath: picker.defaultPath.replace(/^[0-9a-f]{32}/, "ID") },
    { title: "Save QR code", filters: [{ name: "JPEG", extensions: ["jpg", "jpeg"] }], multiple: false, directory: false, save: true, defaultPath: "ID-qr.jpg" },
  );
  host.answerPicker(chosen);
  await page.locator(".share-qr [role=status], .form-error").first().waitFor({ timeout: 10000 });
  assert.equal(await page.locator(".share-qr [role=status], .form-error").first().textContent(), "Saved typed-without-extension.jpg.");
  const file = `${chosen}.jpg`;
  assert.equal(execFileSync("vipsheader", ["-f", "width", file], { encoding: "utf8" }).trim(), "880");
  assert.equal(execFileSync("vipsheader", ["-f", "height", file], { encoding: "utf8" }).trim(), "880");
  assert.equal(execFileSync("zbarimg", ["--raw", "-q", file], { encoding: "utf8" }).trim(), link);
});

await cases.check("a name extended with .jpg asks before replacing that file", async () => {
  const chosen = join(folder, "taken");
  writeFileSync(`${chosen}.jpg`, "keep me");
  await page.getByRole("button", { name: "Save QR code as JPEG" }).click();
  await host.nextPicker(10000);
  host.answerPicker(chosen);
  const dialog = await host.nextDialog(10000);
  assert.equal(dialog.text, "“taken.jpg” already exists. Replace it?");
  host.answerDialog("No");
  await page.getByRole("button", { name: "Save QR code as JPEG" }).waitFor();
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(execFileSync("cat", [`${chosen}.jpg`], { encoding: "utf8" }), "keep me");
});

await cases.check("a second folder starts the form over", async () => {
  await page.evaluate(() => {
    window.__finderSharePath = "/Storage/Races/Spring 10k";
    window.dispatchEvent(new CustomEvent("finder-share-path"));
  });
  await page.getByText("Sharing 1 item(s)").waitFor();
  assert.equal(await page.getByText("The gallery is ready.").count(), 0);
  assert.equal(await page.getByLabel("Share name").inputValue(), "Spring 10k");
});

await cases.check("a ZIP link is created with a download count", async () => {
  await page.getByRole("tab", { name: "ZIP Download" }).click();
  await page.getByLabel("Max download count (optional)").fill("2");
  await page.getByRole("button", { name: "Share Folder" }).click();
  await page.getByText("The download link is ready.").waitFor({ timeout: 20000 });
  assert.match(await page.locator(".share-link code").textContent(), /^https:\/\/storage\.ferrylane\.localhost\/api\/v2\/shares\/[0-9a-f]{32}\?compress=true$/);
  assert.equal(await page.locator("canvas").count(), 0);
});

await cases.check("signed out, the window asks to sign in and offers only Close", async () => {
  const context = await browser.newContext();
  closers.push(() => context.close());
  const other = startLoopbackHost(hostPath, join(folder, "signed-out"), serviceRoute(service));
  closers.push(() => other.stop());
  await context.addInitScript(() => void (window.__finderSharePath = "/Storage/A"));
  const signedOut = await context.newPage();
  await signedOut.goto(`http://127.0.0.1:${await other.port}/index.html?label=finder-share`);
  await signedOut.getByText("Sign in to Ferry Lane, then right-click the folder again.").waitFor();
  assert.deepEqual(await signedOut.getByRole("button").allTextContents(), ["Close"]);
  await assertAccessible(signedOut, "the share window signed out");
});

for (const close of closers.reverse()) await close();
rmSync(folder, { recursive: true, force: true });
process.exit(cases.failed() ? 1 : 0);
