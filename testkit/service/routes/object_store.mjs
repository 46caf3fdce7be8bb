// The object store's native upload calls and its download URLs, over one folder of objects
// (one per file name) and one of uploaded parts (one per large-file id and part number).
import { createHash } from "node:crypto";
import { mkdir, stat, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileReply, inside, json } from "../lib/paths.mjs";

const failure = (status, code, message) => json(status, { code, message, status });
const sha1 = (body) => createHash("sha1").update(body).digest("hex");

function checkedSha1(request) {
  const expected = request.headers["x-bz-content-sha1"];
  const actual = sha1(request.body);
  if (expected === undefined || expected === "do_not_verify" || expected.toLowerCase() === actual) return actual;
  return null;
}

async function uploadFile(request, context) {
  const name = decodeURIComponent(request.headers["x-bz-file-name"] ?? "");
  const target = inside(context.objectsRoot, name);
  if (!name || target === null) return failure(400, "bad_request", "Invalid file name");
  const digest = checkedSha1(request);
  if (digest === null) return failure(400, "bad_request", "Sha1 did not match data received");
  await mkdir(dirname(target), { recursive: true });
  await writeFile(target, request.body);
  return json(200, {
    fileId: `4_z${sha1(Buffer.from(name)).slice(0, 24)}`,
    fileName: name,
    contentLength: request.body.length,
    contentSha1: digest,
    contentType: request.headers["content-type"] ?? "b2/x-auto",
    uploadTimestamp: Date.now(),
  });
}

async function uploadPart(request, context, fileId) {
  const partNumber = Number(request.headers["x-bz-part-number"]);
  if (!Number.isInteger(partNumber) || partNumber < 1 || partNumber > 10000) {
    return failure(400, "bad_request", "Invalid part number");
  }
  const digest = checkedSha1(request);
  if (digest === null) return failure(400, "bad_request", "Sha1 did not match data received");
  const target = inside(context.partsRoot, `${fileId}/${partNumber}`);
  if (target === null) return failure(400, "bad_request", "Invalid file id");
  await mkdir(dirname(target), { recursive: true });
  await writeFile(target, request.body);
  return json(200, { fileId, partNumber, contentLength: request.body.length, contentSha1: digest });
}

async function download(request, context) {
  // /file/{bucket}/{name}: objects are kept by name; the bucket only has to be there.
  const match = /^\/file\/[^/]+\/(.+)$/.exec(request.path);
  const target = match ? inside(context.objectsRoot, decodeURIComponent(match[1])) : null;
  if (target === null) return failure(404, "not_found", "File not present");
  const info = await stat(target).catch(() => null);
  if (!info?.isFile()) return failure(404, "not_found", "File not present");
  return fileReply(target, info.size, request.headers.range);
}

export async function objectStore(request, context) {
  const { method, path, headers } = request;
  if (!headers.authorization) return failure(401, "unauthorized", "Missing Authorization header");
  const upload = /^\/b2api\/v\d+\/b2_upload_(file|part)(?:\/([^/]+))*\/?$/.exec(path);
  if (method === "POST" && upload) {
    if (upload[1] === "file") return uploadFile(request, context);
    const fileId = path.split("/").filter(Boolean)[3];
    return fileId ? uploadPart(request, context, fileId) : failure(400, "bad_request", "Missing file id");
  }
  if ((method === "GET" || method === "HEAD") && path.startsWith("/file/")) return download(request, context);
  return null;
}

export const objectsFolder = (root) => join(root, "objects");
