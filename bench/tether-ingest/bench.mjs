// Ingest of tethered photos end to end: the loopback host's camera FTP server receives JPEGs
// from curl (active mode on loopback), the main window's page in Debian's Chromium reads each
// photo's metadata through ExifTool and renames it by the ingest pattern. Two bursts of the same
// photos: one paced at RATE per second, sampled for the peak backlog (delivered, not yet
// renamed), and one delivered as fast as curl can, for the photos renamed per second.
// Prints "PEAK_BACKLOG PHOTOS_PER_SECOND".
//
//   node bench.mjs LOOPBACK_HOST CHROMIUM PHOTO_DIR COUNT RATE
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freeLoopbackPort, launchChromium, startLoopbackHost } from "../../testkit/e2e/harness.mjs";

const [hostPath, browserPath, photoDir, countText, rateText] = process.argv.slice(2);
const count = Number(countText);
const rate = Number(rateText);
const work = mkdtempSync(join(tmpdir(), "fl-bench-tether-"));
const password = "bench-pass";
const photos = readdirSync(photoDir).filter((n) => n.endsWith(".JPG")).sort().slice(0, count);


const upload = (port, name) =>
  new Promise((resolve, reject) => {
    const curl = spawn("curl", ["-sS", "--max-time", "60", "--ftp-port", "127.0.0.1", "-T", join(photoDir, name), `ftp://camera:${password}@127.0.0.1:${port}/`], { stdio: "ignore" });
    curl.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`curl exited with ${code} for ${name}`))));
  });

const renamedIn = (folder) => readdirSync(folder).filter((n) => n.startsWith("Bench_")).length;

// Delivers every photo into `folder`, `gapMs` apart (0: all at once, eight at a time).
async function burst(page, port, folder, gapMs) {
  mkdirSync(folder, { recursive: true });
  await page.evaluate(([f, p, pw]) => window.__FERRY_LANE__.invoke("start_tether_ftp", { folder: f, port: p, username: "camera", password: pw, mode: "same_network" }), [folder, port, password]);
  let delivered = 0;
  let peak = 0;
  const sampler = setInterval(() => (peak = Math.max(peak, delivered - renamedIn(folder))), 10);
  const started = performance.now();
  if (gapMs > 0) {
    const pending = [];
    for (const name of photos) {
      pending.push(upload(port, name).then(() => (delivered += 1)));
      await new Promise((r) => setTimeout(r, gapMs));
    }
    await Promise.all(pending);
  } else {
    const queue = [...photos];
    await Promise.all(Array.from({ length: 8 }, async () => {
      for (let name = queue.shift(); name; name = queue.shift()) await upload(port, name).then(() => (delivered += 1));
    }));
  }
  while (renamedIn(folder) < photos.length) {
    if (performance.now() - started > 300_000) throw new Error(`only ${renamedIn(folder)} of ${photos.length} photos were renamed`);
    await new Promise((r) => setTimeout(r, 5));
  }
  const seconds = (performance.now() - started) / 1000;
  clearInterval(sampler);
  await page.evaluate(() => window.__FERRY_LANE__.invoke("stop_tether_ftp"));
  return { peak, perSecond: photos.length / seconds };
}

let host;
let browser;
try {
  const port = await freeLoopbackPort();
  const app = join(work, "app");
  mkdirSync(app, { recursive: true });
  writeFileSync(join(app, "settings.json"), JSON.stringify({ appSettings: { finderDriveAsked: true, tetherIngestRename: true, tetherIngestPattern: "Bench_{city}_{stem}_{seqn}" } }));
  host = startLoopbackHost(hostPath, app);
  const loopback = await host.port;
  browser = await launchChromium(browserPath);
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${loopback}/index.html?label=main`);
  await page.waitForSelector("[data-screen]");
  const paced = await burst(page, port, join(work, "paced"), 1000 / rate);
  const fast = await burst(page, port, join(work, "fast"), 0);
  console.log(`${paced.peak} ${fast.perSecond.toFixed(2)}`);
} finally {
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
}
