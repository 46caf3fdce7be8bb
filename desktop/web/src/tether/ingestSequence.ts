// The ingest sequence number: one counter in the shared store that keeps counting across
// tether runs and restarts, so renamed photos never reuse a number.
import type { KeyValueStore } from "../shell/keyValueStore";

export const ingestSequenceKey = "tetherIngestSequence";

const wholeFrom1 = (value: unknown): number =>
  typeof value === "number" && Number.isFinite(value) && value >= 1 ? Math.floor(value) : 1;

export interface IngestSequence {
  /** The number to use now; the stored one moves one past it. */
  nextIngestSequence(): Promise<number>;
  setIngestSequence(value: number): Promise<void>;
}

export function createIngestSequence(store: KeyValueStore): IngestSequence {
  async function setIngestSequence(value: number): Promise<void> {
    await store.set(ingestSequenceKey, wholeFrom1(value));
    await store.save();
  }
  return {
    async nextIngestSequence() {
      const current = wholeFrom1(await store.get(ingestSequenceKey));
      await setIngestSequence(current + 1);
      return current;
    },
    setIngestSequence,
  };
}
