// The service's share records under /api/share/{id}: saving a record (a free custom slug gives
// its "customPath", a taken one an "error"), setting its password and warming its file list.
// Records are per user name; the admin port reads them, and sets how the storage server's
// share creation answers (which of x-object-id and location it leaves out).
import { json, objectBody } from "../lib/paths.mjs";
import { userOf } from "./storage_client.mjs";

function records(context) {
  context.shareRecords ??= { byId: new Map(), slugs: new Map(), passwords: new Map(), fileLists: [] };
  return context.shareRecords;
}

function saveRecord(store, id, username, record) {
  if (typeof record.sftpgoShareId !== "string" || record.sftpgoShareId !== id) return json(400, { error: "The record names another storage share." });
  const existing = store.byId.get(id);
  if (existing && existing.username !== username) return json(403, { error: "That share belongs to another account." });
  let customPath;
  if (typeof record.customSlug === "string") {
    const owner = store.slugs.get(record.customSlug);
    if (owner && owner !== id) return json(409, { error: "That custom link is already taken." });
    store.slugs.set(record.customSlug, id);
    customPath = `${username}/${record.customSlug}`;
  }
  store.byId.set(id, { username, record, customPath });
  return json(200, customPath ? { ok: true, customPath } : { ok: true });
}

export function shareRecords(request, context) {
  const match = /^\/api\/share\/([^/]+)(\/password|\/files)?$/.exec(request.path);
  if (!match) return null;
  const username = userOf(request, context);
  if (!username) return json(401, { error: "Not signed in" });
  const id = decodeURIComponent(match[1]);
  const store = records(context);
  const body = request.method === "GET" ? {} : objectBody(request.body);
  if (body === null) return json(400, { error: "The request body must be JSON" });
  if (!match[2] && request.method === "POST") return saveRecord(store, id, username, body);
  const saved = store.byId.get(id);
  if (!saved || saved.username !== username) return json(404, { error: "Share not found" });
  if (match[2] === "/password" && request.method === "PUT") {
    if (typeof body.password !== "string" || body.password === "") return json(400, { error: "Enter a password." });
    store.passwords.set(id, body.password);
    return json(200, { ok: true });
  }
  if (match[2] === "/files" && request.method === "GET") {
    store.fileLists.push(id);
    return json(200, { files: [] });
  }
  return null;
}

// Admin: GET /share-records?id= reads a record, whether a password was set and the file-list
// requests; POST /storage-shares {credential, omit: ["x-object-id", "location"]} makes that
// credential's share creations answer without those headers.
export function shareRecordsAdmin(request, context, args) {
  if (request.path === "/share-records" && request.method === "GET") {
    const store = records(context);
    const id = request.query.get("id") ?? "";
    const saved = store.byId.get(id);
    return json(200, { record: saved?.record ?? null, customPath: saved?.customPath ?? null, password: store.passwords.get(id) ?? null, fileLists: store.fileLists });
  }
  if (request.path === "/storage-shares" && request.method === "POST") {
    context.shareCreationOmits ??= new Map();
    context.shareCreationOmits.set(String(args.credential ?? ""), Array.isArray(args.omit) ? args.omit.map(String) : []);
    return json(200, { ok: true });
  }
  return null;
}
