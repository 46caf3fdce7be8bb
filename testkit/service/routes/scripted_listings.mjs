// Storage-server folder listings scripted per credential and folder, for the listing shapes a
// real server's disk cannot produce (mode texts, odd sizes and names, non-array answers) and
// for large generated trees that would be slow to create as files.
//
// Admin: POST /listings {credential, path, status?, entries? | body? | generate?} scripts the
// answer of GET /api/v2/user/dirs?path={path}: status (200 by default) with entries as JSON,
// body as raw text, or generate {files, folders, size} as that many generated entries
// ("folder-0001", "file-000001.jpg"). DELETE /listings?credential= forgets the credential's.
import { json } from "../lib/paths.mjs";

const DIR_MODE = 2147483648 + 0o755;
const FILE_MODE = 0o644;

const key = (credential, path) => `${credential}\n${path}`;

function generated({ files = 0, folders = 0, size = 1024 }) {
  const when = new Date(Date.UTC(2024, 0, 2, 3, 4, 5)).toISOString();
  const entries = [];
  for (let i = 1; i <= folders; i += 1) {
    entries.push({ name: `folder-${String(i).padStart(4, "0")}`, size: 0, mode: DIR_MODE, last_modified: when });
  }
  for (let i = 1; i <= files; i += 1) {
    entries.push({ name: `file-${String(i).padStart(6, "0")}.jpg`, size, mode: FILE_MODE, last_modified: when });
  }
  return entries;
}

// The scripted reply, kept as bytes so that a large listing costs no work per request.
function scriptedListing(args) {
  const status = args.status ?? 200;
  const headers = { "content-type": "application/json" };
  if (args.body !== undefined) return { status, headers, body: Buffer.from(String(args.body)) };
  const entries = args.generate ? generated(args.generate) : args.entries ?? [];
  return { status, headers, body: Buffer.from(JSON.stringify(entries)) };
}

export function scriptedListings(request, context) {
  if (request.method !== "GET" || request.path !== "/api/v2/user/dirs" || !request.credential) return null;
  return context.listings.get(key(request.credential, request.query.get("path") ?? "")) ?? null;
}

export function listingsAdmin(request, context, args) {
  if (request.path !== "/listings") return null;
  if (request.method === "POST") {
    if (typeof args.credential !== "string" || typeof args.path !== "string") {
      return json(400, { error: "credential and path are needed" });
    }
    context.listings.set(key(args.credential, args.path), scriptedListing(args));
    return json(201, { ok: true });
  }
  if (request.method === "DELETE") {
    const prefix = key(request.query.get("credential") ?? "", "");
    for (const stored of [...context.listings.keys()]) if (stored.startsWith(prefix)) context.listings.delete(stored);
    return json(200, { ok: true });
  }
  return null;
}
