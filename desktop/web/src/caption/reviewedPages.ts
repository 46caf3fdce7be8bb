// Loading the reviewed history: the first page, the next page, and a refresh that reaches back
// as far as the list had been scrolled. Pure over a page loader.
import type { PendingCaption, ReviewedPage } from "./captionClient";
import { idOf } from "./review/reviewTypes";

export interface Cursor {
  before: string;
  beforeId: string;
}

export type PageLoader = (cursor: Cursor | null) => Promise<ReviewedPage>;

export const cursorOf = (page: ReviewedPage): Cursor | null => (page.nextBefore && page.nextBeforeId ? { before: page.nextBefore, beforeId: page.nextBeforeId } : null);

const timeOf = (item: PendingCaption): string => String(item.reviewedAt ?? item.createdAt ?? "");

/** The oldest item: oldest by review time (else creation time), ties by the smaller id. */
export function oldestOf(items: readonly PendingCaption[]): PendingCaption | null {
  let oldest: PendingCaption | null = null;
  for (const item of items) {
    if (!oldest) oldest = item;
    else {
      const [a, b] = [timeOf(item), timeOf(oldest)];
      if (a < b || (a === b && idOf(item) < idOf(oldest))) oldest = item;
    }
  }
  return oldest;
}

const olderThan = (a: PendingCaption, b: PendingCaption): boolean => timeOf(a) < timeOf(b) || (timeOf(a) === timeOf(b) && idOf(a) < idOf(b));

export function addNew(list: readonly PendingCaption[], more: readonly PendingCaption[]): PendingCaption[] {
  const seen = new Set(list.map(idOf));
  const added = [...list];
  for (const item of more) if (!seen.has(idOf(item))) (seen.add(idOf(item)), added.push(item));
  return added;
}

export interface RefreshedList {
  items: PendingCaption[];
  cursor: Cursor | null;
  total: number;
}

/** A refresh: the first page, and when more was loaded before, further pages until the oldest item loaded before is reached again. */
export async function refreshReviewed(load: PageLoader, before: readonly PendingCaption[], moreThanFirst: boolean): Promise<RefreshedList> {
  const first = await load(null);
  let items = addNew([], first.reviewed);
  let cursor = cursorOf(first);
  const oldest = moreThanFirst ? oldestOf(before) : null;
  if (oldest) {
    const limit = Math.max(8, Math.ceil(before.length / 100) - 1);
    for (let page = 0; page < limit && cursor; page++) {
      const last = items[items.length - 1];
      if (last && !olderThan(oldest, last)) break;
      const next = await load(cursor);
      if (next.reviewed.length === 0) break;
      items = addNew(items, next.reviewed);
      cursor = cursorOf(next);
    }
  }
  return { items, cursor, total: first.total };
}
