// Accounts whose Storage lives in the object store. For them the service itself lists a
// folder: /api/storage/files {"action": "list", "path"} answers {"mode": "b2", "files": [...]}
// from the account's objects, as the real service does for such accounts. Other actions, and
// other accounts, go on to the ordinary service answers.
//
// An account is named by its service bearer token (the desktop's app token). Its objects live
// in one folder per account below the object store's root, "/Storage/a/b" at "a/b".
import { createHash } from "node:crypto";
import { mkdir, readdir, stat, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { inside, json, segments } from "../lib/paths.mjs";

const FILE_MODE = 0o100644;

export function accountRoot(context, credential) {
  const id = createHash("sha1").update(String(credential)).digest("hex");
  return join(context.objectsRoot, "accounts", id);
}

function bearer(headers) {
  return (headers.authorization ?? "").replace(/^Bearer\s+/i, "") || null;
}

// "/Storage/x/y" as the segments below the account's root; null outside Storage.
export function storageSegments(path) {
  const parts = segments(path);
  if (parts === null || parts[0] !== "Storage") return null;
  return parts.slice(1);
}

// Folders have no size in the object store: they are listed with -1, files with their Unix
// mode as a number and their time in milliseconds.
async function listObjects(folder) {
  const names = await readdir(folder).catch(() => []);
  const files = [];
  for (const name of names.sort()) {
    const item = await stat(join(folder, name)).catch(() => null);
    if (!item) continue;
    if (item.isDirectory()) files.push({ name, size: -1, last_modified: Math.trunc(item.mtimeMs) });
    else files.push({ name, size: item.size, mode: FILE_MODE, last_modified: Math.trunc(item.mtimeMs) });
  }
  return files;
}

export async function objectAccountListing(request, context) {
  if (request.method !== "POST" || request.path !== "/api/storage/files") return null;
  const credential = bearer(request.headers);
  if (!credential || !context.objectAccounts.has(credential)) return null;
  let body;
  try {
    body = JSON.parse(request.body.toString("utf8"));
  } catch {
    return null;
  }
  if (body?.action !== "list") return null;
  const parts = storageSegments(body.path ?? "");
  if (parts === null) return json(400, { error: "Invalid path" });
  return json(200, { mode: "b2", files: await listObjects(join(accountRoot(context, credential), ...parts)) });
}

// Admin: POST /object-accounts {credential, files: [{path, text?, kind?: "dir"}]} makes the
// credential an object-store account (once) and stores the given items in its objects.
export async function objectAccountAdmin(request, context, args) {
  if (request.method !== "POST" || request.path !== "/object-accounts") return null;
  if (typeof args.credential !== "string" || args.credential === "") return json(400, { error: "Missing credential" });
  context.objectAccounts.add(args.credential);
  const root = accountRoot(context, args.credential);
  await mkdir(root, { recursive: true });
  for (const item of args.files ?? []) {
    const parts = storageSegments(item.path ?? "");
    const target = parts === null ? null : inside(root, parts.join("/"));
    if (target === null || parts.length === 0) return json(400, { error: `Invalid path ${item.path}` });
    if (item.kind === "dir") {
      await mkdir(target, { recursive: true });
    } else {
      await mkdir(dirname(target), { recursive: true });
      await writeFile(target, String(item.text ?? ""));
    }
  }
  return json(201, { ok: true });
}
