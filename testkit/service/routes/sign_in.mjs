// The sign-in service's client API as far as its browser SDK's e-mail code flow calls it:
// send a login code, log in with it, read and log out the current member. Answers carry CORS
// headers for the page's origin, since the SDK calls from the page itself.
import { json } from "../lib/paths.mjs";
import { accountByEmail, LOGIN_CODE } from "./accounts.mjs";

function cors(request) {
  const origin = request.headers.origin;
  if (!origin) return {};
  return {
    "access-control-allow-origin": origin,
    "access-control-allow-credentials": "true",
    "access-control-allow-headers": request.headers["access-control-request-headers"] ?? "authorization, content-type, x-api-key",
    "access-control-allow-methods": "GET, POST, OPTIONS",
    "access-control-expose-headers": "ms-mid",
    vary: "Origin",
  };
}

function parse(body) {
  try {
    return JSON.parse(body.toString("utf8") || "{}");
  } catch {
    return null;
  }
}

const failure = (status, code, message, headers) => json(status, { error: { code, message } }, headers);

function memberJson(account) {
  return { id: account.id, auth: { email: account.email }, verified: true, planConnections: [] };
}

export function signInService(request, context) {
  const headers = cors(request);
  if (request.method === "OPTIONS") return { status: 204, headers, body: Buffer.alloc(0) };
  if (!request.headers["x-api-key"]) return failure(401, "invalid-api-key", "Missing API key", headers);
  const body = request.method === "POST" ? parse(request.body) : {};
  if (body === null) return failure(400, "invalid-body", "The request body must be JSON", headers);

  if (request.method === "POST" && request.path === "/auth/passwordless/login/send") {
    const account = accountByEmail(body.email);
    if (!account) return failure(404, "member-not-found", "No member with that email address", headers);
    process.stderr.write(`[test-service] login code for ${account.email}: ${LOGIN_CODE}\n`);
    return json(200, { data: { success: true } }, headers);
  }
  if (request.method === "POST" && request.path === "/auth/passwordless/login") {
    const account = accountByEmail(body.email);
    if (!account || String(body.passwordlessToken ?? "") !== LOGIN_CODE)
      return failure(400, "invalid-passwordless-token", "Invalid or expired code", headers);
    const accessToken = context.memberTokens.issue(account);
    const expires = Date.now() + 7 * 24 * 3600 * 1000;
    return json(200, { data: { member: memberJson(account), tokens: { accessToken, expires, type: "bearer" } } }, { ...headers, "ms-mid": accessToken });
  }
  const token = (request.headers.authorization ?? "").replace(/^Bearer\s+/i, "");
  if (request.method === "GET" && request.path === "/member") {
    const account = context.memberTokens.account(token);
    return json(200, { data: account ? memberJson(account) : null }, headers);
  }
  if (request.method === "POST" && request.path === "/member/logout") {
    context.memberTokens.revoke(token);
    return json(200, { data: {} }, headers);
  }
  if (request.method === "GET" && request.path === "/app") return json(200, { data: { plans: [], contentGroups: [] } }, headers);
  if (request.method === "POST" && request.path === "/event") return json(200, { data: {} }, headers);
  return failure(404, "not-found", `No route for ${request.method} ${request.path}`, headers);
}
