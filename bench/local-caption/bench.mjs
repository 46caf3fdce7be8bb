// Drives the local caption watch of a signed-in page of the built interface (Debian's Chromium,
// the real back end through the loopback host, the test service of FL_TEST_SERVICE): copies
// the photos of SOURCE into the watched folder and times until the service holds a scan of
// each. Prints one JSON line {seconds, peakMb, session}; peakMb is the largest summed resident
// memory of the host and the browser seen while the watch ran.
//
//   node bench.mjs LOOPBACK_HOST CHROMIUM SOURCE WORK
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fixtureTestService } from "../../testkit/service/client.mjs";
import { signedInTestPage } from "../../testkit/e2e/signed_in_page.mjs";

const [hostPath, browserPath, source, work] = process.argv.slice(2);
const watched = join(work, "watched");
mkdirSync(watched, { recursive: true });
const service = fixtureTestService();
const closers = [];

// Resident memory of every process this driver started (the host and the browser's tree).
function treeRssMb() {
  const parents = new Map();
  const rss = new Map();
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(pid), Number(fields[1]));
      rss.set(Number(pid), (Number(fields[21]) * 4096) / 1048576);
    } catch {
      // Gone meanwhile.
    }
  }
  const mine = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === process.pid) return true;
    return false;
  };
  let total = 0;
  for (const [pid, mb] of rss) if (pid !== process.pid && mine(pid)) total += mb;
  return total;
}

try {
  const { page } = await signedInTestPage({ hostPath, browserPath, folder: work, service, closers, env: { TMPDIR: work }, logKind: "error", entry: "src/caption/local/testing/browserPage.ts", calls: "socket" });
  const call = async (name, ...args) => {
    const [status, value] = await page.evaluate(([n, a]) => window.__localCaptionTest[n](...a), [name, args]);
    if (status !== "ok") throw new Error(`${name}: ${value}`);
    return value;
  };
  const names = readdirSync(source).sort();
  const scans = new Set(names.map((name) => `.ferrylane-local-scan-${name.replace(/\.[^.]*$/, "")}.jpg`.toLowerCase()));
  const held = async () => (await service.captionState("demo")).items.filter((item) => scans.has(String(item.filePath).split("/").pop().toLowerCase())).length;
  await call("start", { localCaptionFolder: watched });
  const baseline = treeRssMb();
  let peak = baseline;
  const start = performance.now();
  for (const name of names) copyFileSync(join(source, name), join(watched, name));
  while ((await held()) < names.length) {
    peak = Math.max(peak, treeRssMb());
    const failures = await call("failures");
    if (failures.length > 0) throw new Error(`the watch failed: ${JSON.stringify(failures[0])}`);
    await sleep(200);
  }
  const seconds = (performance.now() - start) / 1000;
  console.log(JSON.stringify({ seconds, peakMb: peak, baselineMb: baseline, session: await call("session") }));
  await call("stop");
} finally {
  for (const close of closers.reverse()) await close().catch(() => {});
}
