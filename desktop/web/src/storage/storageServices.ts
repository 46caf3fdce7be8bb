// What the storage client needs of the window it runs in: the session keeper, which renews
// and saves the shared session, and the settings store. The main window binds them once.
import type { SessionKeeper } from "../app/session";
import { shellStore, type KeyValueStore } from "../shell/keyValueStore";

export type StorageKeeper = Pick<SessionKeeper, "freshSession" | "renewSession" | "mergeSession" | "reportSessionInvalid">;

let keeper: StorageKeeper | null = null;
let store: KeyValueStore | null = null;

export function bindStorageServices(services: { keeper: StorageKeeper; store?: KeyValueStore }): void {
  keeper = services.keeper;
  if (services.store) store = services.store;
}

export function storageKeeper(): StorageKeeper {
  if (!keeper) throw new Error("Storage is not ready: the session keeper is not bound");
  return keeper;
}

export function storageStore(): KeyValueStore {
  return (store ??= shellStore());
}
