// The caption service's usage record as the header and the status-bar panel read it, and the
// end of the free trial. Each account has its demo values (see accounts.mjs); the account is
// the one whose storage session the bearer token is.
import { json } from "../lib/paths.mjs";

function accountOf(request, context) {
  const token = (request.headers.authorization ?? "").replace(/^Bearer\s+/i, "");
  return token ? context.storageTokens.get(token) ?? null : null;
}

// The end of the current calendar month, as the billing period's end.
function periodEnd(now = new Date()) {
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + 1, 1)).toISOString();
}

export function captionUsage(request, context) {
  const { method, path } = request;
  if (path !== "/api/caption/usage" && path !== "/api/caption/end-trial") return null;
  const account = accountOf(request, context);
  if (!account) return json(401, { error: "Not signed in" });
  const trialEnded = context.trialEnded ?? (context.trialEnded = new Set());
  const usage = { ...account.caption, periodEnd: periodEnd() };
  if (trialEnded.has(account.id)) usage.trialAllowanceReached = false;

  if (method === "GET" && path === "/api/caption/usage") return json(200, { usage });
  if (method === "POST" && path === "/api/caption/end-trial") {
    trialEnded.add(account.id);
    return json(200, { status: "ok" });
  }
  return null;
}
