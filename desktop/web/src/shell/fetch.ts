// The one fetch the web interface uses for every service call: the standard Request and
// Response shapes over the shell's http plug-in, so requests leave through the native client
// and its fetch scope. Aborting the signal cancels the request, or its body once it arrived.
import { invoke } from "./ipc";

interface ReplyHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  bodyRid: number;
}

interface BodyChunk {
  data: string; // base64
  last: boolean;
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function abortError(): DOMException {
  return new DOMException("The request was aborted", "AbortError");
}

// Statuses whose reply may not carry a body in the web's Response.
const bodyless = new Set([101, 103, 204, 205, 304]);

export async function shellFetch(input: string | URL | Request, init?: RequestInit): Promise<Response> {
  const request = new Request(input, init);
  const signal = request.signal;
  if (signal.aborted) throw abortError();
  const body = new Uint8Array(await request.arrayBuffer());
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));
  const rid = await invoke<number>("http.fetch", {
    clientConfig: { method: request.method, url: request.url, headers, data: body.byteLength ? Array.from(body) : null },
  });
  let bodyRid: number | null = null;
  const onAbort = () => {
    if (bodyRid === null) void invoke("http.fetch_cancel", { rid }).catch(() => {});
    else void invoke("http.fetch_cancel_body", { rid: bodyRid }).catch(() => {});
  };
  signal.addEventListener("abort", onAbort, { once: true });
  if (signal.aborted) {
    onAbort();
    throw abortError();
  }
  let head: ReplyHead;
  try {
    head = await invoke<ReplyHead>("http.fetch_send", { rid });
  } catch (error) {
    if (signal.aborted) throw abortError();
    throw error;
  }
  bodyRid = head.bodyRid;
  const ownBody = head.bodyRid;
  const stream = new ReadableStream<Uint8Array>({
    async pull(controller) {
      if (signal.aborted) return controller.error(abortError());
      const chunk = await invoke<BodyChunk>("http.fetch_read_body", { rid: ownBody });
      if (chunk.data) controller.enqueue(fromBase64(chunk.data));
      if (chunk.last) {
        signal.removeEventListener("abort", onAbort);
        controller.close();
      }
    },
    async cancel() {
      signal.removeEventListener("abort", onAbort);
      await invoke("http.fetch_cancel_body", { rid: ownBody });
    },
  });
  const response = new Response(bodyless.has(head.status) ? null : stream, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  if (bodyless.has(head.status)) void invoke("http.fetch_cancel_body", { rid: ownBody }).catch(() => {});
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
