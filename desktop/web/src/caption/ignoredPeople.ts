// The account's list of people that later scans leave out for a while, and its labels.
export interface IgnoredPerson {
  personName: string;
  until: number | null;
  includeInReview: boolean;
}

export const ignoreDurations = [
  { id: "10m", label: "10 minutes", ms: 600_000 },
  { id: "1h", label: "1 hour", ms: 3_600_000 },
  { id: "2h", label: "2 hours", ms: 7_200_000 },
  { id: "12h", label: "12 hours", ms: 43_200_000 },
  { id: "24h", label: "24 hours", ms: 86_400_000 },
  { id: "forever", label: "Forever", ms: null },
] as const;

export const defaultIgnoreDuration = "2h";

export const normalizePersonKey = (name: string): string => name.trim().toLowerCase().replace(/\s+/g, " ");

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function activeIgnoredPeople(list: unknown, now = Date.now()): IgnoredPerson[] {
  const byKey = new Map<string, IgnoredPerson>();
  for (const entry of Array.isArray(list) ? list : []) {
    const e = (entry && typeof entry === "object" ? entry : {}) as Record<string, unknown>;
    const name = typeof e.personName === "string" ? e.personName.trim() : "";
    if (!name) continue;
    const set = e.until !== null && e.until !== undefined;
    if (set && (!finite(e.until) || e.until <= now)) continue;
    const key = normalizePersonKey(name);
    byKey.delete(key);  // a later entry replaces an earlier one, and takes its place at the end
    byKey.set(key, { personName: String(e.personName), until: finite(e.until) ? e.until : null, includeInReview: e.includeInReview === true });
  }
  return [...byKey.values()];
}

export function upsertIgnoredPerson(list: unknown, person: IgnoredPerson, now = Date.now()): IgnoredPerson[] {
  const key = normalizePersonKey(person.personName);
  const kept = activeIgnoredPeople(list, now).filter((p) => normalizePersonKey(p.personName) !== key);
  const [added] = activeIgnoredPeople([person], now);
  return added ? [...kept, added] : kept;
}

export const removeIgnoredPerson = (list: unknown, name: string, now = Date.now()): IgnoredPerson[] =>
  activeIgnoredPeople(list, now).filter((p) => normalizePersonKey(p.personName) !== normalizePersonKey(name));

export function ignoreUntil(id: string, now = Date.now()): number | null {
  const found = ignoreDurations.find((d) => d.id === id);
  return found && found.ms !== null ? now + found.ms : null;
}

export function ignoreTimeLeft(until: number | null, now = Date.now()): string {
  if (until === null) return "Forever";
  const left = until - now;
  if (!(left > 0)) return "Expired";
  const minutes = left / 60_000;
  if (minutes < 60) return `${Math.max(1, Math.round(minutes))} min left`;
  const hours = minutes / 60;
  if (hours < 24) {
    const shown = hours < 2 ? Math.round(hours * 10) / 10 : Math.round(hours);
    return `${shown} ${shown === 1 ? "hour" : "hours"} left`;
  }
  const days = Math.round(hours / 24);
  return `${days} ${days === 1 ? "day" : "days"} left`;
}

export function ignoredPersonLabel(name: string): string {
  const trimmed = name.trim();
  return !trimmed || trimmed.startsWith("__ignored__:") ? "Unidentified person" : trimmed;
}
