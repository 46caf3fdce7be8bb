// The upload URLs the service web API hands out, and what the object store sees of them:
// whose they are, their tokens, whether one is in use (the object store takes one upload at
// a time per URL), and the peak number of uploads each account had in flight at once.
import { randomBytes } from "node:crypto";

export class UploadBook {
  #urls = new Map(); // url id -> {owner, token, busy, fileId}
  #accounts = new Map(); // owner -> {now, peak, conflicts}
  large = new Map(); // fileId -> {owner, objectKey, size, parts: Map(partNumber -> {path, sha1, length}), state}

  #account(owner) {
    if (!this.#accounts.has(owner)) this.#accounts.set(owner, { now: 0, peak: 0, conflicts: 0 });
    return this.#accounts.get(owner);
  }

  // A fresh URL id and token for owner (the credential that asked); fileId for part URLs.
  issue(owner, fileId = null) {
    const id = randomBytes(8).toString("hex");
    const token = `upl_${randomBytes(12).toString("hex")}`;
    this.#urls.set(id, { owner, token, busy: false, fileId });
    return { id, token };
  }

  lookup(id) {
    return this.#urls.get(id) ?? null;
  }

  // Called when an object-store request arrives, before its body is read. Returns the ticket
  // the route reads (conflict: the URL was already in use; owner: whose URL it is, so that the
  // journal and scripted faults see the upload under that account's credential), ended when
  // the reply is closed.
  begin(urlId) {
    const url = this.#urls.get(urlId);
    if (!url) return { conflict: false, owner: null, end() {} };
    const account = this.#account(url.owner);
    if (url.busy) {
      account.conflicts += 1;
      return { conflict: true, owner: url.owner, end() {} };
    }
    url.busy = true;
    account.now += 1;
    account.peak = Math.max(account.peak, account.now);
    let ended = false;
    return {
      conflict: false,
      owner: url.owner,
      end() {
        if (ended) return;
        ended = true;
        url.busy = false;
        account.now -= 1;
      },
    };
  }

  stats(owner) {
    const { peak, conflicts, now } = this.#account(owner);
    return { peak, conflicts, inFlight: now };
  }
}

// The URL id in an object-store upload path: /b2api/v2/b2_upload_{file|part}/{bucket or fileId}/{id}.
export function uploadUrlId(path) {
  const match = /^\/b2api\/v\d+\/b2_upload_(?:file|part)\/[^/]+\/([^/?]+)/.exec(path);
  return match ? match[1] : null;
}
