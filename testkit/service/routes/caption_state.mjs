// The caption service's per-account state in the test service: configuration and plan, the
// pending and reviewed queues, groups, people, code replacements, usage and stored images.
// Accounts are found by the storage session their bearer token is; tests add accounts of their
// own through the admin port so that runs at the same time keep apart.
import { randomBytes, randomUUID } from "node:crypto";
import { accountByUsername, STORAGE_URL } from "./accounts.mjs";

export const DEFAULT_PLAN = { hasAccess: true, gatingEnabled: true, planKey: "pro", maxGroups: null, textNumberRecognition: true, upgradeUrl: "https://ferrylane.localhost/pricing", label: "Pro" };

// A built-in account starts from its demo usage record and plan (see accounts.mjs).
function freshState(username) {
  const { planAccess: demoPlan, ...demoUsage } = accountByUsername(username)?.caption ?? {};
  return {
    config: { enabled: false, paused: false, localCaptionActive: false, watchFolder: "/Storage", reviewedDestinationFolder: "/Storage/captioned" },
    planAccess: { ...DEFAULT_PLAN, ...demoPlan },
    scanSettings: { sources: ["Own library"] },
    usage: { count: 0, includedMonthly: 500, isOverIncluded: false, trialAllowanceReached: false, periodSource: "calendar_day", periodEnd: null, ...demoUsage },
    trialEnded: false,
    items: [],
    groups: [],
    members: new Map(),
    people: [],
    replacements: [],
    faces: [],
    images: new Map(),
  };
}

export function captionStates(context) {
  return context.captionStates ?? (context.captionStates = new Map());
}

export function stateOf(context, username) {
  const states = captionStates(context);
  if (!states.has(username)) states.set(username, freshState(username));
  return states.get(username);
}

// The account whose storage session the bearer token is, or null.
export function accountOfRequest(request, context) {
  const token = (request.headers.authorization ?? "").replace(/^Bearer\s+/i, "");
  return token ? context.storageTokens.get(token) ?? null : null;
}

/** A new account of a test's own, signed in: its storage session. */
export function addCaptionAccount(context, username = `caption-${randomBytes(5).toString("hex")}`) {
  const accessToken = `at_${randomBytes(12).toString("hex")}`;
  const account = { id: `mem_${username}`, email: `${username}@ferrylane.localhost`, username, desktop: true, quota: { used_quota_size: 0, total_quota_size: 0 } };
  context.storageTokens.set(accessToken, account);
  stateOf(context, username);
  return { accessToken, username, serverUrl: STORAGE_URL };
}

// The end of the current calendar month, as the billing period's end when none is set.
export function periodEnd(now = new Date()) {
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + 1, 1)).toISOString();
}

export const newItemId = () => `cap_${randomUUID()}`;

export function newItem(fields) {
  return {
    id: newItemId(),
    status: "pending",
    createdAt: new Date().toISOString(),
    reviewedAt: null,
    recognizedFaces: [],
    suggestedFieldValues: {},
    ...fields,
  };
}

/** Items of one queue, newest first (by `createdAt`, then `id`). */
export function queue(state, reviewed) {
  const chosen = state.items.filter((item) => (item.status === "pending") !== reviewed);
  const at = (item) => (reviewed ? item.reviewedAt ?? item.createdAt : item.createdAt) ?? "";
  return chosen.sort((a, b) => (at(a) === at(b) ? (a.id < b.id ? 1 : -1) : at(a) < at(b) ? 1 : -1)).map((item) => ({ item, at: at(item) }));
}

// One page of a queue: items strictly older than the (before, beforeId) cursor.
export function page(state, query, reviewed) {
  const limit = Math.max(1, Math.min(500, Number(query.get("limit")) || 100));
  const before = query.get("before");
  const beforeId = query.get("beforeId");
  const q = (query.get("q") ?? "").trim().toLowerCase();
  let rows = queue(state, reviewed);
  if (!query.get("includeLocal")) rows = rows.filter(({ item }) => !item.local);
  if (q) rows = rows.filter(({ item }) => String(item.filePath ?? "").toLowerCase().includes(q));
  const total = rows.length;
  if (before && beforeId) rows = rows.filter(({ item, at }) => at < before || (at === before && item.id < beforeId));
  const slice = rows.slice(0, limit);
  const hasMore = rows.length > slice.length;
  const last = slice[slice.length - 1];
  return {
    items: slice.map(({ item }) => item),
    hasMore,
    nextBefore: hasMore ? last.at : null,
    nextBeforeId: hasMore ? last.item.id : null,
    total,
  };
}
