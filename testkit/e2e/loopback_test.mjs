// Browser test: the built web interface in Debian's Chromium (driven by playwright-core) calls
// the shell core through the test-only loopback transport: the page API is there, the grants
// hold by window label, events cross pages and the store is shared.
//
//   node loopback_test.mjs LOOPBACK_HOST CHROMIUM
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { assertAccessible, launchChromium, startLoopbackHost, testCases } from "./harness.mjs";


const [host, browserPath] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-loopback-"));
const server = startLoopbackHost(host, folder);
const port = await server.port;

const browser = await launchChromium(browserPath);
const { check, failed } = testCases();

try {
  const context = await browser.newContext();
  const open = async (label) => {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${port}/index.html?label=${label}`);
    await page.waitForFunction(() => Boolean(document.getElementById("root")?.dataset.screen));
    return page;
  };
  const invoke = (page, command, args = {}) =>
    page.evaluate(([c, a]) => window.__FERRY_LANE__.invoke(c, a).then((v) => ["ok", v ?? null], (e) => ["err", e]), [command, args]);

  const main = await open("main");
  const bar = await open("status-bar");
  const signin = await open("oauth-signin");

  await check("the page API object exists and answers the version", async () => {
    assert.equal(await main.evaluate(() => typeof window.__FERRY_LANE__), "object");
    assert.deepEqual(await invoke(main, "app.version"), ["ok", "1.0.1"]);
  });

  await check("each window's first screen passes the accessibility scan", async () => {
    for (const [page, label] of [[main, "main"], [bar, "status-bar"], [signin, "oauth-signin"]]) await assertAccessible(page, `the ${label} window`);
  });

  await check("grants hold by window label", async () => {
    const [outcome, board] = await invoke(bar, "transfer_board_snapshot");
    assert.equal(outcome, "ok");
    assert.deepEqual(board.active, []);
    assert.deepEqual(await invoke(signin, "transfer_board_snapshot"), ["err", "Command transfer_board_snapshot not allowed by ACL"]);
    assert.deepEqual(await invoke(main, "forward_oauth_message"), ["err", "Command forward_oauth_message not allowed by ACL"]);
    assert.deepEqual(await invoke(main, "no_such_command"), ["err", "Command no_such_command not found"]);
    assert.deepEqual(await invoke(bar, "process.exit"), ["err", "Command process.exit not allowed by ACL"]);
  });

  await check("a forged message without the page secret is refused", async () => {
    const status = await main.evaluate(async () => {
      const r = await fetch("/__loopback/ipc?page=nope", { method: "POST", body: JSON.stringify({ id: 1, cmd: "app.version" }) });
      return r.status;
    });
    assert.equal(status, 404);
  });

  await check("the call socket is refused without the page secret", async () => {
    const opened = await main.evaluate(
      () =>
        new Promise((resolve) => {
          const ws = new WebSocket(`ws://${location.host}/__loopback/ipc?page=nope`);
          ws.onopen = () => resolve(true);
          ws.onerror = () => resolve(false);
        }),
    );
    assert.equal(opened, false);
  });

  await check("events reach a page opened later, and the store is shared", async () => {
    const stage = await open("tether-stage");
    await stage.evaluate(() => {
      window.seen = [];
      return window.__FERRY_LANE__.event.listen("tether-stage-image", (e) => window.seen.push(e.payload));
    });
    await main.evaluate(() => window.__FERRY_LANE__.event.emit("tether-stage-image", { path: "/shots/1.jpg" }));
    await stage.waitForFunction(() => window.seen.length === 1);
    assert.deepEqual(await stage.evaluate(() => window.seen[0]), { path: "/shots/1.jpg" });

    await main.evaluate(async () => {
      const s = await window.__FERRY_LANE__.store.load("settings.json");
      await s.set("theme", "dark");
    });
    assert.equal(await bar.evaluate(async () => (await window.__FERRY_LANE__.store.load("settings.json")).get("theme")), "dark");
  });

  await check("a file drag line reaches the main window as its drag steps, paths and position", async () => {
    await main.evaluate(() => {
      window.drags = [];
      return window.__FERRY_LANE__.event.listen("window-file-drag", (e) => window.drags.push(e.payload));
    });
    server.windowFileDrag("enter", 120, 80, ["/tmp/Shoot one/a b.jpg", "/tmp/c.heic"]);
    server.windowFileDrag("leave", 120, 80);
    server.windowFileDrag("drop", 300, 45, ["/tmp/c.heic"]);
    await main.waitForFunction(() => window.drags.length === 3);
    assert.deepEqual(await main.evaluate(() => window.drags), [
      { type: "enter", paths: ["/tmp/Shoot one/a b.jpg", "/tmp/c.heic"], x: 120, y: 80 },
      { type: "leave", paths: [], x: 120, y: 80 },
      { type: "drop", paths: ["/tmp/c.heic"], x: 300, y: 45 },
    ]);
  });

  await check("over the call socket, calls of several megabytes and small ones in flight beside them each get their own answer", async () => {
    const path = join(folder, "large call.bin");
    // Last, since it replaces the main page with one whose calls use the socket.
    const socketPage = await context.newPage();
    const sockets = [];
    socketPage.on("websocket", (ws) => sockets.push(ws.url()));
    await socketPage.goto(`http://127.0.0.1:${port}/index.html?label=main&calls=socket`);
    await socketPage.waitForFunction(() => Boolean(document.getElementById("root")?.dataset.screen));
    const outcome = await socketPage.evaluate(async (target) => {
      const bytes = new Uint8Array(5 * 1024 * 1024 + 1);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919 + (i >> 11)) & 255;
      const api = window.__FERRY_LANE__;
      const small = Array.from({ length: 20 }, () => api.invoke("app.version"));
      await api.invoke("write_downloaded_file", { path: target, dataBase64: bytes.toBase64() });
      const [text, versions] = await Promise.all([api.invoke("read_local_file_base64", { path: target }), Promise.all(small)]);
      return { same: text === bytes.toBase64(), versions: [...new Set(versions)] };
    }, path);
    assert.deepEqual(outcome, { same: true, versions: ["1.0.1"] });
    assert.equal(sockets.length, 1);
    await socketPage.close();
  });
} finally {
  await browser.close();
  await server.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed() ? 1 : 0);
