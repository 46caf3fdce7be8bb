// The service's release record, which the desktop app reads when it cannot update in place:
//   GET  /api/desktop/release    {version, downloadUrl, notes}, or 404 before one is published
//   POST /api/desktop/release    publishes {version, downloadUrl, notes} (tests only)
// Neither needs sign-in: the app asks before anyone has signed in.
import { json } from "../lib/paths.mjs";

let published = null;

export async function desktopRelease(request) {
  const { method, path } = request;
  if (path !== "/api/desktop/release") return null;
  if (method === "GET") return published ? json(200, published) : json(404, { error: "No release has been published" });
  if (method === "POST") {
    let body;
    try {
      body = JSON.parse(request.body.toString("utf8"));
    } catch {
      return json(400, { error: "The request body must be JSON" });
    }
    const text = (value) => (typeof value === "string" ? value : "");
    published = { version: text(body?.version), downloadUrl: text(body?.downloadUrl), notes: text(body?.notes) };
    return json(201, { ok: true });
  }
  return json(405, { error: "Only GET and POST" });
}
