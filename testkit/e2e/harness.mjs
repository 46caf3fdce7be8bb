// What every browser test of the built interface needs: the test-only loopback host that
// serves it over the real shell core, Debian's Chromium driven by playwright-core, and the
// test service standing in for the sign-in service and the service hosts.
import { spawn } from "node:child_process";
import { EventEmitter } from "node:events";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { request } from "node:https";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { createInterface } from "node:readline";
import { DEMO_EMAIL, LOGIN_CODE } from "../service/routes/accounts.mjs";
import { assertAccessible } from "./accessibility.mjs";

export { assertAccessible };

const require = createRequire(new URL("../../desktop/web/package.json", import.meta.url));
export const { chromium } = require("playwright-core");

// The environment under which the app reaches a test service of the test's own by the service's
// host names: its plain port as the forward proxy, its certificate trusted.
export function serviceRoute(service) {
  return { FERRYLANE_SERVICE_PROXY: `http://127.0.0.1:${service.http}`, FERRYLANE_SERVICE_CERTIFICATE: service.certificate };
}

// The lines a child prints, and a wait for one of them.
function lineWatch(stream) {
  const lines = [];
  const changed = new EventEmitter();
  createInterface({ input: stream }).on("line", (line) => {
    lines.push(line);
    changed.emit("line");
  });
  // Resolves with find(lines) once that is not undefined.
  const until = (find, what, timeoutMs) =>
    new Promise((resolve, reject) => {
      const done = () => (clearTimeout(timer), changed.off("line", check));
      const check = () => {
        const found = find(lines);
        if (found !== undefined) resolve((done(), found));
      };
      const timer = setTimeout(() => reject((done(), new Error(`loopback_host printed no ${what} within ${timeoutMs} ms`))), timeoutMs);
      changed.on("line", check);
      check();
    });
  return { lines, until };
}

// Starts the loopback host on a fresh folder, which is also its home (its lock and support
// folders). env adds variables, such as serviceRoute(service). Unless firstRun is set, the
// store starts with the first-run Finder question answered, so its dialog stays out of tests
// about other things.
//   port              resolves once it listens
//   nextDialog()      the next message box the page asked for: {title, text, kind, buttons}
//   answerDialog(l)   chooses button l in the oldest open box (none: dismisses it)
//   nextPicker()      the next file picker the page opened: {title, filters, multiple, directory, save, defaultPath}
//   answerPicker(p)   picks path p (or a list of paths) in the oldest open picker (none: cancels it)
//   waitForLine(re)   the first line it (or a program it started) printed that matches
//   stop()            closes its standard input (its signal to end) and waits for it to go
export function startLoopbackHost(hostPath, folder, env = {}, { firstRun = false } = {}) {
  mkdirSync(folder, { recursive: true });
  const store = join(folder, "settings.json");
  if (!firstRun && !existsSync(store)) writeFileSync(store, JSON.stringify({ appSettings: { finderDriveAsked: true } }));
  const server = spawn(hostPath, [folder], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, HOME: folder, ...env } });
  server.stdin.on("error", () => {}); // it may have ended first; stop() then just waits
  const exited = new Promise((resolve) => server.on("exit", resolve));
  const output = lineWatch(server.stdout);
  const first = (pattern) => (lines) => lines.map((l) => pattern.exec(l)).find(Boolean) ?? undefined;
  const port = Promise.race([
    output.until(first(/^listening (\d+)$/), "listening line", 20000).then((m) => Number(m[1])),
    exited.then((code) => Promise.reject(new Error(`loopback_host exited with ${code}`))),
  ]);
  let dialogsTaken = 0;
  const nextDialog = (timeoutMs = 20000) => {
    const index = dialogsTaken++;
    const shown = (lines) => lines.filter((l) => l.startsWith("dialog ")).map((l) => JSON.parse(l.slice(7)))[index];
    return output.until(shown, "dialog", timeoutMs);
  };
  let pickersTaken = 0;
  const nextPicker = (timeoutMs = 20000) => {
    const index = pickersTaken++;
    const shown = (lines) => lines.filter((l) => l.startsWith("picker ")).map((l) => JSON.parse(l.slice(7)))[index];
    return output.until(shown, "picker", timeoutMs);
  };
  return {
    port,
    nextDialog,
    nextPicker,
    answerPicker: (path) => server.stdin.write(path ? `pick ${[path].flat().join("\t")}\n` : "pick\n"),
    answerDialog: (label) => server.stdin.write(label ? `answer ${label}\n` : "answer\n"),
    // Files dragged onto the main window from outside: type enter, over, leave or drop; x, y in device pixels.
    windowFileDrag: (type, x, y, paths = []) => server.stdin.write(`drag ${type} ${x} ${y} ${paths.join("\t")}\n`),
    waitForLine: (pattern, timeoutMs = 20000) => output.until(first(pattern), `line like ${pattern}`, timeoutMs).then((m) => m.input),
    stop: async () => (server.stdin.end(), exited),
  };
}

// A loopback port nobody listens on right now, for a server the app starts on a port it is told.
export function freeLoopbackPort() {
  return new Promise((resolve, reject) => {
    const probe = createServer().once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The loopback host and a Chromium page for its main window, sign-in routed to the test service;
// `open(query)` loads the page (with more query parameters, each led by "&") once the test has added
// its own routes and listeners. closers gets what ends the host and the browser.
export async function mainWindowPage({ hostPath, browserPath, folder, service, closers, env = {}, contextOptions = {} }) {
  const host = startLoopbackHost(hostPath, folder, { ...serviceRoute(service), ...env });
  closers.push(() => host.stop());
  const port = await host.port;
  const browser = await launchChromium(browserPath);
  closers.push(() => browser.close());
  const context = await browser.newContext(contextOptions);
  await routeSignInToService(context, service);
  const page = await context.newPage();
  return { host, port, context, page, open: (query = "") => page.goto(`http://127.0.0.1:${port}/index.html?label=main${query}`) };
}

// Polls `check` until it gives a truthy value, which it returns; fails after `timeoutMs`.
export async function until(what, check, timeoutMs = 60_000, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, everyMs));
  }
}

// Chromium refuses to start as root without --no-sandbox; users never run it as root.
export function launchChromium(executablePath) {
  const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
  return chromium.launch({ executablePath, args, headless: true });
}

// One HTTPS request to the test service under one of the service's host names, trusting only
// the service's certificate authority: {status, headers, body (a Buffer)}.
export function serviceRequest(service, { hostname, method = "GET", path, headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const options = { host: "127.0.0.1", port: service.https, servername: hostname, path, method, ca: readFileSync(service.ca), headers: { ...headers, host: hostname } };
    const outgoing = request(options, (res) => {
      const parts = [];
      res.on("data", (c) => parts.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
      res.on("error", reject);
    });
    outgoing.on("error", reject);
    outgoing.end(body ?? undefined);
  });
}

// Keeps a browser context on the machine: the page reaches the sign-in service by its own name,
// and those requests go to the test service; the web font and any other outside address are
// refused. (The page's service API calls go through the shell's own fetch instead.)
export async function routeSignInToService(context, service) {
  await context.route((url) => !["127.0.0.1", "signin.localhost"].includes(url.hostname), (route) => route.abort());
  await context.route(/^https:\/\/signin\.localhost\//, async (route) => {
    const req = route.request();
    const url = new URL(req.url());
    try {
      const reply = await serviceRequest(service, { hostname: url.hostname, method: req.method(), path: url.pathname + url.search, headers: req.headers(), body: req.postDataBuffer() });
      await route.fulfill({ status: reply.status, headers: reply.headers, body: reply.body });
    } catch (error) {
      console.log(`# forward failed: ${error.message}`);
      await route.abort();
    }
  });
}

// The e-mail code steps of the sign-in screen, each checked for accessibility as it shows;
// what follows is up to the caller.
export async function submitLoginCode(page, email, code) {
  await page.waitForSelector("input[type=email]");
  await assertAccessible(page, "the sign-in e-mail step");
  await page.fill("input[type=email]", email);
  await page.click("text=Send login code");
  await page.waitForSelector("text=We sent a login code to your email. Enter it below.");
  await assertAccessible(page, "the sign-in code step");
  await page.fill("input[placeholder='6-digit code']", code);
  await page.click("button:has-text('Continue')");
}

// Signs the demo account (or another desktop account) in on a page showing the sign-in screen
// of a context routed with routeSignInToService, waits for the main window's workspaces and
// checks that screen.
export async function signInAsDemo(page, email = DEMO_EMAIL) {
  await page.waitForSelector("[data-screen=sign-in]");
  await submitLoginCode(page, email, LOGIN_CODE);
  await page.waitForSelector("[data-screen=app]", { timeout: 15000 });
  await page.waitForSelector("[data-meter=scans], [data-meter-failed=scans]", { timeout: 15000 });
  await assertAccessible(page, "the signed-in main window");
}

// Cases reported one line each, "ok - name" or "not ok - name" with the failure; a failing case
// does not stop the ones after it. failed() counts the failures so far.
export function testCases() {
  let failures = 0;
  let passes = 0;
  return {
    async check(name, fn) {
      try {
        await fn();
        passes++;
        console.log(`ok - ${name}`);
      } catch (error) {
        failures++;
        console.log(`not ok - ${name}\n${error.stack ?? error}`);
      }
    },
    failed: () => failures,
    passed: () => passes,
  };
}
