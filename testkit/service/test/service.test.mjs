// The test service's own checks: the object store, faults and the journal, through the same
// helper Vitest suites use.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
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
  folder = await mkdtemp(join(tmpdir(), "ferrylane-service-test-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
  ca = await readFile(join(folder, "ca.pem"));
});

after(async () => {
  await service.stop();
  await rm(folder, { recursive: true, force: true });
});

// One request over TLS, trusting only the service's authority; the body as a Buffer.
function send(host, path, { method = "GET", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", servername: host, port: service.https, path, method, ca, headers: { host, ...headers } },
      (res) => {
        const parts = [];
        res.on("data", (chunk) => parts.push(chunk));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

const sha1 = (data) => createHash("sha1").update(data).digest("hex");

test("object store keeps uploads and serves them whole and in ranges", async () => {
  const data = Buffer.from("0123456789".repeat(100));
  const name = `photos/${Date.now()}/a b.jpg`;
  const upload = await send("upload.objects.localhost", "/b2api/v2/b2_upload_file/bucket/token", {
    method: "POST",
    headers: { authorization: "upload-token", "x-bz-file-name": encodeURIComponent(name), "x-bz-content-sha1": sha1(data) },
    body: data,
  });
  assert.equal(upload.status, 200);
  assert.equal(JSON.parse(upload.body).contentSha1, sha1(data));

  const path = `/file/bucket/${name.split("/").map(encodeURIComponent).join("/")}`;
  const whole = await send("f000.objects.localhost", path, { headers: { authorization: "download-token" } });
  assert.equal(whole.status, 200);
  assert.deepEqual(whole.body, data);
  const range = await send("f000.objects.localhost", path, { headers: { authorization: "t", range: "bytes=10-19" } });
  assert.equal(range.status, 206);
  assert.equal(range.headers["content-range"], "bytes 10-19/1000");
  assert.equal(range.body.toString(), "0123456789");
  const past = await send("f000.objects.localhost", path, { headers: { authorization: "t", range: "bytes=5000-" } });
  assert.equal(past.status, 416);
});

test("object store refuses a part whose digest does not match", async () => {
  const reply = await send("upload.objects.localhost", "/b2api/v2/b2_upload_part/4_zfile", {
    method: "POST",
    headers: { authorization: "t", "x-bz-part-number": "1", "x-bz-content-sha1": sha1("other") },
    body: "part",
  });
  assert.equal(reply.status, 400);
  assert.equal(JSON.parse(reply.body).message, "Sha1 did not match data received");
});

test("a throttled reply takes its time and the journal counts parallel object-store requests", async () => {
  const credential = `throttle-${Date.now()}`;
  await service.addRule({
    credential,
    role: "objects",
    status: 200,
    body: "x".repeat(4000),
    faults: { throttleBytesPerSecond: 10000 },
  });
  const started = Date.now();
  const replies = await Promise.all(
    [1, 2, 3].map(() => send("f000.objects.localhost", "/file/b/slow", { headers: { authorization: credential } })),
  );
  assert.ok(Date.now() - started >= 300);
  for (const reply of replies) assert.equal(reply.body.length, 4000);
  const journal = await service.journal({ credential });
  assert.equal(journal.entries.length, 3);
  assert.ok(journal.peakObjectStore >= 3);
});

test("a rule naming query parameters fits only requests that carry them", async () => {
  const credential = `query-${Date.now()}`;
  await service.addRule({ credential, role: "objects", query: { path: "/mine" }, status: 418, body: "mine" });
  const ask = (search) => send("f000.objects.localhost", `/file/b/x${search}`, { headers: { authorization: credential } });
  assert.equal((await ask("?path=%2Fmine")).status, 418);
  for (const other of ["", "?path=%2Fother", "?path=%2Fmine%2F"]) assert.notEqual((await ask(other)).status, 418, other);
});

test("paths that leave the user's folder are refused", async () => {
  const reply = await send("storage.ferrylane.localhost", "/api/v2/user/files?path=%2F..%2F..%2Fetc%2Fpasswd", {
    headers: { "x-sftpgo-api-key": "k" },
  });
  assert.equal(reply.status, 400);
});
