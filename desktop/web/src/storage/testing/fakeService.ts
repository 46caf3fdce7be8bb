// Test doubles for the storage client: the service's web API as a stubbed fetch that answers
// from a handler and records each request, and a session keeper that records renewals.
import { vi } from "vitest";
import type { Session } from "../../app/session";
import type { StorageKeeper } from "../storageServices";

export interface ServiceCall {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Reply = { status: number; json?: unknown; text?: string } | "network-down";

/** Stubs fetch; the handler answers by call, a missing answer is a 404. */
export function stubService(handler: (call: ServiceCall) => Reply | undefined) {
  const calls: ServiceCall[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit = {}) => {
    const text = typeof init.body === "string" ? init.body : "";
    let body: unknown = text;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      // kept as text
    }
    const call = { method: init.method ?? "GET", path: new URL(url).pathname, headers: (init.headers ?? {}) as Record<string, string>, body };
    calls.push(call);
    const reply = handler(call) ?? { status: 404, json: { error: "No route" } };
    if (reply === "network-down") throw new TypeError("fetch failed");
    const payload = reply.text ?? (reply.json === undefined ? "" : JSON.stringify(reply.json));
    return new Response(payload, { status: reply.status });
  });
  vi.stubGlobal("fetch", fetch);
  return { calls, paths: () => calls.map((c) => `${c.method} ${c.path}`) };
}

export function testSession(fields: Partial<Session> = {}): Session {
  return {
    accessToken: "at_1",
    expiresAt: Date.now() + 3_600_000,
    authType: "proxied",
    serverUrl: "https://storage.ferrylane.localhost",
    username: "ann",
    memberId: "mem_1",
    email: "ann@example.com",
    memberstackToken: "mt_1",
    ...fields,
  };
}

/** A keeper whose renewals answer `renew` (a thrown error fails them). */
export function fakeKeeper(renew: () => Partial<Session> = () => ({ accessToken: "at_renewed" })) {
  const renewals: Session[] = [];
  const reports: string[] = [];
  const keeper: StorageKeeper = {
    freshSession: async (session) => session,
    renewSession: async (session) => {
      renewals.push(session);
      return renew() as Awaited<ReturnType<StorageKeeper["renewSession"]>>;
    },
    mergeSession: async (session, fresh) => void Object.assign(session, fresh),
    reportSessionInvalid: (message) => void reports.push(message),
  };
  return { keeper, renewals, reports };
}
