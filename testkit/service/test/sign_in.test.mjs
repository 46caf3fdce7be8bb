// The sign-in endpoints: the sign-in service's e-mail code flow and the service API's session
// exchange, as the desktop page calls them.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startTestService } from "../client.mjs";
import { DEMO_EMAIL, LOGIN_CODE, UPGRADE_EMAIL } from "../routes/accounts.mjs";

let service;
let folder;
let ca;

before(async () => {
  folder = await mkdtemp(join(tmpdir(), "ferrylane-signin-test-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
  ca = await readFile(join(folder, "ca.pem"));
});

after(async () => {
  await service.stop();
  await rm(folder, { recursive: true, force: true });
});

function send(host, path, { method = "POST", headers = {}, body } = {}) {
  const text = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", servername: host, port: service.https, path, method, ca, headers: { host, "content-type": "application/json", ...headers } },
      (res) => {
        const parts = [];
        res.on("data", (chunk) => parts.push(chunk));
        res.on("end", () => {
          const raw = Buffer.concat(parts).toString("utf8");
          resolve({ status: res.statusCode, headers: res.headers, json: raw ? JSON.parse(raw) : null });
        });
      },
    );
    req.on("error", reject);
    req.end(text);
  });
}

const signIn = (path, body, headers = {}) => send("signin.localhost", path, { body, headers: { "x-api-key": "pk_ferrylane_test", ...headers } });
const api = (path, body, headers) => send("app.ferrylane.localhost", path, { body, headers });

async function memberToken(email) {
  assert.equal((await signIn("/auth/passwordless/login/send", { email })).status, 200);
  const login = await signIn("/auth/passwordless/login", { email, passwordlessToken: LOGIN_CODE });
  assert.equal(login.status, 200);
  return login.json.data.tokens.accessToken;
}

test("the demo account signs in with its code and gets a storage session", async () => {
  const token = await memberToken(DEMO_EMAIL);
  const member = await send("signin.localhost", "/member", { method: "GET", headers: { "x-api-key": "k", authorization: `Bearer ${token}` } });
  assert.equal(member.json.data.auth.email, DEMO_EMAIL);

  const session = await api("/api/auth/autodownload-session", { memberstackToken: token });
  assert.equal(session.json.status, "ok");
  assert.equal(session.json.member.email, DEMO_EMAIL);
  assert.ok(session.json.sftpgo.expiresAt < 1e10, "expiry in seconds");
  assert.equal((await api("/api/auth/sync-setup", { memberstackToken: token })).json.status, "ok");

  const credential = await send("app.ferrylane.localhost", "/api/sftpgo-user/download-credential", {
    method: "GET",
    headers: { authorization: `Bearer ${session.json.sftpgo.accessToken}` },
  });
  assert.equal(credential.json.apiKey, "key_demo");
});

test("an account without the desktop plan is told so", async () => {
  const session = await api("/api/auth/autodownload-session", { memberstackToken: await memberToken(UPGRADE_EMAIL) });
  assert.equal(session.json.status, "plan_required");
});

test("a wrong code, an unknown member and an unknown token are refused", async () => {
  const wrong = await signIn("/auth/passwordless/login", { email: DEMO_EMAIL, passwordlessToken: "000000" });
  assert.deepEqual([wrong.status, wrong.json.error.message], [400, "Invalid or expired code"]);
  assert.equal((await signIn("/auth/passwordless/login/send", { email: "nobody@x" })).json.error.code, "member-not-found");
  assert.equal((await api("/api/auth/autodownload-session", { memberstackToken: "mt_forged" })).status, 401);
});

test("the sign-in API answers the page's preflight for its origin", async () => {
  const preflight = await send("signin.localhost", "/auth/passwordless/login", {
    method: "OPTIONS",
    headers: { origin: "http://127.0.0.1:5000", "access-control-request-headers": "x-api-key,content-type" },
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers["access-control-allow-origin"], "http://127.0.0.1:5000");
  assert.equal(preflight.headers["access-control-allow-credentials"], "true");
});
