// The plumbing every caption service call shares: the two bases, the headers, sending through
// the page's transport, and turning a reply into a value or a user-facing error.
import * as build from "../generated/settings";
import { apiFetch, apiHeaders, pageTransport, parseApiJson, type ApiResponse, type ApiTransport } from "../app/api";
import type { Session } from "../app/session";

export type CaptionSession = Pick<Session, "accessToken" | "username" | "serverUrl">;

export type Reply = Record<string, unknown>;

/** A refusal of the caption service: its text, its error code when it sent one, the status. */
export class CaptionServiceError extends Error {
  constructor(
    message: string,
    readonly code?: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = "CaptionServiceError";
  }
}

export interface CaptionEndpoints {
  apiBase: string;
  workerBase: string;
  transport?: ApiTransport;
}

const defaults = (): CaptionEndpoints => ({ apiBase: build.apiBase, workerBase: `https://${build.workerHost}` });
let endpoints: CaptionEndpoints | null = null;

/** Points the client elsewhere (tests, other profiles); null restores the build's settings. */
export function configureCaptionClient(next: CaptionEndpoints | null): void {
  endpoints = next;
}

const trimSlash = (base: string): string => base.replace(/\/+$/, "");
export const serviceApiBase = (): string => trimSlash((endpoints ?? defaults()).apiBase);
export const captionApiBase = (): string => `${serviceApiBase()}/api/caption`;
export const captionWorkerBase = (): string => trimSlash((endpoints ?? defaults()).workerBase);

export type Query = Record<string, string | number | null | undefined>;

export function withQuery(url: string, query: Query = {}): string {
  const parts = Object.entries(query)
    .filter(([, value]) => value !== undefined && value !== null)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  return parts.length ? `${url}?${parts.join("&")}` : url;
}

export const pathId = (id: unknown): string => encodeURIComponent(String(id ?? ""));

export interface SendOptions {
  method?: string;
  /** A JSON body; it also adds the JSON content type. */
  json?: unknown;
  body?: string | Uint8Array<ArrayBuffer> | Blob;
  headers?: Record<string, string>;
}

export function send(session: CaptionSession, url: string, options: SendOptions = {}): Promise<ApiResponse> {
  const json = options.json !== undefined;
  const headers = { ...apiHeaders(session, json), ...(options.headers ?? {}) };
  const body = json ? JSON.stringify(options.json) : options.body;
  const transport = endpoints?.transport ?? pageTransport();
  return apiFetch(url, { method: options.method ?? "GET", headers, body }, transport);
}

export const api = (path: string): string => `${captionApiBase()}${path}`;

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

/** The reply's message, else its error, else the fallback (its "{status}" filled in). */
export function failureOf(reply: Reply, fallback: string, status: number, withCode = false): CaptionServiceError {
  const code = text(reply.error);
  const message = text(reply.message) || code || fallback.replace("{status}", String(status));
  return new CaptionServiceError(message, withCode && code ? code : undefined, status);
}

export const fallbackError = (fallback: string, status: number): CaptionServiceError =>
  new CaptionServiceError(fallback.replace("{status}", String(status)), undefined, status);

const asReply = (value: unknown): Reply =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Reply) : {};

/** The reply's JSON object; an unreadable body fails with the generic reply text. */
export async function readReply(response: ApiResponse): Promise<Reply> {
  return asReply(await parseApiJson(response));
}

/** Body first: an unreadable body fails with the generic reply text, a refusal with the reply's words. */
export async function bodyFirst(response: ApiResponse, fallback: string, withCode = false): Promise<Reply> {
  const reply = await readReply(response);
  if (!response.ok) throw failureOf(reply, fallback, response.status, withCode);
  return reply;
}

/** Status first: a refusal always gives the fallback text, whatever its body says. */
export async function statusFirst(response: ApiResponse, fallback: string): Promise<Reply> {
  if (!response.ok) throw fallbackError(fallback, response.status);
  return readReply(response);
}

/** A reply whose `success` is false fails like a refusal. */
export function requireSuccess(reply: Reply, fallback: string, status: number): Reply {
  if (reply.success === false) throw failureOf(reply, fallback, status);
  return reply;
}

/** Required parts of a reply: their absence fails with the fallback. */
export function requireKey(reply: Reply, key: string, fallback: string, status: number): Reply {
  const value = reply[key];
  if (typeof value !== "object" || value === null) throw failureOf(reply, fallback, status);
  return reply;
}

/** A GET to the worker host; when it does not answer or refuses, the same GET to the API base. */
export async function workerFirst(session: CaptionSession, path: string, query: Query = {}): Promise<ApiResponse> {
  try {
    const worker = await send(session, withQuery(`${captionWorkerBase()}/api/caption${path}`, query));
    if (worker.ok) return worker;
  } catch {
    // No answer from the worker: the API base serves the same query.
  }
  return send(session, withQuery(api(path), query));
}

export const list = <T = Reply>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
export const objectOrNull = (value: unknown): Reply | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Reply) : null;
export const numberOr = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
