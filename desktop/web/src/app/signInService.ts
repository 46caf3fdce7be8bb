// The thin wrapper over the sign-in service's browser SDK. Screens use the SignInService
// interface only; tests hand them a fake of it. The SDK is loaded on first use.
import * as build from "../generated/settings";
import * as oauth from "./oauth";

export const accountNotFoundText = "No account found. You must connect your Google account in your profile first";
export const notConfiguredText = "Memberstack is not configured";

// The part of the SDK this app uses.
export interface MemberSdk {
  getCurrentMember(): Promise<{ data: unknown }>;
  getMemberCookie(): string | undefined | null;
  sendMemberLoginPasswordlessEmail(params: { email: string }): Promise<unknown>;
  loginMemberPasswordless(params: { passwordlessToken: string; email: string }): Promise<{ data?: { tokens?: { accessToken?: string } } }>;
  loginWithProvider(params: { provider: "google"; allowSignup: boolean }): Promise<unknown>;
  logout(): Promise<unknown>;
}

export interface SignInService {
  readonly configured: boolean;
  currentMemberToken(): Promise<string | null>;
  sendLoginCode(email: string): Promise<void>;
  loginWithCode(email: string, code: string): Promise<string>;
  signOutOfService(): Promise<void>;
  clearOAuthStorage(): void;
  googleSignInDesktop(): Promise<string>;
  googleSignInBrowser(): Promise<string>;
}

const codeOf = (error: unknown): string =>
  typeof error === "object" && error !== null && "code" in error ? String((error as { code: unknown }).code) : "";
const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === "object" && error !== null && "message" in error ? String((error as { message: unknown }).message) : typeof error === "string" ? error : "";

export function signInErrorFor(error: unknown): Error {
  if (["member-not-found", "account-not-found"].includes(codeOf(error))) return new Error(accountNotFoundText);
  if (error instanceof Error) return error;
  return new Error(messageOf(error) || String(error));
}

async function loadSdk(): Promise<MemberSdk> {
  const module = await import("@memberstack/dom");
  return module.default.init({ publicKey: build.signInPublicKey, domain: build.signInApiDomain, autoTrackPageViews: false }) as unknown as MemberSdk;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function createSignInService(options: { publicKey?: string; load?: () => Promise<MemberSdk>; storage?: Storage } = {}): SignInService {
  const configured = (options.publicKey ?? build.signInPublicKey).trim() !== "";
  const load = options.load ?? loadSdk;
  let sdk: Promise<MemberSdk> | null = null;
  const instance = (): Promise<MemberSdk> => {
    if (!configured) return Promise.reject(new Error(notConfiguredText));
    return (sdk ??= load());
  };
  const storage = () => options.storage ?? globalThis.localStorage;

  async function currentMemberToken(): Promise<string | null> {
    try {
      const ms = await instance();
      const { data } = await ms.getCurrentMember();
      return data ? ms.getMemberCookie() || null : null;
    } catch {
      return null;
    }
  }

  const service: SignInService = {
    configured,
    currentMemberToken,
    async sendLoginCode(email) {
      await (await instance()).sendMemberLoginPasswordlessEmail({ email });
    },
    async loginWithCode(email, code) {
      const reply = await (await instance()).loginMemberPasswordless({ passwordlessToken: code, email });
      const token = reply?.data?.tokens?.accessToken;
      if (!token) throw new Error("Memberstack login did not return a session token");
      return token;
    },
    async signOutOfService() {
      try {
        await (await instance()).logout();
      } catch {
        // Already signed out, or the service is unreachable: nothing to undo here.
      }
    },
    clearOAuthStorage() {
      storage()?.removeItem("_ms-mem");
      storage()?.removeItem("_ms-mid");
    },
    async googleSignInDesktop() {
      service.clearOAuthStorage();
      await service.signOutOfService();
      oauth.prepareOAuthSession();
      const result = oauth.waitForPopupOAuthResult();
      await oauth.openGoogleOAuthPopup().catch((error) => {
        result.catch(() => {});
        throw error;
      });
      return result;
    },
    async googleSignInBrowser() {
      const ms = await instance();
      try {
        await ms.loginWithProvider({ provider: "google", allowSignup: false });
      } catch (error) {
        if (["member-not-found", "account-not-found"].includes(codeOf(error))) throw new Error(accountNotFoundText);
        if (messageOf(error).includes("pattern"))
          throw new Error("Google sign-in could not open. Use email login code instead, or restart the app after updating.");
        throw signInErrorFor(error);
      }
      for (let i = 0; i < 30; i++) {
        const token = await currentMemberToken();
        if (token) return token;
        await sleep(50);
      }
      throw new Error("Google sign-in did not complete. Close the sign-in window and try again.");
    },
  };
  return service;
}

