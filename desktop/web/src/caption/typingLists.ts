// The typing lists of this Mac (names for completion, codes for shorthand) in the shared store,
// imported from local files; and the caption service's codes and library names cached per
// account. Saves run one after another and tell every window to reload.
import { useEffect, useState } from "preact/hooks";
import { invoke, isDesktop, emit, listen } from "../shell/ipc";
import { memoryStore, shellStore, type KeyValueStore } from "../shell/keyValueStore";
import { loadFaceLibraryPeople, loadCodeReplacements } from "./captionLibrary";
import type { CaptionSession } from "./captionRequests";
import { fileNameOfPath } from "../storage/localNames";
import { mergeNameLists } from "./nameCompletion";
import {
  decodeImportFile,
  emptyTypingLists,
  IMPORT_LIMIT_BYTES,
  normalizeTypingLists,
  parseCodeList,
  parseNameList,
  type TypingLists,
} from "./typingListFiles";

export const typingListsKey = "typingLists";
export const TYPING_LISTS_CHANGED = "typing-lists-changed";
export const ONLINE_TYPING_CHANGED = "online-typing-changed";

export type ListKind = "names" | "codes";

export interface TypingListDeps {
  store: KeyValueStore;
  fileSize(path: string): Promise<number>;
  readBase64(path: string): Promise<string>;
  emit(event: string): Promise<void>;
  listen(event: string, handler: () => void): Promise<() => void>;
  loadCodeReplacements(session: CaptionSession): Promise<Record<string, unknown>[]>;
  loadLibraryPeople(session: CaptionSession): Promise<Record<string, unknown>[]>;
}

export interface ImportResult {
  lists: TypingLists;
  kept: number;
  skipped: number;
}

const accountKey = (session: CaptionSession): string => `${session.serverUrl}|${session.username}`;

export function createTypingLists(deps: TypingListDeps) {
  let queue: Promise<unknown> = Promise.resolve();
  const codeCache = new Map<string, Record<string, unknown>[]>();
  const nameCache = new Map<string, string[]>();

  const loadTypingLists = async (): Promise<TypingLists> => normalizeTypingLists(await deps.store.get(typingListsKey));

  function updateTypingLists(change: (lists: TypingLists) => TypingLists): Promise<TypingLists> {
    const run = queue.then(async () => {
      const next = normalizeTypingLists(change(await loadTypingLists()));
      await deps.store.set(typingListsKey, next);
      await deps.store.save();
      await deps.emit(TYPING_LISTS_CHANGED).catch(() => undefined);
      return next;
    });
    queue = run.catch(() => undefined);
    return run;
  }

  async function readImportFile(path: string): Promise<string> {
    if ((await deps.fileSize(path)) > IMPORT_LIMIT_BYTES) throw new Error("Choose a file under 2 MB.");
    return decodeImportFile(await deps.readBase64(path));
  }

  async function importNameList(path: string): Promise<ImportResult> {
    const { names, skipped } = parseNameList(await readImportFile(path));
    const lists = await updateTypingLists((l) => ({ ...l, phrases: names, phrasePath: path, phraseFile: fileNameOfPath(path) }));
    return { lists, kept: names.length, skipped };
  }

  async function importCodeList(path: string): Promise<ImportResult> {
    const { codes, skipped } = parseCodeList(await readImportFile(path));
    const lists = await updateTypingLists((l) => ({ ...l, codes, codePath: path, codeFile: fileNameOfPath(path) }));
    return { lists, kept: codes.length, skipped };
  }

  async function reloadTypingList(kind: ListKind): Promise<ImportResult> {
    const lists = await loadTypingLists();
    const path = kind === "names" ? lists.phrasePath : lists.codePath;
    if (!path) throw new Error("Import a file first.");
    return kind === "names" ? importNameList(path) : importCodeList(path);
  }

  const clearTypingList = (kind: ListKind): Promise<TypingLists> =>
    updateTypingLists((l) => (kind === "names" ? { ...l, phrases: [], phrasePath: "", phraseFile: "" } : { ...l, codes: [], codePath: "", codeFile: "" }));

  const setCompletionTrigger = (count: number): Promise<TypingLists> => updateTypingLists((l) => ({ ...l, trigger: count === 2 || count === 4 ? count : 3 }));

  // A failed load is not kept, so the next use tries again; typing goes on without it.
  async function cached<T>(cache: Map<string, T>, session: CaptionSession | null, load: (s: CaptionSession) => Promise<T>, none: T): Promise<T> {
    if (!session) return none;
    const key = accountKey(session);
    const known = cache.get(key);
    if (known !== undefined) return known;
    try {
      const value = await load(session);
      cache.set(key, value);
      return value;
    } catch {
      return none;
    }
  }

  const cachedCodeReplacements = (session: CaptionSession | null) => cached(codeCache, session, deps.loadCodeReplacements, []);
  const cachedLibraryNames = (session: CaptionSession | null) =>
    cached(nameCache, session, async (s) => mergeNameLists((await deps.loadLibraryPeople(s)).map((p) => String(p.personName ?? ""))), []);

  async function dropAccountTypingCaches(session: CaptionSession | null): Promise<void> {
    if (!session) {
      codeCache.clear();
      nameCache.clear();
    } else {
      codeCache.delete(accountKey(session));
      nameCache.delete(accountKey(session));
    }
    await deps.emit(ONLINE_TYPING_CHANGED).catch(() => undefined);
  }

  const onAccountTypingChanged = (callback: () => void) => deps.listen(ONLINE_TYPING_CHANGED, callback);
  const onTypingListsChanged = (callback: () => void) => deps.listen(TYPING_LISTS_CHANGED, callback);

  return {
    loadTypingLists,
    updateTypingLists,
    importNameList,
    importCodeList,
    reloadTypingList,
    clearTypingList,
    setCompletionTrigger,
    cachedCodeReplacements,
    cachedLibraryNames,
    dropAccountTypingCaches,
    onAccountTypingChanged,
    onTypingListsChanged,
  };
}

export type TypingListService = ReturnType<typeof createTypingLists>;

let pageService: TypingListService | null = null;

/** The page's typing lists over the shared store file and the shell's commands and events. */
export function pageTypingLists(): TypingListService {
  pageService ??= createTypingLists({
    store: isDesktop() ? shellStore() : memoryStore(),
    fileSize: (path) => invoke<number>("local_file_size", { path }),
    readBase64: (path) => invoke<string>("read_local_file_base64", { path }),
    emit: (event) => emit(event),
    listen: async (event, handler) => {
      const stop = await listen(event, () => handler());
      return () => void stop();
    },
    loadCodeReplacements,
    loadLibraryPeople: (session) => loadFaceLibraryPeople(session, ""),
  });
  return pageService;
}

/** The current lists for a screen: the defaults first, then the stored copy, reloaded on every change. */
export function useTypingLists(service: TypingListService = pageTypingLists()): TypingLists {
  const [lists, setLists] = useState<TypingLists>(emptyTypingLists);
  useEffect(() => {
    let live = true;
    const reload = () => void service.loadTypingLists().then((l) => live && setLists(l), () => undefined);
    reload();
    const stopping = service.onTypingListsChanged(reload).catch(() => () => undefined);
    return () => {
      live = false;
      void stopping.then((stop) => stop());
    };
  }, [service]);
  return lists;
}

/** Focuses the first text field inside the container with the caret at the position. */
export function focusFieldAt(container: HTMLElement | null, caret: number): void {
  const field = container?.querySelector<HTMLTextAreaElement | HTMLInputElement>("textarea, input[type='text'], input:not([type])");
  if (!field) return;
  const at = Math.max(0, Math.min(caret, field.value.length));
  field.focus();
  field.setSelectionRange(at, at);
}
