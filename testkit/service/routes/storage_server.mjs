// The storage server's user REST API under /api/v2/user/, over one real folder per
// credential (API key or bearer token).
import { randomUUID } from "node:crypto";
import { cp, mkdir, readdir, rename, rm, rmdir, stat, writeFile } from "node:fs/promises";
import { dirname } from "node:path";
import { fileReply, inside, json } from "../lib/paths.mjs";

const PREFIX = "/api/v2/user/";
const DIR_MODE = 2147483648 + 0o755; // the directory bit of the mode word, plus rwxr-xr-x
const FILE_MODE = 0o644;

const failure = (status, error) => json(status, { error, message: "" });

async function statOrNull(path) {
  try {
    return await stat(path);
  } catch {
    return null;
  }
}

async function listDir(folder) {
  const info = await statOrNull(folder);
  if (!info?.isDirectory()) return failure(404, "Directory not found");
  const entries = [];
  for (const name of (await readdir(folder)).sort()) {
    const item = await statOrNull(`${folder}/${name}`);
    if (!item) continue;
    entries.push({
      name,
      size: item.isDirectory() ? 0 : item.size,
      mode: item.isDirectory() ? DIR_MODE : FILE_MODE,
      last_modified: item.mtime.toISOString(),
    });
  }
  return json(200, entries);
}

async function dirs(method, target, query) {
  if (method === "GET") return listDir(target);
  if (method === "POST") {
    await mkdir(target, { recursive: query.get("mkdir_parents") === "true" }).catch(() => null);
    return (await statOrNull(target))?.isDirectory() ? json(201, { message: "Dir created" }) : failure(400, "Could not create the directory");
  }
  if (method === "DELETE") {
    const info = await statOrNull(target);
    if (!info?.isDirectory()) return failure(404, "Directory not found");
    try {
      await rmdir(target);
    } catch {
      return failure(400, "Directory is not empty");
    }
    return json(200, { message: "Dir deleted" });
  }
  return null;
}

async function files(method, target, request) {
  const info = await statOrNull(target);
  if (method === "GET") {
    if (!info?.isFile()) return failure(404, "File not found");
    return fileReply(target, info.size, request.headers.range, { "last-modified": info.mtime.toUTCString() });
  }
  if (method === "DELETE") {
    if (!info?.isFile()) return failure(404, "File not found");
    await rm(target);
    return json(200, { message: "File deleted" });
  }
  return null;
}

async function upload(target, request, query) {
  if (query.get("mkdir_parents") === "true") await mkdir(dirname(target), { recursive: true });
  if (!(await statOrNull(dirname(target)))?.isDirectory()) return failure(404, "Parent directory not found");
  await writeFile(target, request.body);
  return json(201, { message: "Upload completed" });
}

async function fileAction(action, source, target) {
  if (!(await statOrNull(source))) return failure(404, "Not found");
  if (!(await statOrNull(dirname(target)))?.isDirectory()) return failure(404, "Target directory not found");
  if (action === "move") await rename(source, target);
  else await cp(source, target, { recursive: true });
  return json(200, { message: action === "move" ? "Renamed" : "Copied" });
}

// Newest first, as "order=DESC" asks; "limit" caps the list.
function listShares(shareStore, query) {
  const list = [...shareStore.values()].sort((a, b) => (query.get("order") === "DESC" ? b.created_at - a.created_at : a.created_at - b.created_at));
  const limit = Number(query.get("limit"));
  return json(200, Number.isInteger(limit) && limit > 0 ? list.slice(0, limit) : list);
}

function shares(method, rest, request, shareStore, omit = []) {
  const id = rest.split("/")[1];
  if (!id && method === "GET") return listShares(shareStore, request.query);
  if (!id && method === "POST") {
    let body;
    try {
      body = JSON.parse(request.body.toString("utf8"));
    } catch {
      return failure(400, "The request body must be JSON");
    }
    const share = { ...body, id: randomUUID().replaceAll("-", ""), created_at: Date.now() };
    shareStore.set(share.id, share);
    const headers = { "x-object-id": share.id, location: `${PREFIX}shares/${share.id}` };
    for (const name of omit) delete headers[name];
    return json(201, { message: "Share created" }, headers);
  }
  const share = shareStore.get(id);
  if (!share) return failure(404, "Share not found");
  if (method === "GET") return json(200, share);
  if (method === "DELETE") {
    shareStore.delete(id);
    return json(200, { message: "Share deleted" });
  }
  if (method === "PUT") {
    shareStore.set(id, { ...JSON.parse(request.body.toString("utf8") || "{}"), id });
    return json(200, { message: "Share updated" });
  }
  return null;
}

export async function storageServer(request, context) {
  const { method, path, query, credential } = request;
  if (!path.startsWith(PREFIX)) return null;
  if (!credential) return failure(401, "Authentication required");
  const account = await context.account(credential);
  const rest = path.slice(PREFIX.length);
  if (rest === "shares" || rest.startsWith("shares/")) return shares(method, rest, request, account.shares, context.shareCreationOmits?.get(credential));

  const target = inside(account.root, query.get("path") ?? "/");
  if (target === null) return failure(400, "Invalid path");
  if (rest === "dirs") return dirs(method, target, query);
  if (rest === "files") return files(method, target, request);
  if (rest === "files/upload" && method === "POST") return upload(target, request, query);
  const action = /^file-actions\/(move|copy)$/.exec(rest);
  if (action && method === "POST") {
    const destination = inside(account.root, query.get("target") ?? "");
    if (destination === null) return failure(400, "Invalid target");
    return fileAction(action[1], target, destination);
  }
  return null;
}
