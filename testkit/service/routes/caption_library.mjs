// The caption service's face library as the Face library tab uses it: groups with their person
// counts, reference faces refused when too large or failing as a test scripts, face detection
// answered per request from scripted rules (with a delay, to see concurrency), and team lists
// parsed from text and imported into groups and people.
import { json } from "../lib/paths.mjs";
import { bodyJson } from "./caption.mjs";
import { accountOfRequest, stateOf } from "./caption_state.mjs";

const PREFIX = "/api/caption";
// Decoded image bytes above this are refused with 503, as the real service's image limit does.
const MAX_FACE_IMAGE_BYTES = 5 * 1024 * 1024;
const MAX_ROSTER_TEXT = 256 * 1024;


// The script of one account: detection rules, add failures, the reply to an image team sheet.
export function libraryScript(state) {
  return (state.libraryScript ??= { detectRules: [], addFailures: [], rosterImageReply: null, detections: [], rosterImports: [] });
}

function imageBytes(dataUrl) {
  const comma = dataUrl.indexOf(",");
  return Buffer.from(comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl, "base64");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The first rule whose marker the image holds (a rule without a marker matches every image).
async function detect(state, body) {
  if (typeof body.imageBase64 !== "string" || !body.imageBase64) return json(400, { error: "bad_request", message: "imageBase64 is required" });
  const bytes = imageBytes(body.imageBase64);
  const script = libraryScript(state);
  const rule = script.detectRules.find((r) => !r.marker || bytes.includes(Buffer.from(String(r.marker), "latin1")));
  const span = { start: Date.now(), end: 0, marker: rule?.marker ?? null, bytes: bytes.length };
  script.detections.push(span);
  await sleep(Math.min(10_000, Math.max(0, Number(rule?.delayMs) || 0)));
  span.end = Date.now();
  if (rule?.status) return json(rule.status, { error: "scripted", message: rule.message ?? "Detection failed" });
  const faces = rule?.faces ?? state.faces ?? [];
  const reply = { faces };
  if (body.matchDocumentText === true) reply.documentText = rule?.documentText ?? { detectionCount: 0, overlays: [] };
  return json(200, reply);
}

function addFace(state, body) {
  const name = typeof body.personName === "string" ? body.personName.trim() : "";
  if (!name || typeof body.imageBase64 !== "string" || !body.imageBase64) return json(400, { error: "bad_request", message: "personName and imageBase64 are required" });
  const bytes = imageBytes(body.imageBase64);
  if (bytes.length > MAX_FACE_IMAGE_BYTES) return json(503, { error: "image_too_large", message: "Service unavailable" });
  const script = libraryScript(state);
  const failure = script.addFailures.find((f) => f.remaining > 0 && (!f.personName || f.personName === name));
  if (failure && (failure.skip ?? 0) > 0) failure.skip -= 1;
  else if (failure) {
    failure.remaining -= 1;
    return json(failure.status ?? 500, failure.body ?? {});
  }
  let person = state.people.find((p) => p.personName === name);
  if (!person) {
    person = { personId: `per_${state.people.length + 1}_${Date.now().toString(36)}`, personName: name, groupIds: [], namePrefix: "", nameSuffix: "", recognitionNumber: "", nationality: "", references: [] };
    state.people.push(person);
  }
  for (const id of Array.isArray(body.groupIds) ? body.groupIds : []) if (!person.groupIds.includes(id)) person.groupIds.push(id);
  for (const key of ["namePrefix", "nameSuffix", "recognitionNumber", "nationality"]) if (typeof body[key] === "string" && body[key]) person[key] = body[key];
  const id = `ref_${person.personId}_${person.references.length + 1}`;
  person.references.push({ id, thumbnailUrl: `/api/caption/thumbnail/${id}` });
  state.images.set(id, bytes);
  return json(200, { success: true, faceId: id });
}

const groupsWithCounts = (state) => state.groups.map((g) => ({ ...g, personCount: state.people.filter((p) => (p.groupIds ?? []).includes(g.id)).length }));

// A text team list: "Team: name" starts a team; other lines hold a kit number and
// a name, split at commas or tabs, in either order. Lines before any team go to "Team 1".
export function parseRosterText(text) {
  const teams = [];
  const warnings = [];
  let team = null;
  const start = (name) => teams.push((team = { id: `team_${teams.length + 1}`, name, targetGroupId: null, members: [] }));
  text.split(/\r?\n/).forEach((raw, line) => {
    const row = raw.trim();
    if (!row) return;
    const heading = /^team:\s*(.*)$/i.exec(row);
    if (heading) return void start(heading[1].trim());
    const cells = row.split(/[,\t]/).map((c) => c.trim()).filter(Boolean);
    const number = cells.find((c) => /^\d{1,3}$/.test(c)) ?? "";
    const name = cells.filter((c) => c !== number).join(" ");
    if (!name) return void warnings.push(`Line ${line + 1} has no name`);
    if (!team) start(`Team ${teams.length + 1}`);
    team.members.push({ id: `${team.id}_m${team.members.length + 1}`, name, number, role: "player", selected: true, namePrefix: "", nameSuffix: "", nationality: "" });
  });
  return { teams, warnings };
}

function parseRoster(state, body) {
  const fileName = typeof body.fileName === "string" ? body.fileName : "";
  if (typeof body.imageBase64 === "string") return json(200, libraryScript(state).rosterImageReply ?? { teams: [], warnings: ["No text found"] });
  if (typeof body.text !== "string") return json(400, { error: "bad_request", message: "text or imageBase64 is required" });
  if (body.text.length > MAX_ROSTER_TEXT) return json(413, { error: "too_large", message: "The team list is too long" });
  const parsed = parseRosterText(body.text);
  // Members named like a library person are matched to them, as the real service does.
  for (const member of parsed.teams.flatMap((t) => t.members))
    member.matchedPersonName = state.people.find((p) => String(p.personName).toLowerCase() === member.name.toLowerCase())?.personName ?? null;
  return json(200, { ...parsed, fileName });
}

function importRoster(state, body) {
  if (!Array.isArray(body.teams)) return json(400, { error: "bad_request", message: "teams must be a list" });
  libraryScript(state).rosterImports.push(body);
  let addedMemberships = 0;
  let createdGroups = 0;
  for (const team of body.teams) {
    let group = state.groups.find((g) => g.id === team.groupId);
    if (!group) {
      const name = String(team.createGroupName || team.name || "").trim();
      if (!name) continue;
      group = { id: `grp_${state.groups.length + 1}_${Date.now().toString(36)}`, name, replacementCode: "", defaultNamePrefix: "", defaultNameSuffix: "" };
      state.groups.push(group);
      createdGroups += 1;
    }
    for (const member of Array.isArray(team.members) ? team.members : []) {
      const name = String(member.name ?? "").trim();
      if (member.selected === false || !name) continue;
      let person = state.people.find((p) => p.personName === name);
      if (!person) state.people.push((person = { personId: `per_${state.people.length + 1}_${Date.now().toString(36)}`, personName: name, groupIds: [], namePrefix: "", nameSuffix: "", recognitionNumber: "", nationality: "", references: [] }));
      Object.assign(person, { namePrefix: member.namePrefix ?? "", nameSuffix: member.nameSuffix ?? "", recognitionNumber: member.number ?? "", nationality: member.nationality ?? "" });
      if (!person.groupIds.includes(group.id)) person.groupIds.push(group.id);
      addedMemberships += 1;
    }
  }
  return json(200, { success: true, addedMemberships, createdGroups, warnings: [] });
}

const ROUTES = [
  ["GET", "/groups", (s) => json(200, { groups: groupsWithCounts(s) })],
  ["POST", "/faces/detect", detect],
  ["POST", "/faces", addFace],
  ["POST", "/roster/parse", parseRoster],
  ["POST", "/roster/import", importRoster],
];

export async function captionLibraryApi(request, context) {
  if (!request.path.startsWith(`${PREFIX}/`)) return null;
  const route = ROUTES.find(([method, path]) => method === request.method && request.path === `${PREFIX}${path}`);
  if (!route) return null;
  const account = accountOfRequest(request, context);
  if (!account) return json(401, { error: "unauthorized", message: "Not signed in" });
  if (route[1].startsWith("/roster/") && request.headers["x-caption-dev-features"] !== "1") return json(404, { error: "not_found", message: "No such route" });
  const body = /json/i.test(request.headers["content-type"] ?? "") ? bodyJson(request) : {};
  if (body === null) return json(400, { error: "bad_request", message: "The body must be a JSON object" });
  return route[2](stateOf(context, account.username), body);
}

// Admin port: script an account's library service and read back what it saw.
export function captionLibraryAdmin(request, context) {
  if (request.path !== "/caption/library") return null;
  if (request.method === "GET") {
    const username = request.query.get("username") ?? "";
    if (!username) return json(400, { error: "username is required" });
    const { detections, rosterImports } = libraryScript(stateOf(context, username));
    return json(200, { detections, rosterImports });
  }
  const args = bodyJson(request);
  if (request.method !== "POST" || !args || typeof args.username !== "string") return json(400, { error: "POST a JSON body with username" });
  const script = libraryScript(stateOf(context, args.username));
  if (Array.isArray(args.detectRules)) script.detectRules = args.detectRules;
  if (Array.isArray(args.addFailures)) script.addFailures = args.addFailures.map((f) => ({ remaining: 1, ...f }));
  if ("rosterImageReply" in args) script.rosterImageReply = args.rosterImageReply;
  return json(200, { ok: true });
}
