// Times prepareCaptionImage (forced re-encoding) of one photo in Debian's Chromium: the probe
// module is bundled by the interface's own bundler (with the settings of FL_BUILD_DIR) and run
// in a blank page. Prints the median
// seconds per photo; the first runs, which warm the decoder, are not counted.
//
//   node bench.mjs WEB_DIR PHOTO RUNS CHROMIUM
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [webDir, photo, runsText, chromiumPath] = process.argv.slice(2);
const require = createRequire(join(webDir, "package.json"));
const { chromium } = require("playwright-core");
const { build } = await import(pathToFileURL(require.resolve("vite")).href);

const entry = join(webDir, "src/caption/testing/pageProbe.ts");
const outDir = join(tmpdir(), `fl-bench-probe-${process.pid}`);
const out = await build({ root: webDir, logLevel: "warn", build: { write: false, minify: true, outDir, emptyOutDir: false, lib: { entry, formats: ["iife"], name: "captionProbeBundle" } } });
const bundle = (Array.isArray(out) ? out[0] : out).output[0].code;

const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
const browser = await chromium.launch({ executablePath: chromiumPath, args, headless: true });
try {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><title>bench</title>");
  await page.addScriptTag({ content: bundle });
  const base64 = readFileSync(photo).toString("base64");
  const runs = Number(runsText);
  const times = [];
  await page.evaluate(([b]) => window.captionProbe.timePrepare(b, "photo.jpg", 2), [base64]);
  for (let i = 0; i < runs; i++) times.push(await page.evaluate(([b]) => window.captionProbe.timePrepare(b, "photo.jpg", 1), [base64]));
  times.sort((a, b) => a - b);
  console.log((times[Math.floor(times.length / 2)] / 1000).toFixed(3));
} finally {
  await browser.close();
}
