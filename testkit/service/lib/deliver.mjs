// Writes a reply, with the faults a rule asked for: a delay before the head, a throttled
// body, a stall or a closed or reset connection after some body bytes.
import { createReadStream } from "node:fs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// body: a Buffer, or {path, start, end} for a file range (end inclusive).
function bodyLength(body) {
  return Buffer.isBuffer(body) ? body.length : body.end - body.start + 1;
}

async function* chunks(body) {
  if (Buffer.isBuffer(body)) {
    for (let at = 0; at < body.length; at += 64 * 1024) yield body.subarray(at, at + 64 * 1024);
    return;
  }
  if (body.end < body.start) return;
  for await (const chunk of createReadStream(body.path, { start: body.start, end: body.end })) yield chunk;
}

// Ends the connection: "close" without a word, "reset" with a TCP reset (on the TCP socket
// beneath TLS, whose own socket cannot reset).
function cut(socket, how) {
  const tcp = socket._parent ?? socket;
  if (how === "reset") tcp.resetAndDestroy();
  else socket.destroy();
}

// Waits until what was written has left for the peer, so that a cut does not drop it.
const flushed = (res) => new Promise((resolve) => res.write(Buffer.alloc(0), resolve));

async function writeBody(res, body, faults) {
  const limit = faults.closeAfterBytes ?? faults.resetAfterBytes ?? faults.stallAfterBytes;
  const rate = faults.throttleBytesPerSecond;
  let sent = 0;
  for await (let chunk of chunks(body)) {
    if (limit !== undefined && sent + chunk.length > limit) chunk = chunk.subarray(0, limit - sent);
    if (rate) {
      // Small slices, so that a throttled body arrives as a steady trickle.
      for (let at = 0; at < chunk.length; at += Math.max(1, Math.floor(rate / 10))) {
        const slice = chunk.subarray(at, at + Math.max(1, Math.floor(rate / 10)));
        if (!res.write(slice)) await new Promise((resolve) => res.once("drain", resolve));
        await sleep((slice.length / rate) * 1000);
      }
    } else if (!res.write(chunk)) {
      await new Promise((resolve) => res.once("drain", resolve));
    }
    sent += chunk.length;
    if (limit !== undefined && sent >= limit) break;
  }
  return sent;
}

export async function deliver(res, reply, faults = {}) {
  const socket = res.socket;
  if (faults.delayHeadMs) await sleep(faults.delayHeadMs);
  if (faults.reset) return cut(socket, "reset");
  if (faults.closeBeforeHead) return cut(socket, "close");
  const headers = { ...reply.headers };
  if (headers["content-length"] === undefined && reply.status !== 204 && reply.status !== 304) {
    headers["content-length"] = String(bodyLength(reply.body));
  }
  res.writeHead(reply.status, headers);
  if (faults.delayBodyMs) {
    res.flushHeaders();
    await sleep(faults.delayBodyMs);
  }
  await writeBody(res, reply.body, faults);
  if (faults.closeAfterBytes !== undefined || faults.resetAfterBytes !== undefined) {
    await flushed(res);
    return cut(socket, faults.closeAfterBytes !== undefined ? "close" : "reset");
  }
  if (faults.stallAfterBytes !== undefined) {
    // Keep the connection open and silent until the client gives up, or for stallMs.
    if (faults.stallMs) await sleep(faults.stallMs);
    else return new Promise((resolve) => socket.once("close", resolve));
    if (!socket.destroyed) cut(socket, "close");
    return undefined;
  }
  res.end();
  return undefined;
}
