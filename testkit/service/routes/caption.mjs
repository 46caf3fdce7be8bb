// The caption service on the API host and its worker host: configuration merged on save, the
// mode switch refusing to drop pending items unless told to, local scans kept as pending items,
// cursor paging, review actions, groups, people, faces, code replacements, team lists, usage
// and image bytes.
import { json } from "../lib/paths.mjs";
import { accountOfRequest, addCaptionAccount, newItem, page, periodEnd, stateOf } from "./caption_state.mjs";

const PREFIX = "/api/caption";
const MAX_SCAN_BYTES = 25 * 1024 * 1024;

export function bodyJson(request) {
  try {
    const value = JSON.parse(request.body.toString("utf8") || "{}");
    return typeof value === "object" && value !== null && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

const ok = (value = {}) => json(200, { success: true, ...value });
const notFound = (what) => json(404, { error: "not_found", message: `No such ${what}` });

const configReply = (state) => ({ config: state.config, planAccess: state.planAccess, scanSettings: state.scanSettings });

function toggle(state, body) {
  const turnsOffWeb = body.enabled === false || body.localCaptionActive === true;
  const pending = state.items.filter((item) => item.status === "pending" && !item.local);
  if (turnsOffWeb && pending.length > 0 && body.confirmClearQueue !== true)
    return json(409, { error: "caption_queue_not_empty", message: "Pending items would be cleared." });
  if (turnsOffWeb && body.confirmClearQueue === true) state.items = state.items.filter((item) => !pending.includes(item));
  if (typeof body.enabled === "boolean") state.config.enabled = body.enabled;
  if (typeof body.localCaptionActive === "boolean") state.config.localCaptionActive = body.localCaptionActive;
  if (body.enabled === true) state.config.localCaptionActive = false;
  return json(200, { config: state.config, planAccess: state.planAccess });
}

function review(state, id, status, extra = {}) {
  const item = state.items.find((i) => i.id === id);
  if (!item) return null;
  Object.assign(item, extra, { status, reviewedAt: status === "pending" ? null : new Date().toISOString() });
  return item;
}

function localScan(request, state) {
  const name = decodeURIComponent(String(request.headers["x-scan-filename"] ?? "")).trim();
  if (!/^image\/jpeg\b/i.test(request.headers["content-type"] ?? "")) return json(415, { error: "unsupported_type", message: "Send a JPEG" });
  if (!name || /[/\\\0]/.test(name) || name === "." || name === "..") return json(400, { error: "bad_name", message: "Invalid scan file name" });
  if (request.body.length === 0) return json(400, { error: "empty", message: "The scan is empty" });
  if (request.body.length > MAX_SCAN_BYTES) return json(413, { error: "too_large", message: "The scan is too large" });
  const folder = String(state.config.watchFolder || "/Storage").replace(/\/+$/, "");
  state.items = state.items.filter((item) => !(item.local && item.filePath === `${folder}/${name}` && item.status === "pending"));
  const item = newItem({ filePath: `${folder}/${name}`, local: true });
  state.items.push(item);
  state.images.set(item.id, request.body);
  return json(200, { success: true, id: item.id });
}

function scanPaths(state, body) {
  if (!Array.isArray(body.paths)) return json(400, { error: "bad_request", message: "paths must be a list" });
  if (!state.config.enabled) return json(200, { status: "off" });
  if (state.config.localCaptionActive) return json(200, { status: "local" });
  const photos = body.paths.filter((p) => typeof p === "string" && /\.(jpe?g|png|heic|heif)$/i.test(p));
  const sent = photos.slice(0, 500);
  for (const filePath of sent) state.items.push(newItem({ filePath }));
  return json(200, { status: sent.length ? "queued" : "empty", queued: sent.length, skipped: body.paths.length - photos.length, truncated: photos.length > 500 });
}

// Routes of both hosts: [method, pattern, handler(state, body, match, request)].
const SHARED = [
  ["GET", /^\/pending$/, (s, b, m, r) => { const p = page(s, r.query, false); return json(200, { pending: p.items, hasMore: p.hasMore, nextBefore: p.nextBefore, nextBeforeId: p.nextBeforeId }); }],
  ["GET", /^\/reviewed$/, (s, b, m, r) => { const p = page(s, r.query, true); return json(200, { reviewed: p.items, ...p, items: undefined }); }],
  ["GET", /^\/code-replacements$/, (s) => json(200, { replacements: s.replacements })],
];

const WORKER_ONLY = [
  ["POST", /^\/scan-paths$/, (s, b) => scanPaths(s, b)],
  ["POST", /^\/local-scan$/, (s, b, m, r) => localScan(r, s)],
];

const API_ONLY = [
  ["GET", /^\/usage$/, (s) => json(200, { usage: { ...s.usage, periodEnd: s.usage.periodEnd ?? periodEnd(), trialAllowanceReached: s.trialEnded ? false : s.usage.trialAllowanceReached, planAccess: s.planAccess } })],
  ["POST", /^\/end-trial$/, (s) => { s.trialEnded = true; return json(200, { status: "active" }); }],
  ["GET", /^\/config$/, (s) => json(200, configReply(s))],
  ["POST", /^\/config$/, (s, b) => { Object.assign(s.config, b.config ?? {}); return json(200, configReply(s)); }],
  ["POST", /^\/toggle$/, (s, b) => toggle(s, b)],
  ["POST", /^\/pending\/rescan-settings$/, (s) => ok({ rescanned: s.items.filter((i) => i.status === "pending").length, failed: 0 })],
  ["POST", /^\/pending\/([^/]+)\/approve$/, (s, b, m) => (review(s, m[1], "approved", { suggestedFieldValues: b.fieldValues ?? {} }) ? ok() : notFound("item"))],
  ["POST", /^\/pending\/([^/]+)\/reject$/, (s, b, m) => (review(s, m[1], "rejected") ? ok() : notFound("item"))],
  ["POST", /^\/pending\/([^/]+)\/rescan$/, (s, b, m) => { const item = s.items.find((i) => i.id === m[1]); if (!item) return notFound("item"); Object.assign(item, { scanMinFaceSizePercent: b.minFaceSizePercent, scanMinFaceSharpness: b.minFaceSharpness }); return ok({ item }); }],
  ["POST", /^\/pending\/([^/]+)\/identify-face$/, (s, b, m) => faceEdit(s, m[1], b.faceIndex, (face) => Object.assign(face, { name: b.personName }))],
  ["POST", /^\/pending\/([^/]+)\/backdrop-print$/, (s, b, m) => faceEdit(s, m[1], b.faceIndex, (face) => Object.assign(face, { backdropPrint: true }), true)],
  ["POST", /^\/pending\/([^/]+)\/ignore-face$/, (s, b, m) => ignoreFace(s, m[1], b)],
  ["POST", /^\/reviewed\/clear$/, (s) => { const before = s.items.length; s.items = s.items.filter((i) => i.status === "pending"); return ok({ deleted: before - s.items.length }); }],
  ["POST", /^\/reviewed\/([^/]+)\/remove$/, (s, b, m) => { const before = s.items.length; s.items = s.items.filter((i) => !(i.id === m[1] && i.status !== "pending")); return before === s.items.length ? notFound("item") : ok(); }],
  ["POST", /^\/reviewed\/([^/]+)\/reopen$/, (s, b, m) => { const item = review(s, m[1], "pending"); return item ? ok({ item }) : notFound("item"); }],
  ["GET", /^\/groups$/, (s) => json(200, { groups: s.groups })],
  ["POST", /^\/groups$/, (s, b) => createGroup(s, b)],
  ["GET", /^\/groups\/([^/]+)\/members$/, (s, b, m) => { const group = s.groups.find((g) => g.id === m[1]); return group ? json(200, { group, supportsNationality: true, members: s.members.get(group.id) ?? [] }) : notFound("group"); }],
  ["PUT", /^\/groups\/([^/]+)\/members$/, (s, b, m) => saveMembers(s, m[1], b)],
  ["DELETE", /^\/groups\/([^/]+)$/, (s, b, m) => deleteGroup(s, m[1], b)],
  ["GET", /^\/people$/, (s, b, m, r) => { const q = (r.query.get("q") ?? "").toLowerCase(); return json(200, { people: s.people.filter((p) => String(p.personName).toLowerCase().includes(q)) }); }],
  ["PUT", /^\/people$/, (s, b) => updatePerson(s, b)],
  ["POST", /^\/faces\/detect$/, (s, b) => (typeof b.imageBase64 === "string" && b.imageBase64 ? json(200, { faces: s.faces, ...(b.matchDocumentText ? { documentText: { detectionCount: 0, overlays: [] } } : {}) }) : json(400, { error: "bad_request", message: "imageBase64 is required" }))],
  ["POST", /^\/faces$/, (s, b) => addFace(s, b)],
  ["DELETE", /^\/faces\/([^/]+)$/, (s, b, m) => deleteFace(s, m[1])],
  ["POST", /^\/roster\/parse$/, (s, b) => json(200, { teams: [], warnings: [], fileName: b.fileName })],
  ["POST", /^\/roster\/import$/, () => ok({ imported: 0 })],
  ["GET", /^\/(?:thumbnail|preview)\/([^/]+)$/, (s, b, m) => (s.images.has(m[1]) ? { status: 200, headers: { "content-type": "image/jpeg" }, body: s.images.get(m[1]) } : notFound("image"))],
];

function faceEdit(state, id, index, change, backdrop = false) {
  const item = state.items.find((i) => i.id === id);
  const face = item?.recognizedFaces?.[index];
  if (!face) return notFound("face");
  change(face);
  const reply = { recognizedFaces: item.recognizedFaces, suggestedFieldValues: item.suggestedFieldValues };
  return backdrop ? ok({ recognizedFaces: item.recognizedFaces, fieldValues: item.suggestedFieldValues, printedFace: { personName: face.name ?? "" } }) : ok({ ...reply, libraryUpdated: false });
}

function ignoreFace(state, id, body) {
  const face = state.items.find((i) => i.id === id)?.recognizedFaces?.[body.faceIndex];
  if (!face) return notFound("face");
  const ignoredPerson = { personName: face.name ?? "", until: body.until ?? null, includeInReview: body.includeInReview === true };
  state.config.ignoredPeople = [...(state.config.ignoredPeople ?? []), ignoredPerson];
  return ok({ ignoredPerson });
}

function createGroup(state, body) {
  const name = typeof body.name === "string" ? body.name.trim() : "";
  if (!name) return json(400, { error: "bad_request", message: "A group needs a name" });
  const group = { id: `grp_${state.groups.length + 1}_${Date.now().toString(36)}`, name, replacementCode: "", defaultNamePrefix: "", defaultNameSuffix: "" };
  state.groups.push(group);
  return ok({ group });
}

function saveMembers(state, id, body) {
  const group = state.groups.find((g) => g.id === id);
  if (!group) return notFound("group");
  if (typeof body.groupName === "string") group.name = body.groupName;
  for (const key of ["replacementCode", "defaultNamePrefix", "defaultNameSuffix"]) if (typeof body[key] === "string") group[key] = body[key];
  state.members.set(id, Array.isArray(body.members) ? body.members : []);
  return ok();
}

function deleteGroup(state, id, body) {
  if (!state.groups.some((g) => g.id === id)) return notFound("group");
  state.groups = state.groups.filter((g) => g.id !== id);
  const members = state.members.get(id) ?? [];
  state.members.delete(id);
  if (body.deletePeople === true) state.people = state.people.filter((p) => !members.some((m) => m.personName === p.personName));
  return ok({ deletedPeople: body.deletePeople === true });
}

function updatePerson(state, body) {
  const name = typeof body.personName === "string" ? body.personName.trim() : "";
  if (!name) return json(400, { error: "bad_request", message: "personName is required" });
  const person = state.people.find((p) => p.personName === name);
  if (!person) return notFound("person");
  Object.assign(person, { groupIds: body.groupIds ?? [], namePrefix: body.namePrefix ?? "", nameSuffix: body.nameSuffix ?? "" }, body.recognitionNumber != null ? { recognitionNumber: body.recognitionNumber } : {});
  return ok();
}

function addFace(state, body) {
  const name = typeof body.personName === "string" ? body.personName.trim() : "";
  if (!name || typeof body.imageBase64 !== "string" || !body.imageBase64) return json(400, { error: "bad_request", message: "personName and imageBase64 are required" });
  let person = state.people.find((p) => p.personName === name);
  if (!person) {
    person = { personId: `per_${state.people.length + 1}`, personName: name, groupIds: body.groupIds ?? [], namePrefix: body.namePrefix ?? "", nameSuffix: body.nameSuffix ?? "", recognitionNumber: body.recognitionNumber ?? "", nationality: body.nationality ?? "", references: [] };
    state.people.push(person);
  }
  const id = `ref_${person.personId}_${person.references.length + 1}`;
  person.references.push({ id, thumbnailUrl: `/api/caption/thumbnail/${id}` });
  state.images.set(id, Buffer.from(body.imageBase64, "base64"));
  return ok({ faceId: id });
}

function deleteFace(state, id) {
  const person = state.people.find((p) => p.references.some((r) => r.id === id));
  if (!person) return notFound("face");
  person.references = person.references.filter((r) => r.id !== id);
  state.images.delete(id);
  return ok();
}

async function dispatch(request, context, table) {
  if (!request.path.startsWith(`${PREFIX}/`)) return null;
  const rest = request.path.slice(PREFIX.length);
  const found = table.map(([method, pattern, handler]) => [method, pattern.exec(rest), handler]).find(([method, match]) => match && method === request.method);
  if (!found) return null;
  const account = accountOfRequest(request, context);
  if (!account) return json(401, { error: "unauthorized", message: "Not signed in" });
  if (rest.startsWith("/roster/") && request.headers["x-caption-dev-features"] !== "1") return notFound("route");
  const raw = /json/i.test(request.headers["content-type"] ?? "") ? bodyJson(request) : {};
  if (raw === null) return json(400, { error: "bad_request", message: "The body must be a JSON object" });
  const match = found[1].map((part, i) => (i > 0 ? decodeURIComponent(part) : part));
  return found[2](stateOf(context, account.username), raw, match, request);
}

export const captionApi = (request, context) => dispatch(request, context, [...API_ONLY, ...SHARED]);
export const captionWorker = (request, context) => dispatch(request, context, [...WORKER_ONLY, ...SHARED]);

// Admin port: add an account, seed its caption state, switch its mode as another computer
// would, review a scan as the website would, and read the state back.
export function captionAdmin(request, context) {
  const { method, path } = request;
  if (!path.startsWith("/caption/")) return null;
  const args = method === "POST" ? bodyJson(request) : {};
  if (args === null) return json(400, { error: "The body must be JSON" });
  if (method === "POST" && path === "/caption/accounts") return json(201, addCaptionAccount(context, args.username));
  const username = method === "POST" ? args.username : request.query.get("username");
  if (typeof username !== "string" || !username) return json(400, { error: "username is required" });
  const state = stateOf(context, username);
  if (method === "POST" && path === "/caption/seed") {
    for (const key of ["groups", "people", "replacements", "faces"]) if (Array.isArray(args[key])) state[key] = args[key];
    for (const key of ["config", "planAccess", "scanSettings", "usage"]) if (args[key] && typeof args[key] === "object") Object.assign(state[key], args[key]);
    if (Array.isArray(args.items)) state.items.push(...args.items.map((item) => newItem(item)));
    for (const [id, base64] of Object.entries(args.images ?? {})) state.images.set(id, Buffer.from(String(base64), "base64"));
    return json(200, { ok: true, ids: state.items.map((item) => item.id) });
  }
  if (method === "POST" && path === "/caption/mode") {
    for (const key of ["enabled", "paused", "localCaptionActive"]) if (typeof args[key] === "boolean") state.config[key] = args[key];
    return json(200, { config: state.config });
  }
  if (method === "POST" && path === "/caption/review") {
    const item = state.items.find((i) => i.id === args.id || (args.fileName && String(i.filePath ?? "").endsWith(`/${args.fileName}`)));
    if (!item) return json(404, { error: "No such item" });
    review(state, item.id, String(args.status ?? "approved"), args.fieldValues ? { suggestedFieldValues: args.fieldValues } : {});
    return json(200, { item });
  }
  if (method === "GET" && path === "/caption/state")
    return json(200, { config: state.config, items: state.items, groups: state.groups, people: state.people, trialEnded: state.trialEnded });
  return json(404, { error: "No such admin call" });
}
