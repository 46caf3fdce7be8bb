// The plain-HTTP admin port: scripted replies and faults, quotas, seeded files and the journal.
import { mkdir, readFile, stat, writeFile } from "node:fs/promises";
import { dirname } from "node:path";
import { inside, json } from "../lib/paths.mjs";
import { objectAccountAdmin } from "./object_accounts.mjs";
import { objectAccountFileAdmin } from "./object_account_downloads.mjs";
import { listingsAdmin } from "./scripted_listings.mjs";
import { uploadStats } from "./uploads.mjs";
import { captionAdmin } from "./caption.mjs";
import { captionLibraryAdmin } from "./caption_library.mjs";
import { storageClientAdmin } from "./storage_client.mjs";
import { shareRecordsAdmin } from "./share_records.mjs";
import { syncServiceAdmin } from "./sync_service.mjs";

function parse(body) {
  try {
    return JSON.parse(body.toString("utf8") || "{}");
  } catch {
    return null;
  }
}

async function seedFile(context, args) {
  const account = await context.account(args.credential);
  const target = inside(account.root, args.path);
  if (target === null) return json(400, { error: "Invalid path" });
  if (args.kind === "dir") {
    await mkdir(target, { recursive: true });
  } else {
    await mkdir(dirname(target), { recursive: true });
    await writeFile(target, args.base64 !== undefined ? Buffer.from(args.base64, "base64") : String(args.text ?? ""));
  }
  return json(201, { ok: true });
}

async function readSeeded(context, root, path) {
  const target = inside(root, path ?? "");
  const info = target === null ? null : await stat(target).catch(() => null);
  if (!info) return json(404, { exists: false });
  if (info.isDirectory()) return json(200, { exists: true, kind: "dir" });
  return json(200, { exists: true, kind: "file", base64: (await readFile(target)).toString("base64") });
}

export async function admin(request, context) {
  const { method, path, query } = request;
  const args = method === "POST" ? parse(request.body) : {};
  if (args === null) return json(400, { error: "The body must be JSON" });

  if (method === "GET" && path === "/health") return json(200, { ok: true });
  const library = captionLibraryAdmin(request, context);
  if (library) return library;
  const caption = captionAdmin(request, context);
  if (caption) return caption;
  if (method === "POST" && path === "/rules") return json(201, { id: context.rules.add(args) });
  if (method === "DELETE" && path === "/rules") {
    const id = query.get("id");
    context.rules.remove({ credential: query.get("credential") ?? undefined, id: id ? Number(id) : undefined });
    return json(200, { ok: true });
  }
  if (method === "POST" && path === "/quota") {
    // Stored as given, so that tests can also hand out malformed numbers.
    const { username, ...reply } = args;
    context.quotas.set(String(username), reply);
    return json(200, { ok: true });
  }
  if (method === "GET" && path === "/journal") {
    const filter = Object.fromEntries(["credential", "host", "path"].filter((k) => query.has(k)).map((k) => [k, query.get(k)]));
    return json(200, context.journal.query(filter));
  }
  if (method === "POST" && path === "/journal/reset-peak") {
    context.journal.resetPeak();
    return json(200, { ok: true });
  }
  if (method === "POST" && path === "/files") return seedFile(context, args);
  if (method === "GET" && path === "/files") {
    const account = await context.account(query.get("credential") ?? "");
    return readSeeded(context, account.root, query.get("path"));
  }
  if (method === "GET" && path === "/uploads") return uploadStats(request, context);
  if (method === "GET" && path === "/objects") return readSeeded(context, context.objectsRoot, query.get("name"));
  const storageClient = storageClientAdmin(request, context, args);
  if (storageClient) return storageClient;
  const generated = await objectAccountFileAdmin(request, context, args);
  if (generated) return generated;
  const listed = (await objectAccountAdmin(request, context, args)) ?? listingsAdmin(request, context, args);
  if (listed) return listed;
  const shares = shareRecordsAdmin(request, context, args);
  if (shares) return shares;
  const sync = syncServiceAdmin(request, context, args);
  if (sync) return sync;
  return json(404, { error: "No such admin call" });
}
