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

const errorId = "sign-in-error";

// The card's one error region: it stays in the page and only its text changes, so that a
// screen reader reads each new error. Fields name it as their description while it shows.
function ErrorText({ text }: { text: string }) {
  return (
    <p class="form-error live-region" role="alert" id={errorId}>
      {text === accountNotFoundText ? (
        <>
          No account found. Connect Google in{" "}
          <a href={profilePageUrl} onClick={(e) => (e.preventDefault(), openExternalLink(profilePageUrl))}>your profile</a> first.
        </>
      ) : (
        text
      )}
    </p>
  );
}

// aria-invalid and aria-describedby of the step's field while an error shows.
const fieldError = (error: string) => (error ? { "aria-invalid": true, "aria-describedby": errorId } : { "aria-invalid": false });

// Focuses the element on mount: the screen changed under the focus, which would fall to the page.
function useFocusOnMount<T extends HTMLElement>(when = true) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (when) ref.current?.focus();
  }, []);
  return ref;
}

export function UpgradeScreen({ error, onDifferentAccount }: { error: string; onDifferentAccount(): void }) {
  const heading = useFocusOnMount<HTMLHeadingElement>();
  return (
    <main class="card sign-in" data-screen="upgrade">
      <h1 ref={heading} tabIndex={-1}>Upgrade to continue</h1>
      <p class="muted">This Ferry Lane plan does not include the desktop app. Choose a plan to sign in.</p>
      <ErrorText text={error} />
      <button type="button" class="primary" onClick={() => openExternalLink(profilePageUrl)}>View plans</button>
      <button type="button" class="secondary" onClick={onDifferentAccount}>Use a different account</button>
    </main>
  );
}

// focus: the step came back ("Back", "Use a different account"), not the first one shown.
function EmailStep({ flow, focus }: { flow: SignInFlow; focus: boolean }) {
  const input = useFocusOnMount<HTMLInputElement>(focus);
  return (
    <form onSubmit={(e) => (e.preventDefault(), void flow.sendCode())}>
      <label>
        Email
        <input ref={input} type="email" autoComplete="email" {...fieldError(flow.error.value)} value={flow.email.value} onInput={(e) => (flow.email.value = e.currentTarget.value)} />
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
        <input ref={input} {...fieldError(flow.error.value)} inputMode="numeric" autoComplete="one-time-code" placeholder="6-digit code" value={flow.code.value} onInput={(e) => (flow.code.value = e.currentTarget.value)} />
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
  // After the first render, a screen that comes up replaces one the user was on.
  const shown = useRef(false);
  useEffect(() => void (shown.current = true), []);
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
      <main class="card sign-in" data-screen="sign-in-unavailable">
        <h1>Sign in unavailable</h1>
        <p class="form-error" role="alert">The sign-in service is not configured for this build.</p>
      </main>
    );
  if (flow.upgradeRequired.value) return <UpgradeScreen error={flow.error.value} onDifferentAccount={flow.useDifferentAccount} />;
  if (flow.checking.value)
    return (
      <main class="card sign-in" data-screen="checking">
        <h1>Logging in</h1>
        <p class="muted" role="status">Checking your Ferry Lane account…</p>
      </main>
    );
  return (
    <main class="card sign-in" data-screen="sign-in">
      <h1>Log in</h1>
      <p class="muted">Use the same Ferry Lane account as the website.</p>
      {flow.step.value === "email" ? <EmailStep flow={flow} focus={shown.current} /> : <CodeStep flow={flow} />}
      <p class="notice live-region" role="status">{flow.notice.value}</p>
      <ErrorText text={flow.error.value} />
      <p class="footer">
        Can't log-in?{" "}
        <a href={profilePageUrl} onClick={(e) => (e.preventDefault(), openExternalLink(profilePageUrl))}>Upgrade here</a>
      </p>
    </main>
  );
}
