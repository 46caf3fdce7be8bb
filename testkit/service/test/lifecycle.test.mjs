// What a development run relies on from one start of the service to the next: its sessions
// outlive a restart when it keeps them in a file, and its private folder (with the test
// authority) never outlives the service, whether it is stopped, its parent goes or it is killed.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { startTestService } from "../client.mjs";
import { DEMO_EMAIL, LOGIN_CODE } from "../routes/accounts.mjs";

let folder;
let env;

before(async () => {
  folder = await mkdtemp(join(tmpdir(), "ferrylane-lifecycle-test-"));
  env = { ...process.env, TMPDIR: join(folder, "tmp") };
  mkdirSync(env.TMPDIR);
});

after(() => rm(folder, { recursive: true, force: true }));

const start = (options = {}) => startTestService({ env, ...options });
const privateFolder = (service) => dirname(service.certificate);
const serviceFolders = () => readdirSync(env.TMPDIR).filter((name) => name.startsWith("ferrylane-service-"));

// One call over the plain-HTTP port, which serves the same hosts.
function send(service, host, path, { method = "POST", headers = {}, body } = {}) {
  const text = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", port: service.http, path, method, headers: { host, "content-type": "application/json", ...headers } },
      (res) => {
        const parts = [];
        res.on("data", (chunk) => parts.push(chunk));
        res.on("end", () => resolve({ status: res.statusCode, json: JSON.parse(Buffer.concat(parts).toString("utf8") || "null") }));
      },
    );
    req.on("error", reject);
    req.end(text);
  });
}

async function signInDemo(service) {
  const headers = { "x-api-key": "pk_ferrylane_test" };
  const login = await send(service, "signin.localhost", "/auth/passwordless/login", { headers, body: { email: DEMO_EMAIL, passwordlessToken: LOGIN_CODE } });
  const memberToken = login.json.data.tokens.accessToken;
  const session = await send(service, "app.ferrylane.localhost", "/api/auth/autodownload-session", { body: { memberstackToken: memberToken } });
  return { memberToken, accessToken: session.json.sftpgo.accessToken };
}

async function sessionsKnown(service, { memberToken, accessToken }) {
  const member = await send(service, "signin.localhost", "/member", { method: "GET", headers: { "x-api-key": "k", authorization: `Bearer ${memberToken}` } });
  const credential = await send(service, "app.ferrylane.localhost", "/api/sftpgo-user/download-credential", { method: "GET", headers: { authorization: `Bearer ${accessToken}` } });
  return { member: member.json.data?.auth.email ?? null, storage: credential.status };
}

test("sessions kept in a file outlive a restart; without the file they do not", async () => {
  const sessions = join(folder, "run", "sessions.json");
  const first = await start({ sessions });
  const tokens = await signInDemo(first);
  await first.stop();
  assert.equal(statSync(sessions).mode & 0o777, 0o600);
  assert.ok(!(await readFile(sessions, "utf8")).includes(LOGIN_CODE));

  const again = await start({ sessions });
  assert.deepEqual(await sessionsKnown(again, tokens), { member: DEMO_EMAIL, storage: 200 });
  await again.stop();

  const forgetful = await start();
  assert.deepEqual(await sessionsKnown(forgetful, tokens), { member: null, storage: 401 });
  await forgetful.stop();
});

test("the private folder holds no private key and goes when the service is stopped", async () => {
  const service = await start();
  const own = privateFolder(service);
  assert.equal(statSync(own).mode & 0o777, 0o700);
  assert.deepEqual(readdirSync(own).filter((name) => name.endsWith(".key")), []);
  await service.stop();
  assert.equal(existsSync(own), false);
});

test("the service ends with its parent and takes its folder along", async () => {
  const parent = spawn("sleep", ["60"]);
  const service = await start({ parent: parent.pid });
  const own = privateFolder(service);
  parent.kill("SIGKILL");
  await service.exited;
  assert.equal(existsSync(own), false);
});

test("a killed service's folder is removed by the next start, a running one's is kept", async () => {
  const running = await start();
  const killed = await start();
  process.kill(killed.pid, "SIGKILL");
  await killed.exited;
  assert.equal(existsSync(privateFolder(killed)), true);

  const next = await start();
  assert.equal(existsSync(privateFolder(killed)), false);
  assert.equal(existsSync(privateFolder(running)), true);
  await Promise.all([running.stop(), next.stop()]);
  assert.deepEqual(serviceFolders(), []);
});
