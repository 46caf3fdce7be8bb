// Every request the service saw, for tests to read back, and the peak number of object-store
// requests in flight at once.
import { createHash } from "node:crypto";

// One update takes at most 2 GiB; bodies may be larger.
function sha1InSlices(body) {
  const hash = createHash("sha1");
  for (let at = 0; at < body.length; at += 1 << 30) hash.update(body.subarray(at, at + (1 << 30)));
  return hash.digest("hex");
}

// JSON bodies are kept readable, so that tests can check what a client sent.
function jsonBody(headers, body) {
  if (!/json/i.test(headers?.["content-type"] ?? "") || body.length > 1 << 20) return undefined;
  try {
    return JSON.parse(body.toString("utf8"));
  } catch {
    return undefined;
  }
}

export class Journal {
  #entries = [];
  #objectStoreNow = 0;
  #objectStorePeak = 0;

  record({ role, host, method, url, headers, body, credential, remotePort }) {
    const entry = {
      seq: this.#entries.length + 1,
      time: Date.now(),
      role,
      host,
      method,
      url,
      path: url.split("?")[0],
      headers,
      bodyLength: body.length,
      bodySha1: sha1InSlices(body),
      json: jsonBody(headers, body),
      credential,
      remotePort,
    };
    this.#entries.push(entry);
    return entry;
  }

  objectStoreBegin() {
    this.#objectStoreNow += 1;
    this.#objectStorePeak = Math.max(this.#objectStorePeak, this.#objectStoreNow);
  }

  objectStoreEnd() {
    this.#objectStoreNow -= 1;
  }

  resetPeak() {
    this.#objectStorePeak = this.#objectStoreNow;
  }

  query({ credential, host, path } = {}) {
    return {
      entries: this.#entries.filter(
        (e) =>
          (credential === undefined || e.credential === credential) &&
          (host === undefined || e.host === host) &&
          (path === undefined || e.path.startsWith(path)),
      ),
      peakObjectStore: this.#objectStorePeak,
    };
  }
}
