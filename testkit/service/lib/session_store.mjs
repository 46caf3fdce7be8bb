// The accounts' sessions (member tokens of the sign-in service and storage access tokens of
// the service API), kept in a file when the service is given one, so that an app signed in
// against a development service is still signed in after the service restarts. The file holds
// tokens: it is written whole (temporary file, then rename) and private to the user.
import { mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { ACCOUNTS } from "../routes/accounts.mjs";

const byId = (id) => ACCOUNTS.find((account) => account.id === id) ?? null;

function readEntries(object) {
  const entries = [];
  for (const [token, id] of Object.entries(object ?? {})) {
    const account = typeof id === "string" ? byId(id) : null;
    if (account) entries.push([token, account]);
  }
  return entries;
}

/** The saved {member, storage} token lists; both empty when the file is missing or unreadable. */
export function loadSessions(path) {
  if (!path) return { member: [], storage: [] };
  try {
    const saved = JSON.parse(readFileSync(path, "utf8"));
    return { member: readEntries(saved.member), storage: readEntries(saved.storage) };
  } catch {
    return { member: [], storage: [] };
  }
}

/** Writes both token lists; does nothing without a path. */
export function saveSessions(path, member, storage) {
  if (!path) return;
  const ids = (entries) => Object.fromEntries([...entries].map(([token, account]) => [token, account.id]));
  mkdirSync(dirname(path), { recursive: true, mode: 0o700 });
  const temp = join(dirname(path), `.sessions-${process.pid}.tmp`);
  rmSync(temp, { force: true });
  writeFileSync(temp, JSON.stringify({ member: ids(member), storage: ids(storage) }), { mode: 0o600, flag: "wx" });
  renameSync(temp, path);
}
