// The service API's sign-in endpoints: the exchange of a sign-in service member token for a
// storage session, the sync feature check, direct storage credentials and the release check.
// They run before the generic service routes, which want a bearer token for everything.
import { randomBytes } from "node:crypto";
import { json } from "../lib/paths.mjs";
import { STORAGE_URL } from "./accounts.mjs";

const sessionSeconds = 3600;

function memberTokenOf(request) {
  try {
    return JSON.parse(request.body.toString("utf8") || "{}").memberstackToken;
  } catch {
    return undefined;
  }
}

export const RELEASE = { version: "1.0.1", downloadUrl: "https://ferrylane.localhost/download", notes: "" };

export function authApi(request, context) {
  const { method, path } = request;
  if (method === "POST" && path === "/api/auth/autodownload-session") {
    const account = context.memberTokens.account(memberTokenOf(request));
    if (!account) return json(401, { status: "error", message: "Your sign-in has expired. Sign in again." });
    if (!account.desktop)
      return json(200, { status: "plan_required", message: "Your Ferry Lane plan does not include the desktop app." });
    const accessToken = `at_${randomBytes(12).toString("hex")}`;
    context.storageTokens.set(accessToken, account);
    return json(200, {
      status: "ok",
      sftpgo: {
        accessToken,
        serverUrl: STORAGE_URL,
        username: account.username,
        expiresAt: Math.floor(Date.now() / 1000) + sessionSeconds,
      },
      member: { id: account.id, email: account.email },
    });
  }
  if (method === "POST" && path === "/api/auth/sync-setup") {
    const account = context.memberTokens.account(memberTokenOf(request));
    return account ? json(200, { status: "ok" }) : json(401, { status: "error", message: "Not signed in" });
  }
  if (method === "GET" && path === "/api/sftpgo-user/download-credential") {
    const token = (request.headers.authorization ?? "").replace(/^Bearer\s+/i, "");
    const account = context.storageTokens.get(token);
    if (!account) return json(401, { error: "Not signed in" });
    return json(200, { apiKey: `key_${account.username}`, serverUrl: STORAGE_URL });
  }
  if (method === "GET" && path === "/api/desktop/release") return json(200, RELEASE);
  return null;
}
