// The release record the desktop app falls back to when it cannot update in place.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startTestService } from "../client.mjs";

let service;
before(async () => (service = await startTestService()));
after(async () => service.stop());

// The service's plain-HTTP port serves the same hosts, which is all this check needs.
const call = (method, body) =>
  fetch(`http://127.0.0.1:${service.http}/api/desktop/release`, {
    method,
    headers: { host: "app.ferrylane.localhost", ...(body ? { "content-type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });

test("answers 404 until a release is published, then the record without sign-in", async () => {
  assert.equal((await call("GET")).status, 404);
  const published = { version: "v1.4.0", downloadUrl: "https://ferrylane.localhost/download/FerryLane-1.4.0.dmg", notes: "Faster uploads.", extra: 1 };
  assert.equal((await call("POST", published)).status, 201);
  const reply = await call("GET");
  assert.equal(reply.status, 200);
  assert.deepEqual(await reply.json(), { version: "v1.4.0", downloadUrl: published.downloadUrl, notes: "Faster uploads." });
  assert.equal((await call("PUT")).status, 405);
});
