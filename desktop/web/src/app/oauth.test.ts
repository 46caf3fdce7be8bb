// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import {
  authorizeDestOAuth,
  buildMemberstackGoogleLoginUrl,
  installPopupOAuthBridge,
  isOAuthPopupUrl,
  normalizeOAuthPopupUrl,
  popup,
  waitForPopupOAuthResult,
} from "./oauth";
import { applyOAuthPayload, invalidOAuthText, missingMemberText, normalizeOAuthPayload } from "./oauthPayload";
import { accountNotFoundText, createSignInService, signInErrorFor, type MemberSdk } from "./signInService";

const member = { id: "m1" };
const tokens = { accessToken: "tok" };
let restore: (() => void) | null = null;
afterEach(() => {
  restore?.();
  restore = null;
  localStorage.clear();
  vi.useRealTimers();
});

describe("payload normalising", () => {
  it.each([
    ["nested data", { data: { data: { member, tokens } }, error: null }, { data: { member, tokens }, error: undefined }],
    ["top-level member and tokens", { member, tokens }, { data: { member, tokens } }],
    ["already plain", { data: { member, tokens } }, { data: { member, tokens } }],
    ["an error only", { error: "denied" }, { error: "denied" }],
    ["not an object", "text", null],
  ])("%s", (_, given, expected) => {
    const normalized = normalizeOAuthPayload(given);
    expect(normalized === null ? null : { ...normalized, error: normalized.error ?? undefined }).toEqual(
      expected === null ? null : { ...expected, error: (expected as { error?: unknown }).error ?? undefined },
    );
  });

  it("stores the member for the SDK and tells it through a message event", () => {
    const seen = vi.fn();
    window.addEventListener("message", seen);
    expect(applyOAuthPayload({ data: { data: { member, tokens } }, error: null })).toEqual({ ok: true, token: "tok" });
    window.removeEventListener("message", seen);
    expect(localStorage.getItem("_ms-mid")).toBe("tok");
    expect(JSON.parse(localStorage.getItem("_ms-mem")!)).toEqual(member);
    expect(seen).toHaveBeenCalledOnce();
  });

  it.each([
    [42, invalidOAuthText],
    [{ data: { member, tokens: { accessToken: "" } } }, missingMemberText],
    [{ data: { tokens } }, missingMemberText],
  ])("refuses %j", (payload, message) => {
    const result = applyOAuthPayload(payload);
    expect(result.ok).toBe(false);
    expect((result as { error: Error }).error.message).toBe(message);
  });
});

describe("pop-up URLs", () => {
  it.each([
    ["https://unrelated.example/oauth/box/start", true],
    ["https://unrelated.example/oauth/dropbox", true],
    ["https://unrelated.example/photos", false],
    ["https://signin.localhost/x", true],
    ["https://deep.signin.localhost/x", true],
    ["https://accounts.google.localhost/o", true],
    ["https://evil-signin.localhost/x", false],
    ["https://ferrylane.localhost/sync", true],
  ])("%s is a pop-up URL: %s", (url, expected) => {
    expect(isOAuthPopupUrl(url)).toBe(expected);
  });

  it.each([
    ["  ", ""],
    ["//signin.localhost/auth-provider/login?origin=x", "https://signin.localhost/auth-provider/login?origin=ferrylane.localhost"],
    ["/ferrylane.localhost/a", "https://ferrylane.localhost/a"],
    ["HTTP://host/a", "HTTP://host/a"],
  ])("%j normalises to %j", (given, expected) => {
    expect(normalizeOAuthPopupUrl(given)).toBe(expected);
  });

  it("builds the Google login URL with its query in order", () => {
    expect(buildMemberstackGoogleLoginUrl("pk")).toBe(
      "https://signin.localhost/auth-provider/login?provider=google&appId=&publicKey=pk&origin=ferrylane.localhost&allowSignup=false",
    );
    expect(() => buildMemberstackGoogleLoginUrl(" ")).toThrow("Memberstack is not configured");
  });
});

describe("waiting for the pop-up", () => {
  it("settles with the first result and ignores a second", async () => {
    const result = waitForPopupOAuthResult();
    window.dispatchEvent(new CustomEvent("memberstack-oauth-result", { detail: { token: "one" } }));
    window.dispatchEvent(new CustomEvent("memberstack-oauth-result", { detail: { token: "two" } }));
    await expect(result).resolves.toBe("one");
  });

  it("turns the back end's cancel into the page's", async () => {
    const shell = createFakeShell();
    restore = shell.install();
    const result = waitForPopupOAuthResult();
    await Promise.resolve();
    shell.fire("memberstack-oauth-cancelled");
    await expect(result).rejects.toThrow("Sign-in cancelled.");
  });

  it("times out", async () => {
    vi.useFakeTimers();
    const result = waitForPopupOAuthResult(1000);
    vi.advanceTimersByTime(1000);
    await expect(result).rejects.toThrow("Google sign-in timed out. Try again.");
  });

  it("connects a destination, rejecting a cancel once and closing the pop-up state", async () => {
    const shell = createFakeShell();
    shell.handle("open_oauth_popup", () => null);
    restore = shell.install();
    const first = authorizeDestOAuth("https://www.dropbox.localhost/oauth2");
    expect(popup.open).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    shell.fire("memberstack-oauth-cancelled");
    window.dispatchEvent(new CustomEvent("memberstack-oauth-cancelled"));
    await expect(first).rejects.toThrow("Authorisation cancelled.");
    expect(popup.open).toBe(false);
    const second = authorizeDestOAuth("https://www.dropbox.localhost/oauth2");
    await new Promise((r) => setTimeout(r, 0));
    shell.fire("sync-oauth-callback", { pendingId: "p1", oauthType: "dropbox", error: null }, "main");
    await expect(second).resolves.toEqual({ pendingId: "p1", oauthType: "dropbox", error: null });
  });
});

describe("window.open bridge", () => {
  it("opens sign-in URLs in the pop-up and leaves others alone", async () => {
    const shell = createFakeShell();
    shell.handle("open_oauth_popup", () => {
      throw "Sign-in window is not ready. Quit and reopen the app.";
    });
    shell.handle("hide_oauth_popup", () => null);
    restore = shell.install();
    const original = vi.fn(() => null);
    const target = { open: original, dispatchEvent: window.dispatchEvent.bind(window) } as unknown as Window;
    const errors: string[] = [];
    window.addEventListener("oauth-popup-error", (e) => errors.push((e as CustomEvent).detail.message));
    installPopupOAuthBridge(target);
    const substitute = target.open("//signin.localhost/auth-provider/login")!;
    expect(substitute.closed).toBe(false);
    expect(substitute.location.href).toBe("https://signin.localhost/auth-provider/login?origin=ferrylane.localhost");
    await new Promise((r) => setTimeout(r, 0));
    expect(errors).toEqual(["Sign-in window is not ready. Quit and reopen the app."]);
    expect(substitute.closed).toBe(true);
    target.open("https://unrelated.example/page");
    expect(original).toHaveBeenCalledWith("https://unrelated.example/page");
  });
});

describe("sign-in service wrapper", () => {
  const sdk = (over: Partial<MemberSdk> = {}): MemberSdk => ({
    getCurrentMember: async () => ({ data: member }),
    getMemberCookie: () => "cookie",
    sendMemberLoginPasswordlessEmail: async () => ({}),
    loginMemberPasswordless: async () => ({ data: { tokens } }),
    loginWithProvider: async () => ({}),
    logout: async () => ({}),
    ...over,
  });

  it("reports the member token, or null on any failure", async () => {
    expect(await createSignInService({ load: async () => sdk() }).currentMemberToken()).toBe("cookie");
    expect(await createSignInService({ load: async () => sdk({ getCurrentMember: async () => ({ data: null }) }) }).currentMemberToken()).toBeNull();
    expect(await createSignInService({ load: async () => Promise.reject(new Error("offline")) }).currentMemberToken()).toBeNull();
  });

  it("fails every call without a client key", async () => {
    const service = createSignInService({ publicKey: "", load: async () => sdk() });
    expect(service.configured).toBe(false);
    await expect(service.sendLoginCode("a@b")).rejects.toThrow("Memberstack is not configured");
  });

  it("needs a token from a code login", async () => {
    const service = createSignInService({ load: async () => sdk({ loginMemberPasswordless: async () => ({ data: {} }) }) });
    await expect(service.loginWithCode("a@b", "123456")).rejects.toThrow("Memberstack login did not return a session token");
  });

  it.each([
    [{ code: "member-not-found", message: "x" }, accountNotFoundText],
    [{ code: "account-not-found" }, accountNotFoundText],
    [{ code: "invalid-code", message: "Bad code" }, "Bad code"],
    [new Error("plain"), "plain"],
  ])("maps the SDK error %j", (error, message) => {
    expect(signInErrorFor(error).message).toBe(message);
  });
});
