// The sign-in screen's state and actions, kept apart from its rendering: the e-mail code
// flow, Google through the pop-up, the automatic sign-in and the plan-required outcome.
import { signal } from "@preact/signals";
import { websiteUrl } from "../generated/settings";
import { signInCancelledText } from "./oauth";
import { PlanRequiredError, type Session, type SessionFields } from "./session";
import type { SignInService } from "./signInService";

export type SignInStep = "email" | "code";

export interface SignInDeps {
  service: SignInService;
  exchangeMemberToken(token: string): Promise<SessionFields>;
  loadSession(): Promise<Session | null>;
  onSuccess(session: SessionFields): void;
  inDesktop: boolean;
  markOAuthSessionComplete(): void;
}

const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === "string" ? error : "";

const googleHint = ` You may be signed into a different Ferry Lane account in the sign-in window. Try email login, or sign out at ${websiteUrl} and use Google again.`;

export function createSignInFlow(deps: SignInDeps) {
  const email = signal("");
  const code = signal("");
  const step = signal<SignInStep>("email");
  const busy = signal(false);
  const checking = signal(false);
  const error = signal("");
  const notice = signal("");
  const upgradeRequired = signal(false);
  let active = true;

  async function planRequired(planError: PlanRequiredError): Promise<void> {
    await deps.service.signOutOfService();
    deps.service.clearOAuthStorage();
    checking.value = false;
    upgradeRequired.value = true;
    error.value = planError.message;
  }

  // Trades the member token for a session; a failure other than a missing plan goes to failed.
  async function exchange(token: string, failed: (failure: unknown) => void): Promise<void> {
    checking.value = true;
    try {
      const session = await deps.exchangeMemberToken(token);
      if (active) deps.onSuccess(session);
    } catch (failure) {
      if (failure instanceof PlanRequiredError) return planRequired(failure);
      checking.value = false;
      failed(failure);
    }
  }

  async function finish(token: string, google: boolean): Promise<void> {
    error.value = "";
    await exchange(token, (failure) => (error.value = (messageOf(failure) || "Sign in failed") + (google ? googleHint : "")));
  }

  return {
    email, code, step, busy, checking, error, notice, upgradeRequired,

    // Signs in by itself when the sign-in service still knows the member of a saved session.
    async autoSignIn(): Promise<void> {
      const saved = await deps.loadSession().catch(() => null);
      if (!saved?.memberstackToken) return;
      const token = await deps.service.currentMemberToken();
      if (!token || !active) return;
      await exchange(token, () => {});  // a stale session simply leaves the screen as it is
    },

    async sendCode(): Promise<void> {
      const address = email.value.trim().toLowerCase();
      if (!address) {
        error.value = "Enter your email address.";
        return;
      }
      email.value = address;
      busy.value = true;
      error.value = "";
      try {
        await deps.service.sendLoginCode(address);
        step.value = "code";
        notice.value = "We sent a login code to your email. Enter it below.";
      } catch (failure) {
        error.value = messageOf(failure) || "Could not send login code";
      } finally {
        busy.value = false;
      }
    },

    async verifyCode(): Promise<void> {
      const digits = code.value.replace(/\D/g, "");
      if (digits.length < 4) {
        error.value = "Enter the code from your email.";
        return;
      }
      busy.value = true;
      error.value = "";
      let token: string;
      try {
        token = await deps.service.loginWithCode(email.value.trim().toLowerCase(), digits);
      } catch (failure) {
        error.value = messageOf(failure) || "Invalid or expired code";
        busy.value = false;
        return;
      }
      busy.value = false;
      await finish(token, false);
    },

    back(): void {
      step.value = "email";
      code.value = "";
      notice.value = "";
    },

    async google(): Promise<void> {
      error.value = "";
      notice.value = "";
      busy.value = true;
      try {
        if (deps.inDesktop) notice.value = "Opening sign-in window…";
        const token = deps.inDesktop ? await deps.service.googleSignInDesktop() : await deps.service.googleSignInBrowser();
        await finish(token, true);
      } catch (failure) {
        const message = messageOf(failure);
        if (message !== signInCancelledText) error.value = message || "Google sign in failed";
      } finally {
        if (deps.inDesktop) deps.markOAuthSessionComplete();
        busy.value = false;
        notice.value = "";
      }
    },

    popupError(message: string): void {
      error.value = message;
      busy.value = false;
    },

    // Back to an empty e-mail step: the previous account's code must not sign it in again.
    useDifferentAccount(): void {
      upgradeRequired.value = false;
      step.value = "email";
      email.value = "";
      code.value = "";
      error.value = "";
      notice.value = "";
    },

    // Leaving the screen abandons a check under way.
    dispose(): void {
      active = false;
    },
  };
}
export type SignInFlow = ReturnType<typeof createSignInFlow>;
