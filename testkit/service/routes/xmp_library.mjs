// The XMP template library (POST /api/xmp/library: list, read, write, delete) and the template
// field favourites (GET and PUT /api/sync/template-field-favourites), per user name. Faults
// come from the admin port's rules.
import { json, objectBody } from "../lib/paths.mjs";
import { userOf } from "./storage_client.mjs";

const LIBRARY = "/api/xmp/library";
const FAVOURITES = "/api/sync/template-field-favourites";
const NAME = /^[^/\\\u0000]{1,255}\.xmp$/;

function stateOf(context, username) {
  context.xmpLibrary ??= new Map();
  if (!context.xmpLibrary.has(username)) context.xmpLibrary.set(username, { files: new Map(), favourites: null });
  return context.xmpLibrary.get(username);
}

function libraryCall(state, body) {
  const filename = typeof body.filename === "string" ? body.filename : "";
  if (body.op === "list")
    return json(200, { templates: [...state.files].map(([name, file]) => ({ filename: name, size: Buffer.byteLength(file.content), modified: file.modified })) });
  if (!NAME.test(filename)) return json(400, { error: "Invalid template file name" });
  if (body.op === "read") {
    const file = state.files.get(filename);
    return file ? json(200, { content: file.content }) : json(404, { error: "Template not found" });
  }
  if (body.op === "write") {
    if (typeof body.content !== "string") return json(400, { error: "Template content is missing" });
    state.files.set(filename, { content: body.content, modified: Date.now() });
    return json(200, { ok: true });
  }
  if (body.op === "delete") return state.files.delete(filename) ? json(200, { ok: true }) : json(404, { error: "Template not found" });
  return json(400, { error: "Unknown operation" });
}

export function xmpLibrary(request, context) {
  if (request.path !== LIBRARY && request.path !== FAVOURITES) return null;
  const username = userOf(request, context);
  if (!username) return json(401, { error: "Not signed in" });
  if ((request.headers["x-username"] ?? "") !== username) return json(403, { error: "The user name does not match the sign-in" });
  const state = stateOf(context, username);
  if (request.path === FAVOURITES) {
    if (request.method === "GET") return json(200, { favourites: state.favourites ?? [] });
    if (request.method !== "PUT") return json(405, { message: "Method not allowed" });
    const body = objectBody(request.body);
    if (!body || !Array.isArray(body.favourites)) return json(400, { message: "favourites must be a list" });
    state.favourites = body.favourites.filter((key) => typeof key === "string");
    return json(200, { favourites: state.favourites });
  }
  if (request.method !== "POST") return json(405, { error: "Method not allowed" });
  const body = objectBody(request.body);
  return body ? libraryCall(state, body) : json(400, { error: "The request body must be JSON" });
}

