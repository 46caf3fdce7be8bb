// The service calls the web interface's storage client makes around uploads: storage
// allowance holds (reserve and settle, refused past the account's storage), the scan of new
// uploads and the sync service's rename settings with their shared sequence. State is per
// user name; the admin port sets plans (kept with the caption service's configuration, which
// caption.mjs serves) and rename settings and reads the allowance ledger and the scan requests.
import { randomBytes } from "node:crypto";
import { json } from "../lib/paths.mjs";
import { accountByUsername } from "./accounts.mjs";
import { stateOf as captionStateOf } from "./caption_state.mjs";

function parse(body) {
  try {
    const value = JSON.parse(body.toString("utf8") || "{}");
    return value !== null && typeof value === "object" ? value : null;
  } catch {
    return null;
  }
}

// The per-user state of these calls, made on first use (the sync routes share its rename).
export function stateOf(context, username) {
  context.storageClient ??= new Map();
  if (!context.storageClient.has(username))
    context.storageClient.set(username, {
      holds: new Map(),
      ledger: [],
      scans: 0,
      rename: { configured: false, isPaused: false, pattern: "{headline}_{seqn}", padWidth: 4, sequence: 1 },
    });
  return context.storageClient.get(username);
}

// The signed-in user of a request: the storage session its bearer token was issued for.
export function userOf(request, context) {
  const token = (request.headers.authorization ?? "").replace(/^Bearer\s+/i, "");
  return context.storageTokens.get(token)?.username ?? null;
}

function quotaOf(context, username) {
  return context.quotas.get(username) ?? accountByUsername(username)?.quota ?? { used_quota_size: 0, total_quota_size: 0 };
}

const heldBytes = (state) => [...state.holds.values()].reduce((sum, hold) => sum + hold.bytes, 0);

function quotaHold(request, context, username, body) {
  if (body.username !== username) return json(403, { error: "The hold is for another user" });
  const state = stateOf(context, username);
  if (body.action === "reserve") {
    const bytes = Number(body.bytes);
    if (!Number.isFinite(bytes) || bytes <= 0) return json(400, { error: "bytes must be a positive number" });
    const quota = quotaOf(context, username);
    const total = Number(quota.total_quota_size);
    if (total > 0 && Number(quota.used_quota_size) + heldBytes(state) + bytes > total) {
      state.ledger.push({ action: "refused", bytes });
      return json(413, { error: "storage_quota_exceeded" });
    }
    const holdId = `hold_${randomBytes(6).toString("hex")}`;
    const ledgerKey = `ledger_${username}`;
    state.holds.set(holdId, { bytes, ledgerKey });
    state.ledger.push({ action: "reserve", holdId, bytes });
    return json(200, { holdId, ledgerKey });
  }
  if (body.action === "settle") {
    const hold = state.holds.get(String(body.holdId));
    if (!hold || hold.ledgerKey !== body.ledgerKey) return json(404, { error: "No such hold" });
    state.holds.delete(String(body.holdId));
    const kept = Math.max(0, Math.min(hold.bytes, Number(body.keptBytes) || 0));
    state.ledger.push({ action: "settle", holdId: body.holdId, keptBytes: kept });
    return json(200, { ok: true });
  }
  return json(400, { error: "Unknown action" });
}

function renameReset(context, username, body) {
  const sequence = Number(body.sequence);
  const padWidth = Number(body.padWidth);
  if (!Number.isInteger(sequence) || sequence < 1) return json(400, { error: "sequence must be a whole number of at least 1" });
  const rename = stateOf(context, username).rename;
  rename.sequence = sequence;
  if (Number.isInteger(padWidth) && padWidth >= 1 && padWidth <= 8) rename.padWidth = padWidth;
  return json(200, { ok: true, sequence: rename.sequence, padWidth: rename.padWidth });
}

const CALLS = {
  "POST /api/quota/hold": (request, context, username, body) => quotaHold(request, context, username, body),
  "POST /api/storage/upload-scan": (request, context, username) => {
    stateOf(context, username).scans += 1;
    return json(200, { status: "queued" });
  },
  "GET /api/sync/rename-status": (request, context, username) => json(200, stateOf(context, username).rename),
  "POST /api/sync/rename-seq/reset": (request, context, username, body) => renameReset(context, username, body),
};

export function storageClientCalls(request, context) {
  const call = CALLS[`${request.method} ${request.path}`];
  if (!call) return null;
  const username = userOf(request, context);
  if (!username) return json(401, { error: "Not signed in" });
  const body = request.method === "POST" ? parse(request.body) : {};
  if (body === null) return json(400, { error: "The request body must be JSON" });
  return call(request, context, username, body);
}

// Admin: POST /storage-client {username, planKey?, rename?, objectStore?} sets a user's plan,
// rename settings or whether it is the object-store account; GET /storage-client?username=
// reads the ledger, open holds, scans and rename settings.
export function storageClientAdmin(request, context, args) {
  if (request.path !== "/storage-client") return null;
  const username = String((request.method === "POST" ? args.username : request.query.get("username")) ?? "");
  const state = stateOf(context, username);
  if (request.method === "POST") {
    if ("planKey" in args) Object.assign(captionStateOf(context, username).planAccess, { planKey: args.planKey, hasAccess: args.planKey !== null });
    if (args.rename) Object.assign(state.rename, args.rename);
    // The object-store account: its downloads go by object-store tickets.
    if ("objectStore" in args) state.objectStore = args.objectStore === true;
    return json(200, { ok: true });
  }
  if (request.method === "GET") return json(200, { ledger: state.ledger, openHolds: state.holds.size, scans: state.scans, rename: state.rename });
  return null;
}
