// Download tickets of the object-store account: the service's /api/storage/files "download"
// action answers an object-store URL and a token of its own for the object of that Storage
// path, and the object store serves a ticketed download only to its token, for that object.
import { createHash, randomBytes } from "node:crypto";
import { stat } from "node:fs/promises";
import { DOWNLOAD_HOST } from "../lib/hosts.mjs";
import { inside, json } from "../lib/paths.mjs";

const TICKET_PREFIX = "dl_";
const TICKET_SECONDS = 600;
const owner = (credential) => createHash("sha1").update(String(credential)).digest("hex").slice(0, 12);

// A JSON object body; null for anything else.
export function parse(body) {
  try {
    const value = JSON.parse(body.toString("utf8"));
    return value !== null && typeof value === "object" ? value : null;
  } catch {
    return null;
  }
}

const bearerOf = (request) => (request.headers.authorization ?? "").replace(/^Bearer\s+/i, "");

// Objects are kept under the owner of the session that uploaded them: any session of the user.
async function findObject(context, username, path) {
  const relative = String(path ?? "").replace(/^\/+/, "");
  for (const [token, account] of context.storageTokens) {
    if (account.username !== username) continue;
    const name = `${owner(token)}/${relative}`;
    const target = inside(context.objectsRoot, name);
    const info = target && (await stat(target).catch(() => null));
    if (info?.isFile()) return { name, size: info.size };
  }
  return null;
}

export async function downloadTickets(request, context) {
  if (request.method !== "POST" || request.path !== "/api/storage/files") return null;
  const account = context.storageTokens.get(bearerOf(request));
  if (!account || !context.storageClient?.get(account.username)?.objectStore) return null;
  const body = parse(request.body);
  if (body?.action !== "download") return null;
  const found = await findObject(context, account.username, body.path);
  if (!found) return json(404, { error: "File not found" });
  const token = `${TICKET_PREFIX}${randomBytes(12).toString("hex")}`;
  context.downloadTickets ??= new Map();
  context.downloadTickets.set(token, { name: found.name, until: Date.now() + TICKET_SECONDS * 1000 });
  const port = /:(\d+)$/.exec(request.headers.host ?? "")?.[1];
  const url = `https://${DOWNLOAD_HOST}${port ? `:${port}` : ""}/file/ferrylane/${found.name.split("/").map(encodeURIComponent).join("/")}`;
  return json(200, { mode: "b2", url, authorization: token, size: found.size });
}

// The object store's side: a ticket's token opens its own object only, until it expires.
export function ticketedDownloads(request, context) {
  const token = (request.headers.authorization ?? "").trim();
  if (!token.startsWith(TICKET_PREFIX) || !request.path.startsWith("/file/")) return null;
  const ticket = context.downloadTickets?.get(token);
  const name = decodeURIComponent(request.path.split("/").slice(3).join("/"));
  if (!ticket || ticket.until < Date.now() || ticket.name !== name)
    return json(401, { code: "bad_auth_token", message: "The download token is not valid for this file", status: 401 });
  return null;
}
