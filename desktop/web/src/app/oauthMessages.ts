// The main window's handling of the completion message the back end forwards from the
// sign-in pop-up: apply it for the SDK, then tell the waiting sign-in flow.
import { listen } from "../shell/ipc";
import { markOAuthSessionComplete } from "./oauth";
import { applyOAuthPayload } from "./oauthPayload";
import { signInErrorFor } from "./signInService";

export function listenForOAuthMessages(): Promise<() => Promise<unknown>> {
  return listen<{ data?: unknown }>("memberstack-oauth-message", (event) => {
    const applied = applyOAuthPayload(event.payload?.data);
    markOAuthSessionComplete();
    if (applied.ok) {
      window.dispatchEvent(new CustomEvent("memberstack-oauth-result", { detail: { token: applied.token } }));
      return;
    }
    const error = signInErrorFor(applied.error);
    console.warn("[oauth] could not apply Memberstack session:", error.message);
    window.dispatchEvent(new CustomEvent("memberstack-oauth-error", { detail: { error } }));
  });
}
