// The image proxy's thumbnails and the RAW previews: a small JPEG for a named photo, refusals
// without one, and every request in the journal.
import assert from "node:assert/strict";
import { request } from "node:http";
import { after, before, test } from "node:test";
import { startTestService } from "../client.mjs";

let service;
before(async () => (service = await startTestService()));
after(() => service.stop());

function get(host, path) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port: service.http, path, headers: { host } }, (res) => {
      const parts = [];
      res.on("data", (chunk) => parts.push(chunk));
      res.on("end", () => resolve({ status: res.statusCode, type: res.headers["content-type"], body: Buffer.concat(parts) }));
    });
    req.on("error", reject);
    req.end();
  });
}

const isJpeg = (body) => body[0] === 0xff && body[1] === 0xd8 && body.at(-2) === 0xff && body.at(-1) === 0xd9;

test("thumbnails and RAW previews answer a small JPEG, and only for a named photo with its token", async () => {
  const cases = [
    ["img.ferrylane.localhost", "/thumbnail?server=s&username=u&filepath=%2FStorage%2Fa.jpg&width=560", 200],
    ["img.ferrylane.localhost", "/thumbnail?width=560", 404],
    ["app.ferrylane.localhost", "/api/raw-preview/s/u/Storage/a.cr3?token=t", 200],
    ["app.ferrylane.localhost", "/api/raw-preview/s/u/Storage/a.cr3", 401],
  ];
  for (const [host, path, status] of cases) {
    const reply = await get(host, path);
    assert.equal(reply.status, status, `${host}${path}`);
    if (status === 200) assert.ok(reply.type === "image/jpeg" && isJpeg(reply.body), `${path} is a JPEG`);
  }
  const journal = await service.journal({ path: "/thumbnail" });
  assert.equal(journal.entries.filter((e) => e.host === "img.ferrylane.localhost").length, 2);
});
