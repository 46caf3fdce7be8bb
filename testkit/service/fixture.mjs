#!/usr/bin/env node
// The CTest fixture around the test service:
//
//   node fixture.mjs start --state FILE --ca FILE --log FILE [--sessions FILE] [--lifetime SECONDS] [--parent PID]
//   node fixture.mjs stop --state FILE
//
// start runs the service in the background, waits for its first line and writes it to the
// state file, which tests read to find the ports; stop ends that process by its id. The
// service lives an hour unless --lifetime says otherwise (0: no limit), and ends with the
// process --parent names; --sessions keeps its sessions in that file across restarts.
import { spawn } from "node:child_process";
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const SERVER = join(dirname(fileURLToPath(import.meta.url)), "server.mjs");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function args(argv) {
  const result = {};
  for (let i = 0; i < argv.length; i += 2) result[argv[i].replace(/^--/, "")] = argv[i + 1];
  return result;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The state file may outlive its service (one that ended with its parent or its lifetime):
// its process id then names a service only while that process still runs server.mjs.
function ours(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(SERVER);
  } catch {
    return !existsSync("/proc/self/cmdline") && alive(pid);
  }
}

async function stop({ state }) {
  if (!existsSync(state)) return;
  const { pid } = JSON.parse(readFileSync(state, "utf8"));
  if (!ours(pid)) return rmSync(state, { force: true });
  process.kill(pid, "SIGTERM");
  for (let i = 0; i < 100 && alive(pid); i += 1) await sleep(50);
  if (alive(pid)) process.kill(pid, "SIGKILL");
  rmSync(state, { force: true });
}

async function start({ state, ca, log, sessions, lifetime = "3600", parent }) {
  await stop({ state });
  mkdirSync(dirname(state), { recursive: true });
  const outPath = `${state}.out`;
  const out = openSync(outPath, "w");
  const err = openSync(log ?? `${state}.log`, "w");
  // An hour at most by default, so that an interrupted test run does not leave the service behind.
  const extra = [...(sessions ? ["--sessions", sessions] : []), ...(parent ? ["--parent", parent] : [])];
  const child = spawn(process.execPath, [SERVER, "--ca", ca, "--lifetime", lifetime, ...extra], {
    detached: true,
    stdio: ["ignore", out, err],
  });
  child.unref();
  closeSync(out);
  closeSync(err);
  for (let i = 0; i < 400; i += 1) {
    const text = existsSync(outPath) ? readFileSync(outPath, "utf8") : "";
    if (text.includes("\n")) {
      const temp = `${state}.tmp`;
      writeFileSync(temp, text.slice(0, text.indexOf("\n") + 1));
      renameSync(temp, state);
      return;
    }
    if (child.exitCode !== null) break;
    await sleep(50);
  }
  throw new Error(`the test service did not start; see ${log ?? `${state}.log`}`);
}

const [command, ...rest] = process.argv.slice(2);
const options = args(rest);
if (command === "start") await start(options);
else if (command === "stop") await stop(options);
else throw new Error("usage: fixture.mjs start|stop --state FILE [--ca FILE] [--log FILE] [--sessions FILE] [--lifetime SECONDS] [--parent PID]");
