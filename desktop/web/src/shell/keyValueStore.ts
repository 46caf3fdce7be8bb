// The persistent key-value store every window shares (settings.json, kept by the shell).
// Screens and stores depend on this interface only; tests use memoryStore.
import { invoke, listen, type ShellEvent } from "./ipc";

export interface KeyValueStore {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  save(): Promise<void>;
  // Calls the handler when any window changes `key`; returns the stop function.
  onChange(key: string, handler: (value: unknown) => void): Promise<() => void>;
}

export const settingsFile = "settings.json";

interface StoreChange {
  path: string;
  key: string;
  exists: boolean;
  value: unknown;
}

// The shell's store for `path`, loaded once per page and shared by every caller.
export function shellStore(path = settingsFile): KeyValueStore {
  let rid: Promise<number> | null = null;
  const handle = (): Promise<number> => (rid ??= invoke<number>("store.load", { path, options: null }));
  return {
    async get<T>(key: string) {
      const [value, exists] = await invoke<[unknown, boolean]>("store.get", { rid: await handle(), key });
      return exists ? (value as T) : undefined;
    },
    async set(key, value) {
      await invoke("store.set", { rid: await handle(), key, value: value === undefined ? null : value });
    },
    async delete(key) {
      await invoke("store.delete", { rid: await handle(), key });
    },
    async save() {
      await invoke("store.save", { rid: await handle() });
    },
    async onChange(key, handler) {
      await handle();
      const stop = await listen<StoreChange>("store:change", (event: ShellEvent<StoreChange>) => {
        const change = event.payload;
        if (change.path === path && change.key === key) handler(change.exists ? change.value : undefined);
      });
      return () => void stop();
    },
  };
}

// An in-memory store with the same change notification, for tests and plain browsers.
export function memoryStore(initial: Record<string, unknown> = {}): KeyValueStore & {
  readonly values: Map<string, unknown>;
  saves: number;
} {
  const values = new Map(Object.entries(structuredClone(initial)));
  const handlers = new Set<{ key: string; handler: (value: unknown) => void }>();
  const changed = (key: string) => {
    for (const h of [...handlers]) if (h.key === key) h.handler(structuredClone(values.get(key)));
  };
  const store = {
    values,
    saves: 0,
    async get<T>(key: string) {
      return values.has(key) ? (structuredClone(values.get(key)) as T) : undefined;
    },
    async set(key: string, value: unknown) {
      values.set(key, structuredClone(value));
      changed(key);
    },
    async delete(key: string) {
      if (values.delete(key)) changed(key);
    },
    async save() {
      store.saves += 1;
    },
    async onChange(key: string, handler: (value: unknown) => void) {
      const entry = { key, handler };
      handlers.add(entry);
      return () => void handlers.delete(entry);
    },
  };
  return store;
}
