// The upload calls of the service web API (upload sessions and their completion, large files
// in parts: start, part URLs, finish, cancel) and the object-store uploads to the URLs they
// hand out. Each part body ends with the 40 hex digits of its SHA-1, which are checked, and
// the finish must list every part's digest in order. Objects land in the object folder under
// their object key, where the download URLs serve them.
import { createHash } from "node:crypto";
import { createReadStream, createWriteStream } from "node:fs";
import { mkdir, open, rm } from "node:fs/promises";
import { dirname, join } from "node:path";
import { pipeline } from "node:stream/promises";
import { UPLOAD_HOST } from "../lib/hosts.mjs";
import { inside, json } from "../lib/paths.mjs";
import { uploadUrlId } from "../lib/upload_book.mjs";

const sha1 = (value) => {
  const data = Buffer.isBuffer(value) ? value : Buffer.from(String(value));
  const hash = createHash("sha1");
  for (let at = 0; at < data.length; at += 1 << 30) hash.update(data.subarray(at, at + (1 << 30)));
  return hash.digest("hex");
};
const failure = (status, code, message) => json(status, { code, message, status });
const DIGEST_LENGTH = 40;
const WRITE_SLICE = 64 << 20;

// Writes a body of any size (fs.writeFile stops at 2 GiB).
async function writeWhole(target, data) {
  await mkdir(dirname(target), { recursive: true });
  const handle = await open(target, "w");
  try {
    for (let at = 0; at < data.length; at += WRITE_SLICE) {
      const slice = data.subarray(at, at + WRITE_SLICE);
      let written = 0;
      while (written < slice.length) written += (await handle.write(slice, written, slice.length - written)).bytesWritten;
    }
  } finally {
    await handle.close();
  }
}

function parse(body) {
  try {
    const value = JSON.parse(body.toString("utf8"));
    return value !== null && typeof value === "object" ? value : null;
  } catch {
    return null;
  }
}

// The object store's address as the client reached this service.
function uploadBase(request) {
  const port = /:(\d+)$/.exec(request.headers.host ?? "")?.[1];
  return `https://${UPLOAD_HOST}${port ? `:${port}` : ""}`;
}

function objectKeyOf(request, body) {
  const owner = sha1(String(request.credential)).slice(0, 12);
  const directory = String(body.directory ?? "/Storage").replace(/^\/+|\/+$/g, "");
  return `${owner}/${directory}/${String(body.fileName ?? "")}`;
}

function virtualPathOf(body) {
  return `${String(body.directory ?? "/Storage").replace(/\/+$/, "")}/${String(body.fileName ?? "")}`;
}

function uploadSession(request, context, body) {
  const objectKey = objectKeyOf(request, body);
  const reply = { mode: "b2", fileName: objectKey, objectKey, virtualPath: virtualPathOf(body) };
  // Asked to reuse its last URL, the client gets no new one.
  if (body.reuseUploadUrl !== true) {
    const url = context.uploads.issue(request.credential);
    reply.uploadUrl = `${uploadBase(request)}/b2api/v2/b2_upload_file/bucket/${url.id}`;
    reply.authorizationToken = url.token;
  }
  return json(200, reply);
}

function startLarge(request, context, body) {
  const fileId = `4_zlarge_${createHash("sha1").update(`${Date.now()}-${Math.random()}`).digest("hex").slice(0, 20)}`;
  const objectKey = objectKeyOf(request, body);
  context.uploads.large.set(fileId, {
    owner: request.credential,
    objectKey,
    size: Number(body.size),
    parts: new Map(),
    state: "open",
  });
  return json(200, { mode: "b2-large", fileId, objectKey, virtualPath: virtualPathOf(body) });
}

function largeOf(request, context, body) {
  const large = context.uploads.large.get(String(body.fileId ?? ""));
  return large && large.owner === request.credential && large.state === "open" ? large : null;
}

function partUrls(request, context, body) {
  const large = largeOf(request, context, body);
  if (!large) return failure(400, "bad_request", "Unknown large file");
  const count = Number(body.count);
  if (!Number.isInteger(count) || count < 1 || count > 32) return failure(400, "bad_request", "Invalid count");
  const parts = [];
  for (let i = 0; i < count; i += 1) {
    const url = context.uploads.issue(request.credential, body.fileId);
    parts.push({ uploadUrl: `${uploadBase(request)}/b2api/v2/b2_upload_part/${body.fileId}/${url.id}`, authorizationToken: url.token });
  }
  return json(200, { parts });
}

async function finishLarge(request, context, body) {
  const large = largeOf(request, context, body);
  if (!large) return failure(400, "bad_request", "Unknown large file");
  const sha1s = Array.isArray(body.partSha1s) ? body.partSha1s : [];
  if (sha1s.length !== large.parts.size || sha1s.length < 2) return failure(400, "bad_request", "Part list does not match the parts uploaded");
  let total = 0;
  for (let number = 1; number <= sha1s.length; number += 1) {
    const part = large.parts.get(number);
    if (!part || part.sha1 !== sha1s[number - 1]) return failure(400, "bad_request", `Part ${number} does not match its digest`);
    total += part.length;
  }
  if (total !== large.size || Number(body.size) !== large.size) return failure(400, "bad_request", "Size does not match the parts");
  const target = inside(context.objectsRoot, large.objectKey);
  if (target === null) return failure(400, "bad_request", "Invalid object key");
  await mkdir(dirname(target), { recursive: true });
  const out = createWriteStream(target);
  for (let number = 1; number <= sha1s.length; number += 1) {
    await pipeline(createReadStream(large.parts.get(number).path), out, { end: false });
  }
  await new Promise((resolve, reject) => out.end((error) => (error ? reject(error) : resolve())));
  large.state = "finished";
  await rm(join(context.partsRoot, body.fileId), { recursive: true, force: true });
  return json(200, { ok: true, fileId: body.fileId });
}

async function cancelLarge(request, context, body) {
  const large = context.uploads.large.get(String(body.fileId ?? ""));
  if (!large || large.owner !== request.credential) return failure(400, "bad_request", "Unknown large file");
  large.state = "cancelled";
  await rm(join(context.partsRoot, String(body.fileId)), { recursive: true, force: true });
  return json(200, { ok: true });
}

const SERVICE_CALLS = {
  "/api/storage/upload-session": uploadSession,
  "/api/storage/upload-complete": (request, context, body) => json(200, { ok: true, fileId: body.fileId ?? "" }),
  "/api/storage/upload-large": startLarge,
  "/api/storage/upload-part-urls": partUrls,
  "/api/storage/upload-large-finish": finishLarge,
  "/api/storage/upload-large-cancel": cancelLarge,
};

export async function uploadCalls(request, context) {
  const call = SERVICE_CALLS[request.path];
  if (request.method !== "POST" || !call) return null;
  if (!/^Bearer\s+\S/i.test(request.headers.authorization ?? "")) return json(401, { error: "Not signed in" });
  const body = parse(request.body);
  if (body === null) return json(400, { error: "The request body must be JSON" });
  return call(request, context, body);
}

async function storePart(request, context, url) {
  const number = Number(request.headers["x-bz-part-number"]);
  if (!Number.isInteger(number) || number < 1 || number > 10000) return failure(400, "bad_request", "Invalid part number");
  const large = context.uploads.large.get(url.fileId);
  if (!large || large.state !== "open") return failure(400, "bad_request", "The large file is not open");
  let data = request.body;
  let digest = request.headers["x-bz-content-sha1"];
  if (digest === "hex_digits_at_end") {
    if (data.length < DIGEST_LENGTH) return failure(400, "bad_request", "Missing trailing digest");
    digest = data.subarray(data.length - DIGEST_LENGTH).toString("latin1");
    data = data.subarray(0, data.length - DIGEST_LENGTH);
  }
  const actual = sha1(data);
  if (digest !== actual) return failure(400, "bad_request", "Sha1 did not match data received");
  const target = inside(context.partsRoot, `${url.fileId}/${number}`);
  await writeWhole(target, data);
  large.parts.set(number, { path: target, sha1: actual, length: data.length });
  return json(200, { fileId: url.fileId, partNumber: number, contentLength: data.length, contentSha1: actual });
}

async function storeFile(request, context) {
  const name = decodeURIComponent(request.headers["x-bz-file-name"] ?? "");
  const target = inside(context.objectsRoot, name);
  if (!name || target === null) return failure(400, "bad_request", "Invalid file name");
  await writeWhole(target, request.body);
  return json(200, { fileId: `4_z${sha1(Buffer.from(name)).slice(0, 24)}`, fileName: name, contentLength: request.body.length });
}

// Uploads to URLs this service handed out; others are left to the plain object store.
export async function issuedUploads(request, context) {
  const id = request.method === "POST" ? uploadUrlId(request.path) : null;
  const url = id === null ? null : context.uploads.lookup(id);
  if (!url) return null;
  if ((request.headers.authorization ?? "").trim() !== url.token) return failure(401, "bad_auth_token", "Invalid authorization token");
  if (request.uploadTicket?.conflict) return failure(409, "conflict", "Another upload is using this upload URL");
  if (request.path.includes("/b2_upload_part/")) return storePart(request, context, url);
  return storeFile(request, context);
}

// Admin: the peak number of one account's uploads in flight at once, and refused overlaps.
export function uploadStats(request, context) {
  return json(200, context.uploads.stats(request.query.get("credential") ?? ""));
}
