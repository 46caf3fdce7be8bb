// Times folding delivery-log events into the log card's rows beside sorting the same events by
// timestamp with the engine's own sort, in one Node run: the folding module is bundled by the
// interface's own bundler and imported. Prints "events fold_ms sort_ms shuffled_sort_ms" per size, medians.
//
//   node bench.mjs WEB_DIR RUNS SIZE...
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [webDir, runsText, ...sizes] = process.argv.slice(2);
const require = createRequire(join(webDir, "package.json"));
const { build } = await import(pathToFileURL(require.resolve("vite")).href);
const out = await build({
  root: webDir,
  logLevel: "warn",
  build: { write: false, minify: true, emptyOutDir: false, lib: { entry: join(webDir, "src/sync/logFolding.ts"), formats: ["es"], fileName: "fold" } },
});
const folder = mkdtempSync(join(tmpdir(), "fl-bench-fold-"));
const file = join(folder, "fold.mjs");
writeFileSync(file, (Array.isArray(out) ? out[0] : out).output[0].code);
const { foldLogEvents } = await import(pathToFileURL(file).href);
rmSync(folder, { recursive: true, force: true });

// A busy account's log: files sent to three destinations, retried errors, stray errors beside
// successes and events without job ids, in the newest-first order the service answers.
function events(count) {
  const list = [];
  let time = Date.UTC(2024, 4, 10);
  const destinations = ["Office FTP", "Mail", "Dropbox"];
  for (let i = 0; list.length < count; i += 1) {
    const file = `IMG_${String(i).padStart(5, "0")}.jpg`;
    for (const destination of destinations) {
      if (list.length >= count) break;
      time += 7_000;
      const job = i % 4 === 0 ? undefined : `job-${i}-${destination}`;
      if (i % 5 === 0) list.push({ file, destination, status: "error", timestamp: time - 3_000, job_id: job, error_message: "Rclone copyfile error: 503 - Service Unavailable" });
      if (list.length < count) list.push({ file, destination, status: i % 17 === 0 ? "running" : "success", timestamp: time, job_id: job, completed_at: new Date(time).toISOString() });
    }
  }
  return list.reverse();
}

// A fixed shuffle, so that every run sorts the same order.
function shuffle(list) {
  const copy = [...list];
  let seed = 12345;
  for (let i = copy.length - 1; i > 0; i -= 1) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const j = seed % (i + 1);
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
function time(work, runs) {
  work(); // warm the compiler
  const times = [];
  for (let i = 0; i < runs; i += 1) {
    const start = process.hrtime.bigint();
    work();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return median(times);
}

const runs = Number(runsText);
for (const size of sizes.map(Number)) {
  const list = events(size);
  const fold = time(() => foldLogEvents(list), runs);
  const sort = time(() => [...list].sort((a, b) => a.timestamp - b.timestamp), runs);
  // The service's order is already by time, which the engine's sort finishes in one pass; a
  // shuffled copy shows what a sort costs when it has work to do.
  const shuffled = shuffle(list);
  const shuffledSort = time(() => [...shuffled].sort((a, b) => a.timestamp - b.timestamp), runs);
  console.log(`${size} ${fold.toFixed(3)} ${sort.toFixed(3)} ${shuffledSort.toFixed(3)}`);
}
