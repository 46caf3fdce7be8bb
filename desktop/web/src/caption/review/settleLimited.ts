// Runs one piece of work per item with a bounded number in flight and waits for all of them.
// The page's fetch runs one native thread per request, so a selection of thousands must not
// start thousands of requests at once.

export const BULK_REQUESTS_IN_FLIGHT = 6;

/** Like Promise.allSettled over `items.map(work)`, with at most `limit` started and unsettled. */
export async function settleLimited<T, R>(items: readonly T[], work: (item: T) => Promise<R>, limit = BULK_REQUESTS_IN_FLIGHT): Promise<PromiseSettledResult<R>[]> {
  const results: PromiseSettledResult<R>[] = new Array(items.length);
  let next = 0;
  const lane = async (): Promise<void> => {
    while (next < items.length) {
      const index = next++;
      try {
        results[index] = { status: "fulfilled", value: await work(items[index] as T) };
      } catch (reason) {
        results[index] = { status: "rejected", reason };
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(Math.max(1, limit), items.length) }, lane));
  return results;
}

export const failedCount = (results: readonly PromiseSettledResult<unknown>[]): number => results.filter((r) => r.status === "rejected").length;
