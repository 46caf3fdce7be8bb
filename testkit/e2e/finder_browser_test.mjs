// The Finder drive from the page: a first start in a fresh home asks "Finder is required",
// "Allow in Finder" (answered through the host's dialog lines) turns the drive on after sign-in,
// the bridge answers the extension's listing with the token of connection.json, and the settings
// switch turns it off again. Debian's Chromium against the real back end through the loopback
// host, the real domain library beside it and the CTest fixture's test service.
//
//   node finder_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { get } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-finder-browser-"));
const home = join(folder, "app");
const connectionFile = join(home, "Library/Application Support/com.ferrylane.desktop/file-provider/connection.json");
const domainsFile = join(home, "Library/Application Support/FileProvider/domains.json");
const service = fixtureTestService();

async function waitUntil(what, probe, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await probe()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const domainRegistered = () =>
  existsSync(domainsFile) && JSON.parse(readFileSync(domainsFile, "utf8")).some((d) => d.identifier === "com.ferrylane.desktop.storage");

function bridgeGet(port, target, token) {
  return new Promise((resolve, reject) => {
    get({ host: "127.0.0.1", port, path: target, headers: { authorization: `Bearer ${token}` } }, (res) => {
      const parts = [];
      res.on("data", (c) => parts.push(c));
      res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(parts).toString("utf8") }));
    }).on("error", reject);
  });
}

const host = startLoopbackHost(hostPath, home, serviceRoute(service), { firstRun: true });
const browser = await launchChromium(browserPath);
let failed = false;
try {
  const context = await browser.newContext();
  await routeSignInToService(context, service);
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${await host.port}/index.html?label=main`);

  const question = await host.nextDialog();
  assert.equal(question.title, "Finder is required");
  assert.equal(question.text, "Ferry Lane needs Finder. The app will not function properly until Ferry Lane is allowed in Finder.");
  assert.equal(question.kind, "warning");
  host.answerDialog("Allow in Finder");
  console.log("ok - the first start asks for Finder");

  await signInAsDemo(page);
  await waitUntil("connection.json", () => existsSync(connectionFile));
  assert.equal(statSync(connectionFile).mode & 0o777, 0o600);
  await waitUntil("the domain in the registry", domainRegistered);
  const { port, token } = JSON.parse(readFileSync(connectionFile, "utf8"));
  const listed = await bridgeGet(port, "/v1/list?path=/Storage", token);
  assert.equal(listed.status, 200, listed.body);
  assert.match(listed.body, /\/Storage\/Welcome\.txt/);
  assert.equal((await bridgeGet(port, "/v1/list", "not-the-token")).status, 401);
  console.log("ok - allowing Finder starts the drive, which lists the demo account's Storage");

  await page.click("button.nav-item:has-text('Settings')");
  await page.getByText("Ferry Lane is in the Finder sidebar.").waitFor();
  // The switch shows the stored setting: it turns off once the save has landed, which under
  // load is later than Playwright's own check after its click.
  const finderSwitch = page.getByLabel("Show Ferry Lane in Finder");
  await finderSwitch.click();
  await waitUntil("the switch to show the drive off", async () => !(await finderSwitch.isChecked()));
  await waitUntil("connection.json to go", () => !existsSync(connectionFile));
  await waitUntil("the domain to leave the registry", () => !domainRegistered());
  console.log("ok - the settings switch turns the drive off");
} catch (error) {
  failed = true;
  console.log(`not ok - ${error.stack ?? error}`);
} finally {
  await browser.close();
  await host.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
