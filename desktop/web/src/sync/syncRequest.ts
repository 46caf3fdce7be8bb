// Requests to the sync service under "/api/sync" and the two ways its replies are read.
import { apiFetch, apiHeaders, parseApiJson, type ApiResponse } from "../app/api";
import { replyObject, serviceUrl, type ServiceSession } from "../storage/serviceCalls";

export type SyncSession = ServiceSession;
export type Reply = Record<string, unknown>;

export const syncApiBase = (): string => serviceUrl("/api/sync");

/** Sends `method` to the sync service path `path` ("/destinations"); a body is sent as JSON. */
export function syncRequest(session: SyncSession, method: string, path: string, body?: unknown): Promise<ApiResponse> {
  const withBody = body !== undefined;
  return apiFetch(`${syncApiBase()}${path}`, {
    method,
    headers: apiHeaders(session, withBody || method === "POST" || method === "PUT"),
    body: withBody ? (typeof body === "string" ? body : JSON.stringify(body)) : null,
  });
}

const asRecord = (value: unknown): Reply => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Reply) : {});

/**
 * Reads the body as JSON before looking at the status, so a body that is not JSON fails with
 * the JSON reader's own text; a refused status fails with the reply's message or `fallback`.
 */
export async function jsonFirst(response: ApiResponse, fallback: (status: number) => string, keys: readonly string[] = messageKeys): Promise<Reply> {
  const reply = asRecord(await parseApiJson<unknown>(response));
  if (!response.ok) throw new Error(firstText(reply, keys) ?? fallback(response.status));
  return reply;
}

const messageKeys = ["message", "error"] as const;

/** The first of `keys` that holds a non-blank text, trimmed. */
export function firstText(reply: Reply, keys: readonly string[] = messageKeys): string | null {
  for (const key of keys) {
    const value = reply[key];
    if (typeof value === "string" && value.trim()) return value.trim();
  }
  return null;
}

/** Takes an unreadable body as an empty object; a refused status fails as in `jsonFirst`. */
export async function tolerant(response: ApiResponse, fallback: (status: number) => string): Promise<Reply> {
  const reply = await replyObject(response);
  if (!response.ok) throw new Error(firstText(reply) ?? fallback(response.status));
  return reply;
}

/** Plain reads: a refused status fails with `fallback` alone; the body is read tolerantly. */
export async function plainRead(response: ApiResponse, fallback: (status: number) => string): Promise<Reply> {
  if (!response.ok) throw new Error(fallback(response.status));
  return replyObject(response);
}

export const encodeId = (id: string): string => encodeURIComponent(id);
