// Finding the id of a storage share just created: from the answer's headers or body, else by
// listing the newest shares and picking the one that matches.
import type { Session } from "../app/session";
import { sharesRequest, type SharesAnswer } from "./shareService";

export function shareIdFromLocation(location: string): string {
  const path = location.split("?")[0]!.replace(/\/+$/, "");
  const last = path.slice(path.lastIndexOf("/") + 1);
  let id: string;
  try {
    id = decodeURIComponent(last).trim();
  } catch {
    return "";
  }
  return id.toLowerCase() === "shares" ? "" : id;
}

export function shareIdFromBody(body: string): string {
  let reply: unknown;
  try {
    reply = JSON.parse(body);
  } catch {
    return "";
  }
  if (typeof reply !== "object" || reply === null) return "";
  for (const key of ["share_id", "shareId", "id"]) {
    const value = (reply as Record<string, unknown>)[key];
    if (typeof value === "string" && value.trim()) return value.trim();
  }
  return "";
}

export const shareIdFromAnswer = (answer: SharesAnswer): string =>
  answer.objectId.trim() || shareIdFromLocation(answer.location) || shareIdFromBody(answer.body);

const listAttempts = 3;
const listPauseMs = 400;
const createdSlackMs = 10_000;

const normalisedPath = (path: string): string => path.replace(/\\/g, "/").replace(/\/+$/, "");

// created_at in milliseconds; the server has sent seconds too.
const createdMs = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? (value < 1e12 ? value * 1000 : value) : null);

function listedShares(body: string): Record<string, unknown>[] | null {
  let reply: unknown;
  try {
    reply = JSON.parse(body);
  } catch {
    return null;
  }
  if (Array.isArray(reply)) return reply as Record<string, unknown>[];
  const items = (reply as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as Record<string, unknown>[]) : null;
}

const idOf = (share: Record<string, unknown>): string => {
  const id = share.share_id ?? share.id;
  return typeof id === "string" || typeof id === "number" ? String(id) : "";
};

function newestMatch(shares: Record<string, unknown>[], name: string, folder: string, createdAfter: number): string {
  let best: { id: string; at: number } | null = null;
  for (const share of shares) {
    const id = idOf(share);
    const at = createdMs(share.created_at);
    if (!id || at === null || at < createdAfter - createdSlackMs) continue;
    const paths = Array.isArray(share.paths) ? share.paths.map((p) => normalisedPath(String(p))).sort().join("\n") : "";
    if (paths !== folder || String(share.name ?? "").trim() !== name) continue;
    if (!best || at > best.at) best = { id, at };
  }
  return best?.id ?? "";
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The id of the share named `name` on `folderPath` created after `createdAfter`, or "". */
export async function findNewShareId(session: Session, name: string, folderPath: string, createdAfter: number): Promise<string> {
  const folder = normalisedPath(folderPath);
  for (let attempt = 0; attempt < listAttempts; attempt += 1) {
    if (attempt > 0) await pause(listPauseMs);
    const answer = await sharesRequest(session, "shares?limit=500&order=DESC", "GET").catch(() => null);
    if (!answer || answer.status < 200 || answer.status > 299) continue;
    const shares = listedShares(answer.body);
    if (!shares) continue;
    const id = newestMatch(shares, name, folder, createdAfter);
    if (id) return id;
  }
  return "";
}
