// The service web API as the desktop back end calls it. Every action of /api/storage/files
// answers that the storage server handles it, so clients take their storage-server path;
// tests script other answers through the admin port.
import { json } from "../lib/paths.mjs";
import { accountByUsername } from "./accounts.mjs";

export async function serviceApi(request, context) {
  const { method, path, headers } = request;
  if (!/^Bearer\s+\S/i.test(headers.authorization ?? "")) return json(401, { error: "Not signed in" });

  if (method === "POST" && path === "/api/storage/files") {
    let body;
    try {
      body = JSON.parse(request.body.toString("utf8"));
    } catch {
      return json(400, { error: "The request body must be JSON" });
    }
    if (typeof body?.action !== "string") return json(400, { error: "Missing action" });
    return json(200, { mode: "sftpgo" });
  }

  const quota = /^\/api\/quota\/([^/]+)$/.exec(path);
  if (method === "GET" && quota) {
    const username = decodeURIComponent(quota[1]);
    const stored = context.quotas.get(username) ?? accountByUsername(username)?.quota;
    return json(200, stored ?? { used_quota_size: 0, total_quota_size: 0 });
  }
  return null;
}
