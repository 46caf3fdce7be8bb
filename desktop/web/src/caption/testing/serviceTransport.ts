// A page transport for tests in Node that reaches the test service's virtual hosts over TLS,
// trusting only its authority, so that the client's requests land in the service's journal.
import { readFileSync } from "node:fs";
import { request } from "node:https";
import type { ApiResponse, ApiTransport } from "../../app/api";

interface Answer {
  status: number;
  body: Buffer;
}

function exchange(port: number, ca: Buffer, url: string, method: string, headers: Record<string, string>, body?: Buffer | string): Promise<Answer> {
  const target = new URL(url);
  // Node sends no length of its own for a DELETE body; the back end's sender does.
  const length = body === undefined ? {} : { "content-length": String(Buffer.byteLength(body)) };
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", servername: target.hostname, port, path: `${target.pathname}${target.search}`, method, ca, headers: { ...headers, ...length, host: target.hostname } },
      (res) => {
        const parts: Buffer[] = [];
        res.on("data", (chunk: Buffer) => parts.push(chunk));
        res.on("end", () => resolve({ status: res.statusCode ?? 500, body: Buffer.concat(parts) }));
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

async function bodyOf(init: RequestInit): Promise<Buffer | string | undefined> {
  const body = init.body;
  if (body === undefined || body === null) return undefined;
  if (typeof body === "string") return body;
  if (body instanceof Uint8Array) return Buffer.from(body);
  if (body instanceof Blob) return Buffer.from(await body.arrayBuffer());
  throw new Error("unsupported test body");
}

export interface TransportLog {
  /** Requests that went through the back end's send command (DELETE and the like). */
  sent: string[];
}

export function serviceTransport(service: { https: number; ca: string }, log: TransportLog = { sent: [] }): ApiTransport {
  const ca = readFileSync(service.ca);
  return {
    async fetch(url, init): Promise<ApiResponse & { arrayBuffer(): Promise<ArrayBuffer> }> {
      const answer = await exchange(service.https, ca, url, init.method ?? "GET", (init.headers ?? {}) as Record<string, string>, await bodyOf(init));
      return {
        status: answer.status,
        ok: answer.status >= 200 && answer.status <= 299,
        statusText: "",
        text: async () => answer.body.toString("utf8"),
        arrayBuffer: async () => answer.body.buffer.slice(answer.body.byteOffset, answer.body.byteOffset + answer.body.length) as ArrayBuffer,
      };
    },
    async send(args) {
      log.sent.push(`${args.method} ${args.url}`);
      const answer = await exchange(service.https, ca, args.url, args.method, args.headers, args.body ?? undefined);
      return { status: answer.status, body: answer.body.toString("utf8") };
    },
  };
}
