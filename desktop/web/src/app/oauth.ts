// The page's side of the sign-in pop-up: which URLs belong in it, opening it through the
// back end, waiting for its outcome, and the window.open bridge that lets the sign-in
// service's SDK (which expects a browser pop-up) use it.
import * as build from "../generated/settings";
import { invoke, isDesktop, listen, type Unlisten } from "../shell/ipc";

export const signInCancelledText = "Sign-in cancelled.";
const notConfiguredText = "Memberstack is not configured";

const clientHost = new URL(build.signInApiDomain).host.toLowerCase();
const [, dropboxDomain = "", boxDomain = ""] = build.oauthProviderDomains;
const popupHosts = [clientHost, ...build.signInHosts, ...build.oauthProviderDomains, build.serviceDomain].map((h) => h.toLowerCase());
const markers = [build.googleAccountsHost, dropboxDomain, boxDomain].filter(Boolean).map((m) => m.toLowerCase());

// Page-wide pop-up state, shared by the SDK bridge and sync-destination connections.
export const popup = { open: false, bridgeInstalled: false };

function pageEvent(name: string, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

export function buildMemberstackGoogleLoginUrl(publicKey: string = build.signInPublicKey): string {
  if (!publicKey.trim()) throw new Error(notConfiguredText);
  const query = new URLSearchParams([
    ["provider", "google"],
    ["appId", ""],
    ["publicKey", publicKey],
    ["origin", build.serviceDomain],
    ["allowSignup", "false"],
  ]);
  return `${build.signInApiDomain}/auth-provider/login?${query}`;
}

export function normalizeOAuthPopupUrl(text: string): string {
  const trimmed = text.trim();
  if (!trimmed) return "";
  let built = trimmed;
  if (!/^https?:\/\//i.test(trimmed)) built = trimmed.startsWith("//") ? `https:${trimmed}` : `https://${trimmed.replace(/^\/+/, "")}`;
  try {
    const url = new URL(built);
    if (url.pathname.includes("/auth-provider/")) {
      url.searchParams.set("origin", build.serviceDomain);
      return url.toString();
    }
  } catch {
    // Not a URL: handed on as built, the back end refuses it with its own text.
  }
  return built;
}

export function isOAuthPopupUrl(text: string): boolean {
  const lower = text.toLowerCase();
  if (lower.includes("auth-provider") || lower.includes("memberstack") || /\/oauth\/(dropbox|box)/.test(lower)) return true;
  if (markers.some((marker) => lower.includes(marker))) return true;
  try {
    const host = new URL(normalizeOAuthPopupUrl(text)).hostname.toLowerCase();
    return popupHosts.some((h) => host === h || host.endsWith(`.${h}`));
  } catch {
    return false;
  }
}

export function prepareOAuthSession(): void {
  popup.open = false;
}

export function markOAuthSessionComplete(): void {
  popup.open = false;
}

export async function openGoogleOAuthPopup(): Promise<void> {
  const url = buildMemberstackGoogleLoginUrl();
  console.info("[oauth] opening sign-in window:", url);
  await invoke("open_oauth_popup", { url });
}

// Settles once: listeners and the timer go with the first outcome.
function settleOnce<T>(setup: (resolve: (v: T) => void, reject: (e: unknown) => void, cleanups: Array<() => void>) => void, onSettle = () => {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const cleanups: Array<() => void> = [];
    let done = false;
    const finish = (fn: () => void) => {
      if (done) return;
      done = true;
      for (const cleanup of cleanups) cleanup();
      onSettle();
      fn();
    };
    setup((v) => finish(() => resolve(v)), (e) => finish(() => reject(e)), cleanups);
  });
}

function onPage(cleanups: Array<() => void>, name: string, handler: (event: Event) => void): void {
  window.addEventListener(name, handler);
  cleanups.push(() => window.removeEventListener(name, handler));
}

function onBackEnd(cleanups: Array<() => void>, name: string, handler: (payload: unknown) => void): void {
  if (!isDesktop()) return;
  let stop: Unlisten | null = null;
  let gone = false;
  listen(name, (event) => handler(event.payload)).then((unlisten) => (gone ? void unlisten() : (stop = unlisten)), () => {});
  cleanups.push(() => {
    gone = true;
    void stop?.();
  });
}

export function waitForPopupOAuthResult(timeoutMs = 120_000): Promise<string> {
  return settleOnce<string>((resolve, reject, cleanups) => {
    onPage(cleanups, "memberstack-oauth-result", (e) => {
      const token = (e as CustomEvent<{ token?: string }>).detail?.token;
      if (token) resolve(token);
    });
    onPage(cleanups, "memberstack-oauth-error", (e) => reject((e as CustomEvent<{ error?: unknown }>).detail?.error));
    onPage(cleanups, "memberstack-oauth-cancelled", () => reject(new Error(signInCancelledText)));
    onBackEnd(cleanups, "memberstack-oauth-cancelled", () => pageEvent("memberstack-oauth-cancelled"));
    const timer = setTimeout(() => reject(new Error("Google sign-in timed out. Try again.")), timeoutMs);
    cleanups.push(() => clearTimeout(timer));
  });
}

export function authorizeDestOAuth(url: string, timeoutMs = 180_000): Promise<Record<string, unknown>> {
  return settleOnce<Record<string, unknown>>(
    (resolve, reject, cleanups) => {
      const cancelled = () => reject(new Error("Authorisation cancelled."));
      onBackEnd(cleanups, "sync-oauth-callback", (payload) => resolve((payload as Record<string, unknown>) ?? {}));
      onBackEnd(cleanups, "memberstack-oauth-cancelled", cancelled);
      onPage(cleanups, "memberstack-oauth-cancelled", cancelled);
      const timer = setTimeout(() => reject(new Error("Authorisation timed out. Try again.")), timeoutMs);
      cleanups.push(() => clearTimeout(timer));
      popup.open = true;
      invoke("open_oauth_popup", { url }).catch(reject);
    },
    () => (popup.open = false),
  );
}

// The window object handed to the SDK in place of a browser pop-up.
function substituteWindow(url: string) {
  popup.open = true;
  return {
    get closed() {
      return !popup.open;
    },
    close() {
      popup.open = false;
      invoke("hide_oauth_popup").catch(() => {});
    },
    focus() {
      invoke("focus_oauth_popup").catch((error) => console.warn("[oauth]", messageOf(error) || "Could not focus sign-in window"));
    },
    postMessage() {},
    location: { href: url },
  };
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : "");

export function installPopupOAuthBridge(target: Window = window): void {
  if (!isDesktop() || popup.bridgeInstalled) return;
  popup.bridgeInstalled = true;
  const original = target.open.bind(target);
  target.open = ((url?: string | URL, ...rest: unknown[]) => {
    const text = url === undefined ? "" : String(url);
    if (!text || !isOAuthPopupUrl(text)) return original(url, ...(rest as [string?, string?]));
    const normalized = normalizeOAuthPopupUrl(text);
    console.info("[oauth] opening sign-in window:", normalized);
    invoke("open_oauth_popup", { url: normalized }).catch((error) => {
      popup.open = false;
      console.warn("[oauth]", messageOf(error));
      pageEvent("oauth-popup-error", { message: messageOf(error) || "Could not open sign-in window" });
    });
    return substituteWindow(normalized) as unknown as Window;
  }) as typeof target.open;
}
