// Browser test of the Tethering page: the built web interface in Debian's Chromium against the
// real back end through the test-only loopback host, signed in to the CTest fixture's test
// service. curl plays the camera over FTP (active mode on loopback), the real camlink plays a
// USB camera on a Directory Browse card, and ExifTool reads the photo's metadata for the rename.
//
//   node tether_browser_test.mjs LOOPBACK_HOST CHROMIUM ARTEFACT_DIR
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import assert from "node:assert/strict";
import { assertAccessible, freeLoopbackPort, launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost, until } from "./harness.mjs";
import { fixtureTestService } from "../service/client.mjs";

const [hostPath, browserPath, artefacts] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-tether-browser-"));
const shots = join(folder, "Tether");
const card = join(folder, "card");
const password = "camera-pass-71";
mkdirSync(shots, { recursive: true });
mkdirSync(join(card, "DCIM", "100TEST"), { recursive: true });


// A real JPEG with an IPTC city, which the ingest pattern uses.
function photo(name) {
  const path = join(folder, name);
  execFileSync("vips", ["black", path, "64", "48"]);
  execFileSync("exiftool", ["-q", "-overwrite_original", "-IPTC:City=Oslo", path]);
  return path;
}

const cleanups = [];
let status = 0;
let shown = null; // the main page, whose text a failure reports
try {
  const tetherPort = await freeLoopbackPort();
  const app = join(folder, "app");
  mkdirSync(app, { recursive: true });
  writeFileSync(
    join(app, "settings.json"),
    JSON.stringify({
      appSettings: { finderDriveAsked: true, tetherPort, tetherIngestRename: true, tetherIngestPattern: "{city}_{stem}_{seqn}" },
      tetherIngestSequence: 7,
    }),
  );
  // The host stands for the program at app/"Ferry Lane": camlink goes beside that, as shipped.
  const camlink = readdirSync(dirname(hostPath)).find((name) => name.startsWith("camlink-"));
  copyFileSync(join(dirname(hostPath), camlink), join(app, camlink));
  chmodSync(join(app, camlink), 0o755);
  const service = fixtureTestService();
  const host = startLoopbackHost(hostPath, app, { ...serviceRoute(service), FL_CAMLINK_TEST_CARD: card });
  cleanups.push(() => host.stop());
  const port = await host.port;
  const browser = await launchChromium(browserPath);
  cleanups.push(() => browser.close());
  const context = await browser.newContext();
  await routeSignInToService(context, service);
  const main = await context.newPage();
  shown = main;
  await main.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await main.setViewportSize({ width: 1020, height: 900 });
  await signInAsDemo(main);
  const panel = await context.newPage();
  await panel.addInitScript(() => (window.__statusBar = true));
  await panel.goto(`http://127.0.0.1:${port}/index.html?label=status-bar`);

  // Counts the page's tether polls, as the page sends them to the host.
  const counted = { list_tether_interfaces: 0, tether_ftp_status: 0 };
  main.on("request", (request) => {
    if (!request.url().includes("/__loopback/ipc")) return;
    const body = request.postData() ?? "";
    for (const command of Object.keys(counted)) if (body.includes(`"${command}"`)) counted[command] += 1;
  });
  const polls = async () => ({ ...counted });

  await main.getByRole("button", { name: "Tethering", exact: true }).click();
  const page = main.locator("[data-workspace=watch]");
  await page.getByRole("heading", { name: "Tethering" }).waitFor();
  await assertAccessible(main, "the Tethering page");
  mkdirSync(artefacts, { recursive: true });
  await main.screenshot({ path: join(artefacts, "tethering.png"), fullPage: true });

  // Same network: a folder, a password and a start.
  await page.getByRole("button", { name: "Choose folder" }).click();
  const picker = await host.nextPicker();
  assert.equal(picker.title, "Choose tether destination folder");
  assert.equal(picker.directory, true);
  host.answerPicker(shots);
  await page.getByText(shots, { exact: true }).waitFor();
  await page.getByRole("button", { name: "Start tethering" }).click();
  await page.getByRole("alert").filter({ hasText: "Enter an FTP password for the camera" }).waitFor();
  await page.getByLabel("FTP password").fill(password);
  await page.getByLabel("Show an alert when a photo arrives").check();
  await page.getByRole("button", { name: "Start tethering" }).click();
  await page.getByRole("button", { name: "Stop tethering" }).waitFor({ timeout: 15000 });
  await page.getByText("The tether is on, but the camera has not connected. It is not ready to shoot yet.").waitFor();
  await assertAccessible(main, "the Tethering page while tethering");

  const delivered = photo("DSC_0001.JPG");
  execFileSync("curl", ["-sS", "--max-time", "30", "--ftp-port", "127.0.0.1", "-T", delivered, `ftp://camera:${password}@127.0.0.1:${tetherPort}/`]);
  const renamed = "Oslo_DSC_0001_0007.JPG";
  await page.locator(".tether-last").filter({ hasText: renamed }).waitFor({ timeout: 15000 });
  assert.equal(await page.locator(".tether-count").textContent(), "1");
  assert.deepEqual(readdirSync(shots), [renamed]);
  assert.equal(statSync(join(shots, renamed)).size, statSync(delivered).size);
  await panel.getByText("Photo received", { exact: true }).waitFor({ timeout: 10000 });
  await panel.getByText(renamed, { exact: true }).waitFor();
  const stored = await main.evaluate(async () => (await window.__FERRY_LANE__.store.load("settings.json")).get("tetherIngestSequence"));
  assert.equal(stored, 8);

  await page.getByRole("button", { name: "Stop tethering" }).click();
  await page.getByRole("button", { name: "Start tethering" }).waitFor();
  const stopped = await main.evaluate(() => window.__FERRY_LANE__.invoke("tether_ftp_status"));
  assert.equal(stopped.running, false);

  // Direct Ethernet asks before the Mac's address is changed, and shows the fixed addresses.
  await page.getByRole("radio", { name: "Direct Ethernet" }).check();
  await page.getByText("FTP host: 192.168.188.201", { exact: true }).waitFor();
  await page.getByText("Camera IP: 192.168.188.202", { exact: true }).waitFor();
  await assertAccessible(main, "the Tethering page in direct Ethernet mode");
  await page.getByRole("button", { name: "Start tethering" }).click();
  const asked = await host.nextDialog();
  assert.equal(asked.title, "Direct Ethernet");
  assert.equal(asked.kind, "warning");
  assert.match(asked.text, /^macOS will ask for your Mac password once/);
  host.answerDialog("Cancel");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await main.evaluate(() => window.__FERRY_LANE__.invoke("tether_ftp_status"))).running, false);

  // USB: the real camlink on its test card; a shot copied onto the card arrives.
  await page.getByRole("radio", { name: "USB" }).check();
  await page.getByRole("button", { name: "Start tethering" }).click();
  await page.getByText("Connected to Directory Browse. New photos are saved as you shoot.").waitFor({ timeout: 20000 });
  await page.getByRole("status").getByText("Ready to shoot", { exact: true }).waitFor();
  assert.equal(await page.locator(".pill").textContent(), "Ready");
  await assertAccessible(main, "the Tethering page with a USB camera ready");
  copyFileSync(photo("SHOT_0001.JPG"), join(card, "DCIM", "100TEST", "SHOT_0001.JPG"));
  await page.locator(".tether-last").filter({ hasText: "Oslo_SHOT_0001_0008.JPG" }).waitFor({ timeout: 20000 });
  assert.equal(await page.locator(".tether-count").textContent(), "1");
  assert.ok(existsSync(join(shots, "Oslo_SHOT_0001_0008.JPG")));
  await main.screenshot({ path: join(artefacts, "tethering-usb.png"), fullPage: true });
  // The Activity tab counts the same photo.
  await page.getByRole("tab", { name: "Activity" }).click();
  const monitor = page.locator(".activity-monitor");
  await monitor.getByText("Oslo_SHOT_0001_0008.JPG", { exact: false }).waitFor();
  await assertAccessible(main, "the Tethering page's Activity tab");
  await page.getByRole("tab", { name: "Configure" }).click();

  // Another page: both polls stop; back on the page they start again.
  await main.getByRole("button", { name: "Settings", exact: true }).click();
  await new Promise((r) => setTimeout(r, 300));
  const left = await polls();
  assert.ok(left.list_tether_interfaces > 1 && left.tether_ftp_status > 1, `the page polled: ${JSON.stringify(left)}`);
  await new Promise((r) => setTimeout(r, 3500));
  assert.deepEqual(await polls(), left, "no poll while the page is hidden");
  await main.getByRole("button", { name: "Tethering", exact: true }).click();
  await until("the polls to start again", async () => {
    const now = await polls();
    return now.list_tether_interfaces > left.list_tether_interfaces && now.tether_ftp_status > left.tether_ftp_status;
  });
  await page.getByRole("button", { name: "Stop tethering" }).click();
  await page.getByRole("button", { name: "Start tethering" }).waitFor();
  console.log("ok - the Tethering page ingests, renames and announces photos over FTP and USB");
} catch (error) {
  status = 1;
  console.log(`not ok - ${error.stack ?? error}`);
  const text = await shown?.locator("[data-workspace=watch]").textContent().catch(() => null);
  if (text) console.log(`# the Tethering page showed: …${text.slice(-600)}`);
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
}
process.exit(status);
