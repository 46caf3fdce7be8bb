// Files dragged onto the signed-in main window from outside, in Debian's Chromium against the
// real back end through the loopback host: the host's drag lines stand in for the window's drag
// events. A folder among the dragged paths shows "Open in Viewer" while over the window and
// opens in the viewer workspace when dropped; photos alone show nothing.
//
//   node window_drop_browser_test.mjs LOOPBACK_HOST CHROMIUM
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fixtureTestService } from "../service/client.mjs";
import { mainWindowPage, signInAsDemo, testCases } from "./harness.mjs";

const [hostPath, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-window-drop-"));
const home = join(folder, "app");
const shoot = join(home, "Beach shoot");
const photo = join(home, "loose.jpg");
const cases = testCases();
const closers = [];
const service = fixtureTestService();

try {
  mkdirSync(shoot, { recursive: true });
  writeFileSync(photo, "not really a photo");
  const { host, page, open } = await mainWindowPage({ hostPath, browserPath, folder: home, service, closers });
  await open();
  await signInAsDemo(page);
  const overlay = page.locator(".drop-overlay");

  await cases.check("photos alone show no overlay, a folder among them does until the drag leaves", async () => {
    host.windowFileDrag("enter", 200, 150, [photo]);
    host.windowFileDrag("over", 210, 160, [photo]);
    await page.waitForTimeout(300);
    assert.equal(await overlay.count(), 0);
    host.windowFileDrag("leave", 210, 160);
    host.windowFileDrag("enter", 200, 150, [photo, shoot]);
    await overlay.waitFor({ state: "visible" });
    assert.equal(await overlay.textContent(), "Open in Viewer");
    host.windowFileDrag("leave", 200, 150);
    await overlay.waitFor({ state: "detached" });
  });

  await cases.check("dropping a folder opens it in the viewer workspace", async () => {
    host.windowFileDrag("enter", 200, 150, [photo, shoot]);
    host.windowFileDrag("drop", 220, 170, [photo, shoot]);
    const viewer = page.locator("[data-workspace=viewer]");
    await viewer.waitFor({ state: "visible" });
    const tabs = viewer.getByRole("group", { name: "Open folders" });
    await page.waitForFunction(() => document.querySelector("[data-workspace=viewer] .viewer-tabs")?.textContent?.includes("Beach shoot"));
    assert.doesNotMatch(await tabs.textContent(), /loose/);
    assert.equal(await overlay.count(), 0);
  });
} finally {
  for (const close of closers.reverse()) await close().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
}

console.log(`# ${cases.passed()} passed, ${cases.failed()} failed`);
process.exit(cases.failed() === 0 && cases.passed() > 0 ? 0 : 1);
