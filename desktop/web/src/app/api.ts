// Requests to the service's web API and the reading of their replies. Calls go through the
// shell's fetch (made by the back end within its fetch scope); DELETE, CONNECT and TRACE go
// through the back end's restricted send command, which the fetch scope does not cover.
import { invoke, isDesktop, type ShellBridge } from "../shell/ipc";
import type { Session } from "./session";

export interface ApiResponse {
  status: number;
  ok: boolean;
  statusText: string;
  text(): Promise<string>;
}

export interface ApiRequest {
  method?: string;
  headers?: Record<string, string> | Headers;
  body?: string | Uint8Array<ArrayBuffer> | Blob | null;
}

export interface ApiTransport {
  fetch(url: string, init: RequestInit): Promise<ApiResponse>;
  send(args: { url: string; method: string; headers: Record<string, string>; body: string | null }): Promise<{ status?: unknown; body?: unknown }>;
}

const sentByBackEnd = new Set(["DELETE", "CONNECT", "TRACE"]);

// The page's transport: the shell's fetch and http_send inside the desktop shell, the
// browser's fetch elsewhere (the send command then rejects like every shell call).
export function pageTransport(): ApiTransport {
  const shell = (globalThis as { __FERRY_LANE__?: ShellBridge & { http?: { fetch: typeof fetch } } }).__FERRY_LANE__;
  const fetchFn = isDesktop() && shell?.http ? shell.http.fetch : globalThis.fetch.bind(globalThis);
  return {
    fetch: (url, init) => fetchFn(url, init),
    send: (args) => invoke("http_send", args),
  };
}

function flatten(headers: ApiRequest["headers"]): Record<string, string> {
  if (!headers) return {};
  if (headers instanceof Headers) return Object.fromEntries(headers.entries());
  return Object.fromEntries(Object.entries(headers).map(([k, v]) => [k, String(v)]));
}

export async function apiFetch(url: string, request: ApiRequest = {}, transport: ApiTransport = pageTransport()): Promise<ApiResponse> {
  if (!/^https?:\/\//i.test(url)) throw new Error("The API URL setting is invalid: it must start with https://");
  const method = (request.method ?? "GET").toUpperCase();
  if (!sentByBackEnd.has(method)) {
    const init: RequestInit = { method, headers: flatten(request.headers) };
    if (request.body !== undefined && request.body !== null) init.body = request.body;
    return transport.fetch(url, init);
  }
  const reply = await transport.send({
    url,
    method,
    headers: flatten(request.headers),
    body: typeof request.body === "string" ? request.body : null,
  });
  const status = Number.isInteger(reply.status) && (reply.status as number) >= 200 && (reply.status as number) <= 599 ? (reply.status as number) : 500;
  const body = typeof reply.body === "string" ? reply.body : "";
  return { status, ok: status >= 200 && status <= 299, statusText: "", text: async () => body };
}

/** A GET with the given headers, through the page's transport. */
export const apiGet = (url: string, headers: Record<string, string>): Promise<ApiResponse> => apiFetch(url, { headers });

export function apiHeaders(session: Pick<Session, "accessToken" | "username" | "serverUrl">, json = false): Record<string, string> {
  const headers: Record<string, string> = {
    Authorization: `Bearer ${session.accessToken}`,
    "X-Username": session.username,
    "X-Server-Url": session.serverUrl.replace(/\/+$/, ""),
  };
  if (json) headers["Content-Type"] = "application/json";
  return headers;
}

// The one-line message for a reply that is not JSON.
export function apiErrorText(text: string, status: number): string {
  if (/cross-site delete form submissions are forbidden/i.test(text)) return "Could not complete this request from the desktop app.";
  const trimmed = text.trim();
  if (trimmed.startsWith("<") || /<!doctype/i.test(trimmed)) return `Request failed (${status})`;
  const collapsed = trimmed.replace(/\s+/g, " ").slice(0, 160);
  return collapsed || `Request failed (${status})`;
}

export class ApiReplyError extends Error {
  constructor(message: string, readonly status: number) {
    super(message);
    this.name = "ApiReplyError";
  }
}

export async function parseApiJson<T = Record<string, unknown>>(response: Pick<ApiResponse, "status" | "text">): Promise<T> {
  const text = await response.text();
  if (text.trim() === "") return {} as T;
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new ApiReplyError(apiErrorText(text, response.status), response.status);
  }
}
