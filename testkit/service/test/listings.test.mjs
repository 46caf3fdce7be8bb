// Folder listings as the desktop's Finder drive asks for them: object-store accounts listed by
// the service, rules that pick one action of /api/storage/files, and scripted storage-server
// listings.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startTestService } from "../client.mjs";

let service;
let folder;
let ca;

before(async () => {
  folder = await mkdtemp(join(tmpdir(), "ferrylane-listings-test-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
  ca = await readFile(join(folder, "ca.pem"));
});

after(async () => {
  await service.stop();
  await rm(folder, { recursive: true, force: true });
});

function send(host, path, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", servername: host, port: service.https, path, method, ca, headers: { host, ...headers } },
      (res) => {
        const parts = [];
        res.on("data", (chunk) => parts.push(chunk));
        res.on("end", () => resolve({ status: res.statusCode, text: Buffer.concat(parts).toString() }));
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

const admin = (path, body) =>
  fetch(`http://127.0.0.1:${service.admin}${path}`, { method: "POST", body: JSON.stringify(body) }).then((r) => r.json());

const listCall = (token, body) =>
  send("app.ferrylane.localhost", "/api/storage/files", {
    method: "POST",
    headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
    body: JSON.stringify(body),
  });

test("an object-store account is listed by the service from its objects", async () => {
  const token = `objects-${Date.now()}`;
  await admin("/object-accounts", {
    credential: token,
    files: [{ path: "/Storage/A/x.jpg", text: "abc" }, { path: "/Storage/A/Sub", kind: "dir" }],
  });
  const listed = JSON.parse((await listCall(token, { action: "list", path: "/Storage/A" })).text);
  assert.equal(listed.mode, "b2");
  assert.deepEqual(listed.files.map((f) => [f.name, f.size]), [["Sub", -1], ["x.jpg", 3]]);
  assert.equal(typeof listed.files[1].last_modified, "number");
  assert.deepEqual(JSON.parse((await listCall(token, { action: "list", path: "/Storage/none" })).text).files, []);
  // Structure edits of the account are the service's too; other accounts and other actions keep
  // the ordinary answer.
  assert.equal(JSON.parse((await listCall(token, { action: "mkdir", path: "/Storage/A" })).text).mode, "b2");
  assert.equal(JSON.parse((await listCall(token, { action: "copy", path: "/Storage/A" })).text).mode, "sftpgo");
  assert.equal(JSON.parse((await listCall("other", { action: "list", path: "/Storage/A" })).text).mode, "sftpgo");
});

test("a rule can pick one action of a JSON body", async () => {
  const token = `action-${Date.now()}`;
  await service.addRule({ credential: token, role: "service", action: "list", status: 503, body: "busy", times: 1 });
  assert.equal((await listCall(token, { action: "delete", path: "/Storage/x" })).status, 200);
  assert.equal((await listCall(token, { action: "list", path: "/Storage/x" })).status, 503);
  assert.equal((await listCall(token, { action: "list", path: "/Storage/x" })).status, 200);
});

test("scripted storage-server listings answer per credential and folder", async () => {
  const key = `listing-${Date.now()}`;
  await admin("/listings", { credential: key, path: "/Storage/S", entries: [{ name: "a", mode: "40755" }] });
  await admin("/listings", { credential: key, path: "/Storage/G", generate: { files: 3, folders: 1 } });
  await admin("/listings", { credential: key, path: "/Storage/E", status: 403, body: "denied" });
  const dirs = (path, apiKey = key) =>
    send("storage.ferrylane.localhost", `/api/v2/user/dirs?path=${encodeURIComponent(path)}`, {
      headers: { "x-sftpgo-api-key": apiKey },
    });
  assert.deepEqual(JSON.parse((await dirs("/Storage/S")).text), [{ name: "a", mode: "40755" }]);
  const generated = JSON.parse((await dirs("/Storage/G")).text);
  assert.deepEqual(generated.map((e) => e.name), ["folder-0001", "file-000001.jpg", "file-000002.jpg", "file-000003.jpg"]);
  assert.deepEqual(await dirs("/Storage/E"), { status: 403, text: "denied" });
  assert.equal((await dirs("/Storage/S", "someone-else")).status, 404);  // that account has no such folder
});
