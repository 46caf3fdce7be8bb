// Starting, stopping and scripting the test service from JavaScript tests (Vitest or
// node:test). The service runs as a child process; stop() ends it by its process id.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const SERVER = join(dirname(fileURLToPath(import.meta.url)), "server.mjs");

function firstLine(stream, timeoutMs) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("the test service did not start in time")), timeoutMs);
    stream.on("data", (chunk) => {
      text += chunk;
      const end = text.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        stream.removeAllListeners("data");
        stream.resume();
        resolve(JSON.parse(text.slice(0, end)));
      }
    });
    stream.on("end", () => reject(new Error("the test service ended before it started")));
  });
}

// Admin calls against a running service whose ports are known.
export function serviceHandle(ports) {
  const adminUrl = (path) => `http://127.0.0.1:${ports.admin}${path}`;
  const call = async (method, path, body) => {
    const response = await fetch(adminUrl(path), {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return response.json();
  };
  return {
    ...ports,
    // An https URL of one of the service's hosts.
    url: (host, path = "/") => `https://${host}:${ports.https}${path}`,
    addRule: (rule) => call("POST", "/rules", rule),
    removeRules: (credential) => call("DELETE", `/rules?credential=${encodeURIComponent(credential)}`),
    setQuota: (username, reply) => call("POST", "/quota", { username, ...reply }),
    seedFile: (credential, path, text) => call("POST", "/files", { credential, path, text }),
    readFile: (credential, path) =>
      call("GET", `/files?credential=${encodeURIComponent(credential)}&path=${encodeURIComponent(path)}`),
    journal: (filter = {}) => call("GET", `/journal?${new URLSearchParams(filter)}`),
    addCaptionAccount: (username) => call("POST", "/caption/accounts", username ? { username } : {}),
    seedCaption: (username, seed) => call("POST", "/caption/seed", { username, ...seed }),
    switchCaptionMode: (username, flags) => call("POST", "/caption/mode", { username, ...flags }),
    reviewCaption: (username, review) => call("POST", "/caption/review", { username, ...review }),
    scriptCaptionLibrary: (username, script) => call("POST", "/caption/library", { username, ...script }),
    captionLibrary: (username) => call("GET", `/caption/library?username=${encodeURIComponent(username)}`),
    captionState: (username) => call("GET", `/caption/state?username=${encodeURIComponent(username)}`),
  };
}

// Starts a service of its own; ca names where its certificate authority is written, sessions
// the file that keeps its sessions, parent the process whose end ends it.
export async function startTestService({ ca, lifetimeSeconds = 600, sessions, parent, env = process.env } = {}) {
  const args = [SERVER, "--lifetime", String(lifetimeSeconds)];
  if (ca) args.push("--ca", ca);
  if (sessions) args.push("--sessions", sessions);
  if (parent) args.push("--parent", String(parent));
  const child = spawn(process.execPath, args, { stdio: ["ignore", "pipe", "inherit"], env });
  const ports = await firstLine(child.stdout, 20000);
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    ...serviceHandle(ports),
    exited,
    async stop() {
      process.kill(ports.pid, "SIGTERM");
      await exited;
    },
  };
}

// The service of the CTest fixture, whose state file FL_TEST_SERVICE names (tests registered
// with the fixture get it); the fixture, not the test, stops it. Shared with the other tests of
// the run, so a test keeps to accounts and names of its own.
export function fixtureTestService(stateFile = process.env.FL_TEST_SERVICE) {
  if (!stateFile) throw new Error("FL_TEST_SERVICE is not set: run this test through ctest");
  return serviceHandle(JSON.parse(readFileSync(stateFile, "utf8")));
}
