// Calls to the service's web API with the session's service headers.
import * as build from "../generated/settings";
import { apiFetch, apiHeaders, parseApiJson, type ApiResponse } from "../app/api";
import type { Session } from "../app/session";

export type ServiceSession = Pick<Session, "accessToken" | "username" | "serverUrl">;

export const serviceUrl = (path: string): string => `${build.apiBase.replace(/\/+$/, "")}${path}`;

export function postService(session: ServiceSession, path: string, body: unknown): Promise<ApiResponse> {
  return apiFetch(serviceUrl(path), {
    method: "POST",
    headers: apiHeaders(session, true),
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
}

export const getService = (session: ServiceSession, path: string): Promise<ApiResponse> =>
  apiFetch(serviceUrl(path), { headers: apiHeaders(session) });

/** The reply's JSON object, or an empty one when it is not an object. */
export async function replyObject(response: Pick<ApiResponse, "status" | "text">): Promise<Record<string, unknown>> {
  const value = await parseApiJson<unknown>(response).catch(() => null);
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export const textField = (record: Record<string, unknown>, key: string): string => {
  const value = record[key];
  return typeof value === "string" ? value : "";
};

/** The reply's `message` or `error` text, else the fallback. */
export function replyError(record: Record<string, unknown>, fallback: string): string {
  return textField(record, "message").trim() || textField(record, "error").trim() || fallback;
}
