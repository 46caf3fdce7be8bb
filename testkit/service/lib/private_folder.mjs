// The service's private folder in the temporary folder: its certificates, with the test
// authority's key, and what clients stored. It holds the owner's process id and goes however
// the process ends: at its exit, or, after a kill that left no chance, at the next start.
import { lstatSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const PREFIX = "ferrylane-service-";
const OWNER_FILE = "owner.pid";
// Folders of services from before the owner file, which lived an hour at most.
const OWNERLESS_AGE_MS = 2 * 3600 * 1000;

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
}

function isStale(folder, info) {
  let pid;
  try {
    pid = Number(readFileSync(join(folder, OWNER_FILE), "utf8"));
  } catch {
    return Date.now() - info.mtimeMs > OWNERLESS_AGE_MS;
  }
  return Number.isInteger(pid) && pid > 0 && !alive(pid);
}

/** Removes this user's folders of services that are no longer running. */
export function removeStaleFolders(base = tmpdir()) {
  for (const name of readdirSync(base)) {
    if (!name.startsWith(PREFIX)) continue;
    const folder = join(base, name);
    try {
      const info = lstatSync(folder);
      if (info.isDirectory() && info.uid === process.getuid() && isStale(folder, info)) rmSync(folder, { recursive: true, force: true });
    } catch {
      // Gone meanwhile, or not ours to read: leave it.
    }
  }
}

/** A new private folder (0700) that is removed when the process exits. */
export function makePrivateFolder(base = tmpdir()) {
  removeStaleFolders(base);
  const folder = mkdtempSync(join(base, PREFIX));
  writeFileSync(join(folder, OWNER_FILE), String(process.pid), { mode: 0o600 });
  process.on("exit", () => rmSync(folder, { recursive: true, force: true }));
  return folder;
}
