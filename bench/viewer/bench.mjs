// Opens a folder in the Viewer workspace of a signed-in main window, in Debian's Chromium over
// the loopback host's real back end and the benchmark's test service, and times the click on
// its folder row until every tile shows a decoded preview: first with the preview cache cold,
// then back in the same window after another folder, then again in a fresh page whose own cache is empty while the back end's disk cache is warm.
// Prints "cold SECONDS", "again SECONDS" (back to the folder in the same window) and "warm SECONDS".
//
//   node bench.mjs LOOPBACK_HOST CHROMIUM HOME COUNT      (FL_TEST_SERVICE: the service's state)
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { fixtureTestService } from "../../testkit/service/client.mjs";
import { launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost } from "../../testkit/e2e/harness.mjs";

const [hostPath, browserPath, home, countText] = process.argv.slice(2);
const count = Number(countText);
const service = fixtureTestService();
mkdirSync(join(home, "tmp"), { recursive: true });
const host = startLoopbackHost(hostPath, home, { ...serviceRoute(service), TMPDIR: join(home, "tmp"), XDG_DATA_HOME: join(home, "data") });
const port = await host.port;
const browser = await launchChromium(browserPath);

async function mainWindow(context) {
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${port}/index.html?label=main&calls=socket`);
  await page.waitForSelector("[data-screen=sign-in], [data-screen=app]");
  if (await page.locator("[data-screen=sign-in]").count()) await signInAsDemo(page);
  await page.getByRole("button", { name: "Viewer", exact: true }).click();
  await page.getByText("Loading folders…").waitFor({ state: "detached" }).catch(() => {});
  return page;
}

// Seconds from the click on the folder's row to the frame in which every tile's preview is decoded.
async function openFolder(page, name) {
  const panel = page.locator("[data-workspace=viewer]").getByRole("navigation", { name: "Viewer folders" });
  const button = panel.locator(".viewer-folder-row").getByRole("button", { name, exact: true });
  await button.waitFor();
  await page.evaluate(() => void (window.__openedAt = performance.now()));
  await button.click();
  const seconds = await page.waitForFunction(
    (n) => {
      const pictures = document.querySelectorAll("[data-workspace=viewer] .viewer-tile img");
      if (pictures.length !== n) return false;
      for (const img of pictures) if (!img.src.startsWith("data:image/jpeg;base64,") || !img.complete || img.naturalWidth === 0) return false;
      return (performance.now() - window.__openedAt) / 1000;
    },
    count,
    { polling: "raf", timeout: 600000 },
  );
  return seconds.jsonValue();
}

try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await routeSignInToService(context, service);
  const cold = await mainWindow(context);
  console.log(`cold ${(await openFolder(cold, "Shoot")).toFixed(3)}`);
  // Back to the folder in the same window, after another: the page's own cache answers.
  await cold.locator("[data-workspace=viewer] .viewer-folder-row").getByRole("button", { name: "Picks", exact: true }).click();
  await cold.waitForFunction(() => document.querySelectorAll("[data-workspace=viewer] .viewer-tile").length === 0);
  console.log(`again ${(await openFolder(cold, "Shoot")).toFixed(3)}`);
  await cold.close();
  const warm = await mainWindow(context);
  console.log(`warm ${(await openFolder(warm, "Shoot")).toFixed(3)}`);
} finally {
  await browser.close();
  await host.stop();
}
