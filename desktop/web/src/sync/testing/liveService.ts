// The test service as the web interface reaches it in the desktop shell: a Node transport in
// place of the shell's fetch (HTTPS to the service's host names on 127.0.0.1 with the test
// authority), the back end's http_send for DELETE and its share request to the storage
// server, plus a signed-in demo session.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { request as httpRequest } from "node:http";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, vi } from "vitest";
import { startTestService, type JournalEntry, type RunningService } from "../../../../../testkit/service/client.mjs";
import type { Session } from "../../app/session";
import { createFakeShell, type FakeShell } from "../../shell/fakeShell";

export interface LiveReply {
  status: number;
  headers: Record<string, string>;
  body: string;
}

export interface LiveService {
  service: RunningService;
  session: Session;
  shell: FakeShell;
  send(url: string, method: string, headers: Record<string, string>, body: string | null): Promise<LiveReply>;
  admin(method: string, path: string, body?: unknown): Promise<Record<string, unknown>>;
  /** The requests that reached `host` (the service's web API by default), oldest first. */
  journal(host?: string): Promise<JournalEntry[]>;
  stop(): Promise<void>;
}

const demoEmail = "demo@ferrylane.localhost";
const loginCode = "246810";

function nodeSend(port: number, ca: Buffer) {
  return (url: string, method: string, headers: Record<string, string>, body: string | null): Promise<LiveReply> =>
    new Promise((resolve, reject) => {
      const target = new URL(url);
      const req = request(
        { host: "127.0.0.1", servername: target.hostname, port, path: `${target.pathname}${target.search}`, method, ca, headers: { ...headers, host: target.hostname } },
        (res) => {
          const parts: Buffer[] = [];
          res.on("data", (chunk: Buffer) => parts.push(chunk));
          res.on("end", () => {
            const flat = Object.fromEntries(Object.entries(res.headers).map(([k, v]) => [k, Array.isArray(v) ? v.join(", ") : String(v ?? "")]));
            resolve({ status: res.statusCode ?? 0, headers: flat, body: Buffer.concat(parts).toString("utf8") });
          });
        },
      );
      req.on("error", reject);
      req.end(body ?? undefined);
    });
}

// The admin port, by plain HTTP (the page's fetch is the stubbed one).
function nodeAdmin(port: number, method: string, path: string, body?: unknown): Promise<Record<string, unknown>> {
  return new Promise((resolve, reject) => {
    const req = httpRequest({ host: "127.0.0.1", port, path, method }, (res) => {
      const parts: Buffer[] = [];
      res.on("data", (chunk: Buffer) => parts.push(chunk));
      res.on("end", () => resolve(JSON.parse(Buffer.concat(parts).toString("utf8") || "{}")));
    });
    req.on("error", reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

async function signIn(send: ReturnType<typeof nodeSend>): Promise<Session> {
  const json = { "content-type": "application/json" };
  const provider = { ...json, "x-api-key": "pk_ferrylane_test" };
  await send("https://signin.localhost/auth/passwordless/login/send", "POST", provider, JSON.stringify({ email: demoEmail }));
  const login = JSON.parse((await send("https://signin.localhost/auth/passwordless/login", "POST", provider, JSON.stringify({ email: demoEmail, passwordlessToken: loginCode }))).body);
  const memberstackToken = login.data.tokens.accessToken as string;
  const reply = JSON.parse((await send("https://app.ferrylane.localhost/api/auth/autodownload-session", "POST", json, JSON.stringify({ memberstackToken }))).body);
  return {
    accessToken: reply.sftpgo.accessToken,
    expiresAt: Date.now() + 3_600_000,
    authType: "proxied",
    serverUrl: reply.sftpgo.serverUrl ?? "https://storage.ferrylane.localhost",
    username: reply.sftpgo.username ?? "demo",
    memberId: "mem_demo",
    email: demoEmail,
    memberstackToken,
  };
}

/** Starts the service, signs in the demo account and routes the page's requests to it. */
export async function startLiveService(): Promise<LiveService> {
  const folder = await mkdtemp(join(tmpdir(), "ferrylane-live-service-"));
  const service = await startTestService({ ca: join(folder, "ca.pem") });
  const send = nodeSend(service.https, await readFile(join(folder, "ca.pem")));
  const session = await signIn(send);

  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const reply = await send(url, init.method ?? "GET", (init.headers ?? {}) as Record<string, string>, typeof init.body === "string" ? init.body : null);
    return new Response(reply.status === 204 ? null : reply.body, { status: reply.status, headers: reply.headers });
  });
  const shell = createFakeShell();
  shell.handle("http_send", async (args) => {
    const a = args as { url: string; method: string; headers: Record<string, string>; body: string | null };
    const reply = await send(a.url, a.method, a.headers, a.body);
    return { status: reply.status, headers: reply.headers, body: reply.body };
  });
  // The back end's share request, as the storage server's user API answers it.
  shell.handle("sftpgo_json_request", async (args) => {
    const a = args as { serverUrl: string; endpoint: string; method: string; apiKey: string | null; accessToken: string | null; body: string | null };
    const headers: Record<string, string> = a.apiKey ? { "x-sftpgo-api-key": a.apiKey } : { authorization: `Bearer ${a.accessToken ?? ""}` };
    if (a.method === "POST") headers["content-type"] = "application/json";
    const reply = await send(`${a.serverUrl}/api/v2/user/${a.endpoint}`, a.method, headers, a.method === "GET" ? null : (a.body ?? ""));
    return { status: reply.status, body: reply.body, objectId: reply.headers["x-object-id"] ?? "", location: reply.headers.location ?? "" };
  });
  const restoreShell = shell.install();

  return {
    service,
    session,
    shell,
    send,
    admin: (method, path, body) => nodeAdmin(service.admin, method, path, body),
    // Through the admin port directly: the client's own journal call would use the stubbed fetch.
    journal: async (host = "app.ferrylane.localhost") =>
      ((await nodeAdmin(service.admin, "GET", `/journal?host=${encodeURIComponent(host)}`)) as { entries: JournalEntry[] }).entries,
    stop: async () => {
      restoreShell();
      vi.unstubAllGlobals();
      await service.stop();
      await rm(folder, { recursive: true, force: true });
    },
  };
}

/** One live service for the calling suite, started before its cases and stopped after them. */
export function liveServiceForSuite(): () => LiveService {
  let live: LiveService | undefined;
  beforeAll(async () => {
    live = await startLiveService();
  }, 30_000);
  afterAll(async () => {
    await live?.stop();
  });
  return () => {
    if (!live) throw new Error("the live service has not started");
    return live;
  };
}
