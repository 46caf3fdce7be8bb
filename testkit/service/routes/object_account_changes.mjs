// Structure edits of object-store accounts: /api/storage/files {"action": "delete" | "mkdir" |
// "rename"} act on the account's objects and answer {"mode": "b2"}, as the real service does
// for such accounts, so that clients never ask the storage server. Other accounts and actions
// go on to the ordinary answers.
import { mkdir, rename, rm, stat } from "node:fs/promises";
import { dirname, join } from "node:path";
import { json } from "../lib/paths.mjs";
import { accountRoot, storageSegments } from "./object_accounts.mjs";

const ACTIONS = new Set(["delete", "mkdir", "rename"]);

function parse(body) {
  try {
    return JSON.parse(body.toString("utf8"));
  } catch {
    return null;
  }
}

export async function objectAccountChanges(request, context) {
  if (request.method !== "POST" || request.path !== "/api/storage/files") return null;
  const credential = (request.headers.authorization ?? "").replace(/^Bearer\s+/i, "");
  if (!credential || !context.objectAccounts.has(credential)) return null;
  const body = parse(request.body);
  if (!ACTIONS.has(body?.action)) return null;
  const root = accountRoot(context, credential);
  const parts = storageSegments(body.path ?? "");
  if (parts === null || parts.length === 0) return json(400, { error: "Invalid path" });
  const target = join(root, ...parts);
  if (body.action === "delete") {
    await rm(target, { recursive: true, force: true });
  } else if (body.action === "mkdir") {
    await mkdir(target, { recursive: true });
  } else {
    const destination = storageSegments(body.to ?? "");
    if (destination === null || destination.length === 0) return json(400, { error: "Invalid target" });
    if (!(await stat(target).catch(() => null))) return json(404, { error: "Not found" });
    const moved = join(root, ...destination);
    await mkdir(dirname(moved), { recursive: true });
    await rename(target, moved);
  }
  return json(200, { mode: "b2", ok: true });
}
