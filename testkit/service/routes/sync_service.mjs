// The sync service under /api/sync: destinations, pause, status, the delivery log with its
// filters, retries, rename and conversion settings, the watch folder, cloud sign-in completion,
// destination folder browsing and single-file sends. State is per user name; the rename
// settings are those of the storage client's calls. Faults come from the admin port's rules.
import { randomUUID } from "node:crypto";
import { json, objectBody } from "../lib/paths.mjs";
import { SERVICE_DOMAIN } from "../lib/hosts.mjs";
import { stateOf as storageClientState, userOf } from "./storage_client.mjs";

const PREFIX = "/api/sync";

const defaultConversion = () => ({
  enabled: false,
  isPaused: false,
  maxEdge: 4096,
  maxMegabytes: 20,
  keepOriginal: true,
  syncTarget: "jpeg",
  jpegDestinationId: null,
  jpegResize: { enabled: false, maxEdge: 4096, maxMegabytes: 20, keepOriginal: true },
});

function syncState(context, username) {
  context.syncService ??= new Map();
  if (!context.syncService.has(username))
    context.syncService.set(username, {
      destinations: [],
      paused: false,
      logs: [],
      retries: [],
      watchFolder: "/Storage",
      desktopLocalSync: false,
      folders: new Map([["/", [{ name: "Clients", path: "/Clients" }]]]),
      multipleSources: true,
      // Cloud sign-ins the stand-in page started, by pending id, until one is completed.
      pendingSignIns: new Map(),
      conversion: defaultConversion(),
    });
  return context.syncService.get(username);
}

const destinationOf = (state, id) => state.destinations.find((d) => d.id === id) ?? null;
const notFound = () => json(404, { error: "Destination not found" });

function destinationsReply(state) {
  return json(200, {
    destinations: state.destinations,
    sync_paused: state.paused,
    plan_limit_note: "",
    multiple_sync_sources: state.multipleSources,
    desktop_local_sync: state.desktopLocalSync,
    sync_watch_folder: state.watchFolder,
    source_folder: state.watchFolder,
  });
}

function createDestination(state, body) {
  const nickname = typeof body.nickname === "string" ? body.nickname.trim() : "";
  if (!nickname) return json(400, { error: "Nickname is required" });
  const destination = {
    id: randomUUID(),
    nickname,
    type: String(body.type ?? ""),
    enabled: body.enabled !== false,
    remote_folder: typeof body.remote_folder === "string" ? body.remote_folder : "/",
    source_folder: null,
    remote_name: String(body.remote_name ?? ""),
    credentials: body.credentials ?? {},
  };
  state.destinations.push(destination);
  return json(201, destination);
}

// The log entries a filtered query keeps, in the order it asks for.
function browseLogs(state, query) {
  const status = query.get("status") ?? "all";
  const search = (query.get("search") ?? "").toLowerCase();
  const from = query.has("from") ? Number(query.get("from")) : -Infinity;
  const to = query.has("to") ? Number(query.get("to")) : Infinity;
  let entries = state.logs.filter(
    (e) =>
      (status === "all" || (status === "pending" ? ["pending", "running"].includes(e.status) : e.status === status)) &&
      (!search || e.file.toLowerCase().includes(search) || e.destination.toLowerCase().includes(search)) &&
      e.timestamp >= from &&
      e.timestamp <= to,
  );
  if (query.get("sort") === "oldest") entries = [...entries].sort((a, b) => a.timestamp - b.timestamp);
  const offset = Math.max(0, Number(query.get("offset")) || 0);
  const limit = Math.max(1, Number(query.get("limit")) || 100);
  return json(200, { entries: entries.slice(offset, offset + limit), browse: true, offset, total_jobs: entries.length, display_limit: limit, has_more: offset + limit < entries.length });
}

function logsReply(state, query) {
  if (query.get("browse") === "1") return browseLogs(state, query);
  const limit = Math.max(1, Number(query.get("limit")) || 500);
  return json(200, { entries: state.logs.slice(-limit).reverse(), pending_count: state.logs.filter((e) => e.status === "pending").length });
}

function enqueueFile(state, body) {
  const ids = Array.isArray(body.destinationIds) ? body.destinationIds.map(String) : [];
  if (typeof body.path !== "string" || !body.path.startsWith("/Storage/")) return json(400, { error: "path must be a storage file" });
  const targets = ids.map((id) => destinationOf(state, id));
  if (targets.length === 0 || targets.includes(null)) return json(404, { error: "Unknown destination" });
  const file = body.path.split("/").pop();
  for (const target of targets) state.logs.push({ file, destination: target.nickname, status: "pending", timestamp: Date.now(), job_id: randomUUID() });
  return json(200, { status: state.paused ? "held" : "queued" });
}

function browseFolders(state, body, known) {
  if (!known) return json(404, { error: "Unknown destination", details: "Connect the account again" });
  const path = typeof body.path === "string" && body.path ? body.path : "/";
  if (body.action === "mkdir") {
    const name = String(body.folderName ?? "").trim();
    if (!name || name.includes("/")) return json(400, { error: "Invalid folder name" });
    const list = state.folders.get(path) ?? [];
    list.push({ name, path: path === "/" ? `/${name}` : `${path}/${name}` });
    state.folders.set(path, list);
  }
  return json(200, { folders: state.folders.get(path) ?? [] });
}

function destinationCall(method, id, action, state, body) {
  const destination = destinationOf(state, id);
  if (!destination) return notFound();
  if (method === "PUT" && action === "toggle") {
    if (typeof body.enabled !== "boolean") return json(400, { error: "enabled must be a Bool" });
    destination.enabled = body.enabled;
    return json(200, { ok: true, destination });
  }
  if (action) return null;
  if (method === "DELETE") {
    state.destinations = state.destinations.filter((d) => d !== destination);
    return json(200, { ok: true });
  }
  if (method === "PUT") {
    for (const key of ["nickname", "remote_folder", "source_folder"]) if (key in body) destination[key] = body[key];
    return json(200, { destination });
  }
  return null;
}

const CALLS = {
  "GET /destinations": (state) => destinationsReply(state),
  "POST /destinations": (state, body) => createDestination(state, body),
  "POST /toggle-pause": (state) => {
    state.paused = !state.paused;
    return json(200, { sync_paused: state.paused, message: state.paused ? "Sync paused" : "Sync resumed" });
  },
  "GET /status": (state) => json(200, { state: state.paused ? "paused" : "running" }),
  "POST /retry-all": (state) => {
    const failed = state.logs.filter((e) => e.status === "error");
    for (const entry of failed) entry.status = "pending";
    return json(200, { message: `${failed.length} failed copies queued again.` });
  },
  "POST /retry": (state, body) => {
    const entry = state.logs.find((e) => e.job_id === body.jobId);
    if (!entry) return json(404, { error: "No such sync job" });
    entry.status = "pending";
    state.retries.push(body.jobId);
    return json(200, { ok: true });
  },
  "DELETE /logs": (state) => {
    state.logs = [];
    return json(200, { ok: true });
  },
  "POST /test-connection": (state, body) => {
    const host = String(body.credentials?.host ?? "");
    return host.startsWith("unreachable") ? json(200, { success: false, message: `Could not connect to ${host}` }) : json(200, { success: true });
  },
  "GET /heic-status": (state) => json(200, state.conversion),
  "POST /configure-heic": (state, body) => {
    const { paused, ...rest } = body;
    state.conversion = { ...state.conversion, ...rest, isPaused: paused === true, jpegDestinationId: null };
    return json(200, state.conversion);
  },
  "POST /configure-watch": (state, body) => {
    if ("sync_watch_folder" in body) {
      const folder = String(body.sync_watch_folder ?? "");
      if (!folder.startsWith("/Storage")) return json(400, { error: "The watch folder must be in Storage" });
      state.watchFolder = folder.replace(/\/+$/, "") || "/Storage";
    }
    if (typeof body.desktop_local_sync === "boolean") state.desktopLocalSync = body.desktop_local_sync;
    return json(200, { sync_watch_folder: state.watchFolder, desktop_local_sync: state.desktopLocalSync });
  },
  "POST /oauth/complete": (state, body) => {
    if (typeof body.pendingId !== "string" || !body.pendingId) return json(400, { error: "pendingId is required" });
    const started = state.pendingSignIns.get(body.pendingId) ?? { nickname: `Cloud ${body.pendingId}`, type: "dropbox", folder: "Ferry Lane Sync" };
    state.pendingSignIns.delete(body.pendingId);
    return createDestination(state, { nickname: started.nickname, type: started.type, remote_folder: body.remoteFolder ?? `/${started.folder}` });
  },
  "POST /browse-cloud": (state, body) => browseFolders(state, body, typeof body.pendingId === "string" && body.pendingId !== ""),
  "POST /browse-destination": (state, body) => browseFolders(state, body, destinationOf(state, body.destinationId) !== null),
  "POST /enqueue-file": (state, body) => enqueueFile(state, body),
};

function renameCall(method, path, context, username, body) {
  const rename = storageClientState(context, username).rename;
  if (method === "POST" && path === "/configure-rename") {
    if (typeof body.pattern !== "string" || !body.pattern.trim()) return json(400, { error: "Enter a filename pattern" });
    Object.assign(rename, { configured: body.enabled === true, pattern: body.pattern });
    if (Number.isInteger(body.padWidth)) rename.padWidth = body.padWidth;
    const sequence = Number.parseInt(String(body.sequenceInput ?? ""), 10);
    if (Number.isInteger(sequence) && sequence >= 1) rename.sequence = sequence;
    return json(200, { ...rename, nextSequencePreview: String(rename.sequence).padStart(rename.padWidth, "0") });
  }
  if (method === "POST" && path === "/rename/toggle") {
    if (typeof body.paused !== "boolean") return json(400, { error: "paused must be a Bool" });
    rename.isPaused = body.paused;
    return json(200, { ok: true, isPaused: rename.isPaused });
  }
  return null;
}

export function syncService(request, context) {
  if (request.path !== PREFIX && !request.path.startsWith(`${PREFIX}/`)) return null;
  const path = request.path.slice(PREFIX.length);
  // The sign-in page opens in the pop-up, which carries no bearer token: the query names the user.
  const signIn = /^\/oauth\/(dropbox|box)$/.exec(path);
  if (signIn && request.method === "GET") return cloudSignIn(context, signIn[1], request.query);
  if (path === "/rename-status" || path === "/rename-seq/reset") return null; // the storage client's calls
  const username = userOf(request, context);
  if (!username) return json(401, { error: "Not signed in" });
  const body = request.method === "POST" || request.method === "PUT" ? objectBody(request.body) : {};
  if (body === null) return json(400, { error: "The request body must be JSON" });
  const state = syncState(context, username);
  if (path === "/logs" && request.method === "GET") return logsReply(state, request.query);
  const call = CALLS[`${request.method} ${path}`];
  if (call) return call(state, body);
  const destination = /^\/destinations\/([^/]+)(?:\/([^/]+))?$/.exec(path);
  if (destination) return destinationCall(request.method, decodeURIComponent(destination[1]), destination[2], state, body);
  return renameCall(request.method, path, context, username, body) ?? json(404, { error: `No sync route for ${request.method} ${path}` });
}

// The stand-in for a provider's consent: it sends the pop-up straight to the service's sync page
// with a pending sign-in (or, for the nickname "Refused", with an error), as the real one does
// once the user agreed.
function cloudSignIn(context, type, query) {
  const username = query.get("username") ?? "";
  if (!username) return json(400, { error: "username is required" });
  const state = syncState(context, username);
  const nickname = (query.get("nickname") ?? "").trim();
  const target = new URL(`https://app.${SERVICE_DOMAIN}/sync`);
  if (nickname === "Refused") target.searchParams.set("error", "The account owner declined access");
  else {
    const pendingId = `P${state.pendingSignIns.size + 1}`;
    state.pendingSignIns.set(pendingId, { type, nickname, folder: query.get("folder") || "Ferry Lane Sync" });
    target.searchParams.set("oauth_pending", pendingId);
    target.searchParams.set("oauth_type", type);
  }
  return { status: 302, headers: { location: target.toString() }, body: Buffer.alloc(0) };
}

// The admin port's sync seeding: destinations (with `config_error` or several sources), log
// events (or the folding fixture), the account flags, the conversion defaults again; GET
// answers the state tests check.
export function syncServiceAdmin(request, context, args) {
  if (request.path !== "/sync-service") return null;
  const username = String((request.method === "POST" ? args.username : request.query.get("username")) ?? "");
  if (!username) return json(400, { error: "username is required" });
  const state = syncState(context, username);
  if (request.method === "GET")
    return json(200, { destinations: state.destinations, logs: state.logs, retries: state.retries, paused: state.paused, watchFolder: state.watchFolder, desktopLocalSync: state.desktopLocalSync });
  if (request.method !== "POST") return null;
  if (Array.isArray(args.destinations))
    state.destinations = args.destinations.map((d, i) => ({ id: `seed-${i + 1}`, enabled: true, remote_folder: "/", source_folder: null, ...d }));
  if (Array.isArray(args.logs)) state.logs = args.logs.map((entry) => ({ ...entry }));
  if (args.logFixture === "folding") state.logs = foldingFixture(Number(args.now) || Date.now());
  for (const key of ["multipleSources", "desktopLocalSync", "paused"]) if (typeof args[key] === "boolean") state[key] = args[key];
  if (typeof args.watchFolder === "string") state.watchFolder = args.watchFolder;
  if (args.resetConversion === true) state.conversion = defaultConversion();
  return json(200, { ok: true });
}

// Minutes before `now` as milliseconds since 1970.
const minutesBefore = (now, minutes) => now - minutes * 60_000;

// A log that shows every kind of row: a file recovered on retry (three attempts in three
// minutes), a failed copy with a job id, a stray error beside a success, and one in progress.
function foldingFixture(now) {
  const start = minutesBefore(now, 30);
  const at = (offset) => new Date(start + offset).toISOString().replace("T", " ").replace(/\.\d+Z$/, "");
  return [
    { file: "retried.jpg", destination: "Office FTP", status: "error", timestamp: start, error_message: "Rclone copyfile error: 503 - Service Unavailable", uploaded_at: at(0) },
    { file: "retried.jpg", destination: "Office FTP", status: "error", timestamp: start + 120_000, error_message: "Rclone copyfile error: 503 - Service Unavailable" },
    { file: "retried.jpg", destination: "Office FTP", status: "success", timestamp: start + 180_000, started_at: at(0), completed_at: at(180_000) },
    { file: "failed.jpg", destination: "Office FTP", status: "error", timestamp: start + 600_000, job_id: "job-failed", error_message: 'Rclone copyfile error: 403 - {"error":"Forbidden"}', started_at: at(600_000), completed_at: at(605_000) },
    { file: "doubled.jpg", destination: "Mail", status: "success", timestamp: start + 900_000, job_id: "job-doubled-1", completed_at: at(900_000) },
    { file: "doubled.jpg", destination: "Mail", status: "error", timestamp: start + 910_000, job_id: "job-doubled-2", error_message: "error code: 524" },
    { file: "running.jpg", destination: "Office FTP", status: "running", timestamp: minutesBefore(now, 1), job_id: "job-running", started_at: at(29 * 60_000) },
  ];
}
