// The upload calls of the service web API and the object-store uploads to the URLs they hand
// out: sessions, large files in parts with trailing digests, the finish list, one upload at a
// time per URL.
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
  folder = await mkdtemp(join(tmpdir(), "ferrylane-uploads-test-"));
  service = await startTestService({ ca: join(folder, "ca.pem") });
  ca = await readFile(join(folder, "ca.pem"));
});

after(async () => {
  await service.stop();
  await rm(folder, { recursive: true, force: true });
});

const sha1 = (data) => createHash("sha1").update(data).digest("hex");

// One request to a URL the service handed out (or to host + path), the body as a Buffer.
function send(target, { method = "POST", headers = {}, body, slowBody = false } = {}) {
  const url = new URL(target);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", servername: url.hostname, port: service.https, path: url.pathname, method, ca, headers: { host: url.host, ...headers } },
      (res) => {
        const parts = [];
        res.on("data", (chunk) => parts.push(chunk));
        res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(parts) }));
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    if (slowBody) {
      // Half now, half a little later, so that the request stays open meanwhile.
      const half = Math.floor(body.length / 2);
      req.write(body.subarray(0, half));
      setTimeout(() => req.end(body.subarray(half)), 200);
    } else {
      req.end(body);
    }
  });
}

const api = (credential, path, body) =>
  send(`https://app.ferrylane.localhost:${service.https}${path}`, {
    headers: { authorization: `Bearer ${credential}`, "content-type": "application/json" },
    body: Buffer.from(JSON.stringify(body)),
  }).then((reply) => ({ status: reply.status, json: JSON.parse(reply.body.toString()) }));

const part = (url, number, data, digest = sha1(data)) =>
  send(url.uploadUrl, {
    headers: { authorization: url.authorizationToken, "x-bz-part-number": String(number), "x-bz-content-sha1": "hex_digits_at_end" },
    body: Buffer.concat([data, Buffer.from(digest)]),
  });

test("a large file in parts lands whole once the finish lists every part's digest", async () => {
  const credential = `large-${Date.now()}`;
  const pieces = [Buffer.alloc(5000, 1), Buffer.alloc(3000, 2)];
  const start = await api(credential, "/api/storage/upload-large", { directory: "/Storage/a", fileName: "big.bin", size: 8000 });
  assert.equal(start.json.mode, "b2-large");
  const { parts } = (await api(credential, "/api/storage/upload-part-urls", { fileId: start.json.fileId, count: 2 })).json;
  assert.equal(parts.length, 2);

  assert.equal((await part(parts[0], 1, pieces[0], sha1("other"))).status, 400);
  assert.equal((await part(parts[0], 1, pieces[0])).status, 200);
  assert.equal((await part(parts[1], 2, pieces[1])).status, 200);

  const finish = { fileId: start.json.fileId, objectKey: start.json.objectKey, size: 8000, virtualPath: "/Storage/a/big.bin" };
  const wrong = await api(credential, "/api/storage/upload-large-finish", { ...finish, partSha1s: [sha1(pieces[1]), sha1(pieces[0])] });
  assert.equal(wrong.status, 400);
  const done = await api(credential, "/api/storage/upload-large-finish", { ...finish, partSha1s: pieces.map(sha1) });
  assert.equal(done.json.ok, true);

  const stored = await send(`https://f000.objects.localhost:${service.https}/file/bucket/${start.json.objectKey}`, {
    method: "GET",
    headers: { authorization: "t" },
  });
  assert.deepEqual(stored.body, Buffer.concat(pieces));
});

test("one upload URL takes one upload at a time, and its owner's peak is counted", async () => {
  const credential = `busy-${Date.now()}`;
  const session = (await api(credential, "/api/storage/upload-session", { directory: "/Storage", fileName: "x.bin", size: 4 })).json;
  assert.equal(session.mode, "b2");
  const upload = (body, slowBody) =>
    send(session.uploadUrl, {
      headers: { authorization: session.authorizationToken, "x-bz-file-name": session.fileName, "x-bz-content-sha1": "do_not_verify" },
      body,
      slowBody,
    });
  const first = upload(Buffer.alloc(200_000, 7), true);
  await new Promise((resolve) => setTimeout(resolve, 50));
  const second = await upload(Buffer.from("data"), false);
  assert.equal(second.status, 409);
  assert.equal((await first).status, 200);
  assert.equal((await upload(Buffer.from("data"), false)).status, 200);

  const wrongToken = await send(session.uploadUrl, { headers: { authorization: "nope", "x-bz-file-name": "y" }, body: Buffer.from("z") });
  assert.equal(wrongToken.status, 401);

  const stats = await (await fetch(`http://127.0.0.1:${service.admin}/uploads?credential=${credential}`)).json();
  assert.deepEqual(stats, { peak: 1, conflicts: 1, inFlight: 0 });

  const reused = (await api(credential, "/api/storage/upload-session", { directory: "/Storage", fileName: "x.bin", size: 4, reuseUploadUrl: true })).json;
  assert.equal(reused.uploadUrl, undefined);
});
