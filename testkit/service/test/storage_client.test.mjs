// The storage client's service calls: allowance holds against the account's storage, upload
// scans, the rename settings with their sequence, and the caption configuration's plan.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startTestService } from "../client.mjs";
import { DEMO_EMAIL, LOGIN_CODE } from "../routes/accounts.mjs";

let service;
let folder;
let ca;
let token;

function send(host, path, { method = "POST", headers = {}, body, raw = false } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", servername: host, port: service.https, path, method, ca, headers: { host, "content-type": "application/json", ...headers } },
      (res) => {
        const parts = [];
        res.on("data", (chunk) => parts.push(chunk));
        res.on("end", () => {
          const data = Buffer.concat(parts);
          if (raw) return resolve({ status: res.statusCode, body: data });
          const text = data.toString("utf8");
          resolve({ status: res.statusCode, json: text ? JSON.parse(text) : null });
        });
      },
    );
    req.on("error", reject);
    req.end(body === undefined || Buffer.isBuffer(body) ? body : JSON.stringify(body));
  });
}

const api = (path, body, method = "POST") =>
  send("app.ferrylane.localhost", path, { method, body, headers: { authorization: `Bearer ${token}` } });
const admin = async (method, path, body) =>
  (await fetch(`http://127.0.0.1:${service.admin}${path}`, { method, body: body && JSON.stringify(body) })).json();

before(async () => {
  folder = await mkdtemp(join(tmpdir(), "ferrylane-storage-client-test-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
  ca = await readFile(join(folder, "ca.pem"));
  const signIn = (path, body) => send("signin.localhost", path, { body, headers: { "x-api-key": "pk_ferrylane_test" } });
  await signIn("/auth/passwordless/login/send", { email: DEMO_EMAIL });
  const login = await signIn("/auth/passwordless/login", { email: DEMO_EMAIL, passwordlessToken: LOGIN_CODE });
  const session = await send("app.ferrylane.localhost", "/api/auth/autodownload-session", { body: { memberstackToken: login.json.data.tokens.accessToken } });
  token = session.json.sftpgo.accessToken;
});

after(async () => {
  await service.stop();
  await rm(folder, { recursive: true, force: true });
});

const reserve = (bytes) => api("/api/quota/hold", { action: "reserve", server: "s", username: "demo", bytes });

test("holds count against the storage left and settle into the ledger", async () => {
  await service.setQuota("demo", { used_quota_size: 900, total_quota_size: 1000 });
  const first = await reserve(60);
  assert.equal(first.status, 200);
  assert.match(first.json.holdId, /^hold_/);
  assert.equal((await reserve(60)).status, 413, "60 more bytes would pass the total while the first hold is open");
  const settled = await api("/api/quota/hold", { action: "settle", server: "s", username: "demo", holdId: first.json.holdId, ledgerKey: first.json.ledgerKey, keptBytes: 60 });
  assert.equal(settled.status, 200);
  assert.equal((await api("/api/quota/hold", { action: "reserve", server: "s", username: "other", bytes: 1 })).status, 403);
  const state = await admin("GET", "/storage-client?username=demo");
  assert.deepEqual(
    state.ledger.map((entry) => entry.action),
    ["reserve", "refused", "settle"],
  );
  assert.equal(state.openHolds, 0);
});

test("scans, rename settings and the caption plan answer the signed-in user only", async () => {
  assert.equal((await api("/api/storage/upload-scan", {})).status, 200);
  assert.equal((await admin("GET", "/storage-client?username=demo")).scans, 1);
  await admin("POST", "/storage-client", { username: "demo", planKey: "advanced_yearly", rename: { configured: true, sequence: 30 } });
  assert.equal((await api("/api/caption/config", undefined, "GET")).json.planAccess.planKey, "advanced_yearly");
  assert.equal((await api("/api/sync/rename-seq/reset", { sequence: 31, padWidth: 5 })).status, 200);
  assert.deepEqual((await api("/api/sync/rename-status", undefined, "GET")).json, {
    configured: true,
    isPaused: false,
    pattern: "{headline}_{seqn}",
    padWidth: 5,
    sequence: 31,
  });
  assert.equal((await api("/api/sync/rename-seq/reset", { sequence: 0 })).status, 400);
  const signedIn = token;
  token = "at_forged";
  assert.equal((await api("/api/sync/rename-status", undefined, "GET")).status, 401);
  token = signedIn;
});

test("the object-store account downloads by tickets that open their own object only", async () => {
  const bytes = Buffer.from("object bytes");
  const opened = (await api("/api/storage/upload-session", { directory: "/Storage/Tickets", fileName: "a.jpg", size: bytes.length })).json;
  const upload = new URL(opened.uploadUrl);
  const stored = await send(upload.hostname, upload.pathname, {
    body: bytes,
    headers: { authorization: opened.authorizationToken, "x-bz-file-name": encodeURIComponent(opened.fileName), "x-bz-content-sha1": "do_not_verify" },
  });
  assert.equal(stored.status, 200);
  const ticketFor = (path) => api("/api/storage/files", { action: "download", path });
  assert.deepEqual((await ticketFor("/Storage/Tickets/a.jpg")).json, { mode: "sftpgo" }, "other accounts keep the storage server");

  await admin("POST", "/storage-client", { username: "demo", objectStore: true });
  const ticket = (await ticketFor("/Storage/Tickets/a.jpg")).json;
  assert.equal(ticket.mode, "b2");
  assert.equal(ticket.size, bytes.length);
  const url = new URL(ticket.url);
  assert.equal(url.hostname, "f000.objects.localhost");
  const download = (authorization, path = url.pathname) => send(url.hostname, path, { method: "GET", raw: true, headers: { authorization } });
  const fetched = await download(ticket.authorization);
  assert.equal(fetched.status, 200);
  assert.ok(fetched.body.equals(bytes));
  assert.equal((await download("dl_forged")).status, 401);
  assert.equal((await download(ticket.authorization, url.pathname.replace("a.jpg", "b.jpg"))).status, 401);
  assert.equal((await ticketFor("/Storage/Tickets/missing.jpg")).status, 404);
  await admin("POST", "/storage-client", { username: "demo", objectStore: false });
});
