// The Google sign-in as the desktop app's sign-in pop-up meets it, played with the demo
// account: the sign-in service's provider login sends the pop-up to the provider's consent
// page; its one button returns to the sign-in service's callback, whose page hands the member's
// tokens to window.opener the way the hosted page does.
//   GET signin.localhost/auth-provider/login?provider=google     302 to the consent page
//   GET accounts.google.localhost/o/oauth2/v2/auth?state=S        the consent page
//   GET signin.localhost/auth/callback?state=S                    posts the payload to the opener
import { randomBytes } from "node:crypto";
import { GOOGLE_HOST, SIGN_IN_HOST } from "../lib/hosts.mjs";
import { accountByEmail, DEMO_EMAIL } from "./accounts.mjs";

const pending = new Set();  // consent states handed out and not yet used

const page = (title, body) => ({
  status: 200,
  headers: { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" },
  body: Buffer.from(`<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`),
});
const redirect = (location) => ({ status: 302, headers: { location }, body: Buffer.alloc(0) });

export function providerLogin(request) {
  if (request.method !== "GET" || request.path !== "/auth-provider/login") return null;
  if (request.query.get("provider") !== "google") return page("Sign in", "<p>Unknown provider</p>");
  const state = randomBytes(8).toString("hex");
  pending.add(state);
  return redirect(`https://${GOOGLE_HOST}/o/oauth2/v2/auth?state=${state}`);
}

export function providerConsent(request) {
  if (request.method !== "GET" || request.path !== "/o/oauth2/v2/auth") return null;
  const state = request.query.get("state") ?? "";
  if (!pending.has(state)) return page("Sign in", "<p>This sign-in link has expired.</p>");
  const action = `https://${SIGN_IN_HOST}/auth/callback`;
  return page(
    "Choose an account",
    `<form method="get" action="${action}"><input type="hidden" name="state" value="${state}">` +
      `<button type="submit" autofocus>Continue as ${DEMO_EMAIL}</button></form>`,
  );
}

export function providerCallback(request, context) {
  if (request.method !== "GET" || request.path !== "/auth/callback") return null;
  const state = request.query.get("state") ?? "";
  if (!pending.delete(state)) return page("Sign in", "<p>This sign-in link has expired.</p>");
  const account = accountByEmail(DEMO_EMAIL);
  const payload = {
    data: {
      member: { id: account.id, auth: { email: account.email }, verified: true, planConnections: [] },
      tokens: { accessToken: context.memberTokens.issue(account), expires: Date.now() + 7 * 24 * 3600 * 1000, type: "bearer" },
    },
  };
  const script = `window.opener.postMessage(${JSON.stringify(payload)}, ${JSON.stringify(`https://${SIGN_IN_HOST}`)});`;
  return page("Signed in", `<p>Signed in.</p><script>${script}</script>`);
}
