// What every browser test of the built interface needs: the test-only loopback host that
// serves it over the real shell core, and Debian's Chromium driven by playwright-core.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(new URL("../../desktop/web/package.json", import.meta.url));
export const { chromium } = require("playwright-core");

// The environment under which the app reaches a test service of the test's own by the service's
// host names: its plain port as the forward proxy, its certificate trusted.
export function serviceRoute(service) {
  return { FERRYLANE_SERVICE_PROXY: `http://127.0.0.1:${service.http}`, FERRYLANE_SERVICE_CERTIFICATE: service.certificate };
}

// Starts the loopback host on a fresh folder, which is also its home (its lock and support
// folders): `port` resolves once it listens, `stop` closes its standard input (its signal to
// end) and waits for it to go. env adds variables, such as serviceRoute(service).
export function startLoopbackHost(hostPath, folder, env = {}) {
  mkdirSync(folder, { recursive: true });
  const server = spawn(hostPath, [folder], { stdio: ["pipe", "pipe", "inherit"], env: { ...process.env, HOME: folder, ...env } });
  const port = new Promise((resolve, reject) => {
    let text = "";
    server.stdout.on("data", (chunk) => {
      text += chunk;
      const match = /listening (\d+)/.exec(text);
      if (match) resolve(Number(match[1]));
    });
    server.on("exit", (code) => reject(new Error(`loopback_host exited with ${code}`)));
  });
  const exited = new Promise((resolve) => server.on("exit", resolve));
  return { port, stop: async () => (server.stdin.end(), exited) };
}

// Chromium refuses to start as root without --no-sandbox; users never run it as root.
export function launchChromium(executablePath) {
  const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
  return chromium.launch({ executablePath, args, headless: true });
}
