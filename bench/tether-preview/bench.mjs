// Arrow key to painted main image in the preview window's page, in Debian's Chromium over the
// loopback host's real dispatcher: the next shot cached (warmed as a neighbour) and not cached
// (a photo neither the page nor the back end has seen). Then how much the page's JavaScript heap
// grew over a long list of shots. Prints "cached SECONDS", "uncached SECONDS" and
// "heap MEGABYTES SHOTS" lines (medians).
//
//   node bench.mjs LOOPBACK_HOST CHROMIUM FOLDER RUNS MANY_FOLDER
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { launchChromium, startLoopbackHost } from "../../testkit/e2e/harness.mjs";

const [hostPath, browserPath, folder, runsText, manyFolder] = process.argv.slice(2);
const runs = Number(runsText);
const shot = (path, n) => ({ id: path, name: path.split("/").pop(), path, at: 1700000000000 + n });
const photos = readdirSync(folder).filter((n) => n.endsWith(".jpg")).sort().map((n) => join(folder, n));

mkdirSync(join(folder, "tmp"), { recursive: true });
const host = startLoopbackHost(hostPath, join(folder, "app"), { TMPDIR: join(folder, "tmp"), XDG_DATA_HOME: join(folder, "data") });
const port = await host.port;
const browser = await launchChromium(browserPath);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const open = async (label, global) => {
    const page = await context.newPage();
    if (global) await page.addInitScript((name) => void (window[name] = true), global);
    await page.goto(`http://127.0.0.1:${port}/index.html?label=${label}`);
    await page.waitForFunction(() => Boolean(document.getElementById("root")?.dataset.screen));
    return page;
  };
  const main = await open("main", null);
  const preview = await open("tether-preview", "__tetherPreview");
  const show = (payload) => main.evaluate((p) => window.__FERRY_LANE__.event.emit("tether-preview-show", p), payload);
  // Milliseconds from the key to the frame after the named shot's preview has loaded.
  const step = (key, name) =>
    preview.evaluate(
      ([k, n]) =>
        new Promise((resolve) => {
          const start = performance.now();
          window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
          const check = () => {
            const img = document.querySelector(".tether-preview-stage img");
            if (img && img.alt === n && img.complete && img.naturalWidth >= 1920) requestAnimationFrame(() => resolve(performance.now() - start));
            else requestAnimationFrame(check);
          };
          check();
        }),
      [key, name],
    );
  const shown = (name) => preview.waitForFunction((n) => {
    const img = document.querySelector(".tether-preview-stage img");
    return img && img.alt === n && img.complete && img.naturalWidth >= 1920;
  }, name, { timeout: 60000 });

  // photos[0] stays current; each run adds a photo not seen yet after it.
  const first = photos[0];
  await show({ shots: [shot(first, 0)], index: 0, thumbs: {} });
  await shown(first.split("/").pop());
  const cached = [];
  const uncached = [];
  for (let i = 1; i <= runs; i++) {
    const fresh = photos[i];
    await show({ shots: [shot(first, 0), shot(fresh, i)], index: 0, thumbs: {} });
    await preview.waitForFunction(() => document.querySelectorAll(".tether-filmstrip [role=option]").length === 2);
    uncached.push(await step("ArrowRight", fresh.split("/").pop()));
    // Landing on the fresh photo warmed the first one as its neighbour.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    cached.push(await step("ArrowLeft", first.split("/").pop()));
  }
  console.log(`cached ${(median(cached) / 1000).toFixed(4)}`);
  console.log(`uncached ${(median(uncached) / 1000).toFixed(4)}`);

  // A long session: step through every shot, then read how much the page's heap grew (after a
  // collection each time).
  const many = readdirSync(manyFolder).filter((n) => n.endsWith(".jpg")).sort().map((n, i) => shot(join(manyFolder, n), i));
  const session = await context.newCDPSession(preview);
  const heap = async () => (await session.send("HeapProfiler.collectGarbage"), (await session.send("Runtime.getHeapUsage")).usedSize);
  const before = await heap();
  await show({ shots: many, index: 0, thumbs: {} });
  await shown(many[0].name);
  for (let i = 1; i < many.length; i++) await step("ArrowRight", many[i].name);
  console.log(`heap ${((await heap()) - before) / 1024 / 1024} ${many.length}`);
} finally {
  await browser.close();
  await host.stop();
}
