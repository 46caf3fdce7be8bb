// The sign-in service's completion message as forwarded from the pop-up: its shapes made one,
// and applying it so that the service's SDK in this page sees the signed-in member.
import { signInApiDomain } from "../generated/settings";

export const invalidOAuthText = "Invalid OAuth response. Complete Google sign-in in the popup, then try again.";
export const missingMemberText = "OAuth response missing member or token";

export interface OAuthPayload {
  data?: { member?: unknown; tokens?: { accessToken?: unknown } } & Record<string, unknown>;
  error?: unknown;
  [key: string]: unknown;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

export function normalizeOAuthPayload(value: unknown): OAuthPayload | null {
  if (!isObject(value)) return null;
  const data = value.data;
  if (isObject(data)) {
    if (data.member !== undefined || data.tokens !== undefined) return value;
    if (isObject(data.data)) return { data: data.data, error: value.error ?? data.error };
    return value;
  }
  if (value.member !== undefined && value.tokens !== undefined) return { data: { member: value.member, tokens: value.tokens as { accessToken?: unknown } } };
  return value;
}

export type Applied = { ok: true; token: string } | { ok: false; error: unknown };

export function applyOAuthPayload(payload: unknown, target: Window = window): Applied {
  const normalized = normalizeOAuthPayload(payload);
  if (!normalized) {
    console.warn("[oauth] unparseable payload:", typeof payload);
    return { ok: false, error: new Error(invalidOAuthText) };
  }
  if (normalized.error !== undefined && normalized.error !== null) return { ok: false, error: normalized.error };
  const token = normalized.data?.tokens?.accessToken;
  const member = normalized.data?.member;
  if (typeof token !== "string" || token === "" || member === undefined || member === null)
    return { ok: false, error: new Error(missingMemberText) };
  try {
    target.localStorage.setItem("_ms-mem", JSON.stringify(member));
    target.localStorage.setItem("_ms-mid", token);
  } catch (error) {
    return { ok: false, error };
  }
  target.dispatchEvent(new MessageEvent("message", { data: normalized, origin: signInApiDomain }));
  return { ok: true, token };
}
