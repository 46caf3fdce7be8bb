// Downloads of the object-store accounts (object_accounts.mjs): the service's /api/storage/files
// "download" action answers a ticket for the object of that Storage path, which the object
// store serves only to the ticket's token (download_tickets.mjs checks it), whole or by range.
// Admin: POST /object-accounts/file {credential, path, size, seed?} stores a file of size
// pseudo-random bytes (the same seed gives the same bytes), for large-file tests; storing it
// again with another size grows or shrinks it.
import { randomBytes } from "node:crypto";
import { open, mkdir, stat } from "node:fs/promises";
import { dirname, relative } from "node:path";
import { DOWNLOAD_HOST } from "../lib/hosts.mjs";
import { inside, json } from "../lib/paths.mjs";
import { accountRoot, storageSegments } from "./object_accounts.mjs";
import { parse } from "./download_tickets.mjs";

const TICKET_SECONDS = 600;
const BLOCK = 1 << 20;

const bearerOf = (request) => (request.headers.authorization ?? "").replace(/^Bearer\s+/i, "");

function objectPath(context, credential, path) {
  const parts = storageSegments(String(path ?? ""));
  if (parts === null || parts.length === 0) return null;
  return inside(accountRoot(context, credential), parts.join("/"));
}

export async function objectAccountDownloads(request, context) {
  if (request.method !== "POST" || request.path !== "/api/storage/files") return null;
  const credential = bearerOf(request);
  if (!credential || !context.objectAccounts.has(credential)) return null;
  const body = parse(request.body);
  if (body?.action !== "download") return null;
  const target = objectPath(context, credential, body.path);
  const info = target && (await stat(target).catch(() => null));
  if (!info?.isFile()) return json(404, { error: "File not found" });
  const name = relative(context.objectsRoot, target);
  const token = `dl_${randomBytes(12).toString("hex")}`;
  context.downloadTickets ??= new Map();
  context.downloadTickets.set(token, { name, owner: credential, until: Date.now() + TICKET_SECONDS * 1000 });
  const port = /:(\d+)$/.exec(request.headers.host ?? "")?.[1];
  const encoded = name.split("/").map(encodeURIComponent).join("/");
  const url = `https://${DOWNLOAD_HOST}${port ? `:${port}` : ""}/file/ferrylane/${encoded}`;
  return json(200, { mode: "b2", url, authorization: token, size: info.size });
}

// The account a ticketed download belongs to, so that its requests are journaled and matched by
// rules under the account's own credential.
export function downloadTicketOwner(request, context) {
  if (request.role !== "objects") return null;
  return context.downloadTickets?.get((request.headers.authorization ?? "").trim())?.owner ?? null;
}

// Bytes of a xorshift stream: cheap to make for files of gigabytes, and the same for one seed.
function fill(block, state) {
  for (let i = 0; i < block.length; i += 4) {
    state.x ^= state.x << 13;
    state.x ^= state.x >>> 17;
    state.x ^= state.x << 5;
    block.writeUInt32LE(state.x >>> 0, i);
  }
}

async function writeGenerated(target, size, seed) {
  await mkdir(dirname(target), { recursive: true });
  const file = await open(target, "w");
  try {
    const state = { x: (seed >>> 0) || 0x9e3779b9 };
    const block = Buffer.alloc(BLOCK);
    for (let at = 0; at < size; at += BLOCK) {
      fill(block, state);
      await file.write(block, 0, Math.min(BLOCK, size - at), at);
    }
  } finally {
    await file.close();
  }
}

export async function objectAccountFileAdmin(request, context, args) {
  if (request.method !== "POST" || request.path !== "/object-accounts/file") return null;
  if (typeof args.credential !== "string" || !context.objectAccounts.has(args.credential))
    return json(400, { error: "Not an object-store account" });
  const target = objectPath(context, args.credential, args.path);
  const size = Number(args.size);
  if (target === null || !Number.isSafeInteger(size) || size < 0) return json(400, { error: "Invalid path or size" });
  await writeGenerated(target, size, Number(args.seed ?? 1));
  return json(201, { ok: true });
}
