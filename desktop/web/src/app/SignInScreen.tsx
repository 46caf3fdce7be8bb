// The sign-in screen: e-mail login code, Google through the pop-up, and the upgrade screen
// for accounts whose plan lacks the desktop app. State and actions live in signInFlow.
import { useEffect, useMemo, useRef } from "preact/hooks";
import { profilePageUrl } from "../generated/settings";
import { openExternalLink } from "./externalLink";
import { createSignInFlow, type SignInDeps, type SignInFlow } from "./signInFlow";
import { accountNotFoundText } from "./signInService";

export interface SignInScreenProps extends SignInDeps {
  initialError: string;
  initialUpgrade: boolean;
}

function ErrorText({ text }: { text: string }) {
  if (!text) return null;
  if (text === accountNotFoundText)
    return (
      <p class="form-error" role="alert">
        No account found. Connect Google in{" "}
        <a href={profilePageUrl} onClick={(e) => (e.preventDefault(), openExternalLink(profilePageUrl))}>your profile</a> first.
      </p>
    );
  return <p class="form-error" role="alert">{text}</p>;
}

export function UpgradeScreen({ error, onDifferentAccount }: { error: string; onDifferentAccount(): void }) {
  return (
    <section class="card sign-in" data-screen="upgrade">
      <h1>Upgrade to continue</h1>
      <p class="muted">This Ferry Lane plan does not include the desktop app. Choose a plan to sign in.</p>
      <ErrorText text={error} />
      <button type="button" class="primary" onClick={() => openExternalLink(profilePageUrl)}>View plans</button>
      <button type="button" class="secondary" onClick={onDifferentAccount}>Use a different account</button>
    </section>
  );
}

function EmailStep({ flow }: { flow: SignInFlow }) {
  return (
    <form onSubmit={(e) => (e.preventDefault(), void flow.sendCode())}>
      <label>
        Email
        <input type="email" autoComplete="email" value={flow.email.value} onInput={(e) => (flow.email.value = e.currentTarget.value)} />
      </label>
      <button type="submit" class="primary" disabled={flow.busy.value}>{flow.busy.value ? "Sending…" : "Send login code"}</button>
      <div class="divider"><span>or</span></div>
      <button type="button" class="secondary" disabled={flow.busy.value} onClick={() => void flow.google()}>Continue with Google</button>
    </form>
  );
}

function CodeStep({ flow }: { flow: SignInFlow }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, []);
  return (
    <form onSubmit={(e) => (e.preventDefault(), void flow.verifyCode())}>
      <label>
        Login code
        <input ref={input} inputMode="numeric" autoComplete="one-time-code" placeholder="6-digit code" value={flow.code.value} onInput={(e) => (flow.code.value = e.currentTarget.value)} />
      </label>
      <div class="row">
        <button type="button" class="secondary" onClick={flow.back}>Back</button>
        <button type="submit" class="primary" disabled={flow.busy.value}>{flow.busy.value ? "Verifying…" : "Continue"}</button>
      </div>
    </form>
  );
}

export function SignInScreen(props: SignInScreenProps) {
  const flow = useMemo(() => createSignInFlow(props), []);
  useEffect(() => {
    flow.error.value = props.initialError;
    flow.upgradeRequired.value = props.initialUpgrade;
  }, [props.initialError, props.initialUpgrade]);
  useEffect(() => {
    if (props.service.configured) void flow.autoSignIn();
    const onPopupError = (e: Event) => flow.popupError(String((e as CustomEvent<{ message?: string }>).detail?.message ?? ""));
    window.addEventListener("oauth-popup-error", onPopupError);
    return () => {
      window.removeEventListener("oauth-popup-error", onPopupError);
      flow.dispose();
    };
  }, []);

  if (!props.service.configured)
    return (
      <section class="card sign-in" data-screen="sign-in-unavailable">
        <h1>Sign in unavailable</h1>
        <p class="form-error" role="alert">The sign-in service is not configured for this build.</p>
      </section>
    );
  if (flow.upgradeRequired.value) return <UpgradeScreen error={flow.error.value} onDifferentAccount={flow.useDifferentAccount} />;
  if (flow.checking.value)
    return (
      <section class="card sign-in" data-screen="checking">
        <h1>Logging in</h1>
        <p class="muted">Checking your Ferry Lane account…</p>
      </section>
    );
  return (
    <section class="card sign-in" data-screen="sign-in">
      <h1>Log in</h1>
      <p class="muted">Use the same Ferry Lane account as the website.</p>
      {flow.step.value === "email" ? <EmailStep flow={flow} /> : <CodeStep flow={flow} />}
      {flow.notice.value ? <p class="notice">{flow.notice.value}</p> : null}
      <ErrorText text={flow.error.value} />
      <p class="footer">
        Can't log-in?{" "}
        <a href={profilePageUrl} onClick={(e) => (e.preventDefault(), openExternalLink(profilePageUrl))}>Upgrade here</a>
      </p>
    </section>
  );
}
