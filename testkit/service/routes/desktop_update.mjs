// What the desktop shell's http and updater plug-ins reach on the service host, without
// sign-in:
//   GET  /api/desktop/bytes/{n}                             n bytes (a sparse file, so large
//                                                          bodies cost the service no memory)
//   POST /api/desktop/update/releases/{name}                publishes a release under a name
//        {version, notes, pubDate, packageBase64, signature}
//   GET  /api/desktop/update/{target}/{arch}/{current}?release={name}
//                                                          that release, or 204 when none
//   GET  /api/desktop/update/packages/{name}                the release's package
// A release name keeps the tests that run at the same time apart.
import { open } from "node:fs/promises";
import { join } from "node:path";
import { json } from "../lib/paths.mjs";

const MAX_BYTES = 1 << 30;
const releases = new Map();
let sparse = null;

async function sparseFile(context) {
  if (!sparse) {
    sparse = join(context.objectsRoot, "..", "sparse-bytes");
    const handle = await open(sparse, "w");
    await handle.truncate(MAX_BYTES);
    await handle.close();
  }
  return sparse;
}

export async function desktopUpdate(request, context) {
  const { method, path, query, headers } = request;
  const bytes = /^\/api\/desktop\/bytes\/(\d+)$/.exec(path);
  if (method === "GET" && bytes) {
    const size = Math.min(Number(bytes[1]), MAX_BYTES);
    const body = size === 0 ? Buffer.alloc(0) : { path: await sparseFile(context), start: 0, end: size - 1 };
    return { status: 200, headers: { "content-type": "application/octet-stream" }, body };
  }
  const publish = /^\/api\/desktop\/update\/releases\/([\w-]+)$/.exec(path);
  if (method === "POST" && publish) {
    releases.set(publish[1], JSON.parse(request.body.toString("utf8")));
    return json(201, { ok: true });
  }
  const pkg = /^\/api\/desktop\/update\/packages\/([\w-]+)$/.exec(path);
  if (method === "GET" && pkg) {
    const release = releases.get(pkg[1]);
    if (!release) return json(404, { error: "No such package" });
    return { status: 200, headers: { "content-type": "application/octet-stream" }, body: Buffer.from(release.packageBase64, "base64") };
  }
  const check = /^\/api\/desktop\/update\/([^/]+)\/([^/]+)\/([^/]+)$/.exec(path);
  if (method === "GET" && check) {
    const name = query.get("release") ?? "";
    const release = releases.get(name);
    if (!release) return { status: 204, headers: {}, body: Buffer.alloc(0) };
    const host = headers.host;
    return json(200, {
      version: release.version,
      notes: release.notes ?? "",
      pub_date: release.pubDate ?? "2026-12-01T00:00:00Z",
      url: `https://${host}/api/desktop/update/packages/${name}`,
      signature: release.signature,
    });
  }
  return null;
}
