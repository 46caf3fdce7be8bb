// The open folder tabs of the viewer and the listing of the active one. Each tab keeps its last
// listing, its selection and a load counter, so an answer older than the latest load is dropped.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { listLocalPhotos, listStoragePhotos, mergeFolderPhotos } from "./viewerFolders";
import { sameLocalPath, viewerFolderKey, type ViewerFolder, type ViewerPhoto } from "./storagePaths";

interface TabState {
  listing: ViewerPhoto[] | null;
  selection: string[];
  loads: number;
}

export const signInToBrowse = "Sign in to browse Ferry Lane storage.";

/** The tabs left after closing the one at `at`, and the one that moves into its place (or the last). */
export function closeTabAt<T>(tabs: readonly T[], at: number): { rest: T[]; next: T | null } {
  const rest = tabs.filter((_, i) => i !== at);
  return { rest, next: rest[at] ?? rest.at(-1) ?? null };
}

export function useViewerTabs(session: Session | null, tetherFolder: string, tetherShots: readonly ViewerPhoto[]) {
  const [tabs, setTabs] = useState<ViewerFolder[]>([]);
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [, rerender] = useState(0);
  const states = useRef(new Map<string, TabState>());
  const stateOf = (key: string): TabState => {
    let state = states.current.get(key);
    if (!state) states.current.set(key, (state = { listing: null, selection: [], loads: 0 }));
    return state;
  };
  const active = tabs.find((tab) => viewerFolderKey(tab) === activeKey) ?? null;
  const isSessionFolder = active?.source === "local" && tetherFolder.trim() !== "" && sameLocalPath(active.path, tetherFolder.trim());

  useEffect(() => {
    if (!active) return;
    const key = viewerFolderKey(active);
    const state = stateOf(key);
    const load = ++state.loads;
    setError(null);
    setLoading(true);
    const listing = active.source === "local" ? listLocalPhotos(active.path) : session ? listStoragePhotos(session, active.path) : Promise.reject(new Error(signInToBrowse));
    listing.then(
      (photos) => {
        if (state.loads !== load) return;
        state.listing = photos;
        setLoading(false);
        rerender((n) => n + 1);
      },
      (failure) => {
        if (state.loads !== load) return;
        setError(failureText(failure, "Could not open that folder."));
        setLoading(false);
      },
    );
  }, [activeKey, session?.accessToken, session?.username, refresh, isSessionFolder ? tetherShots.length : -1]);

  const listing = active ? (stateOf(viewerFolderKey(active)).listing ?? []) : [];
  const shots = active && isSessionFolder ? mergeFolderPhotos(listing, tetherShots, active.path) : listing;

  return {
    tabs,
    active,
    shots,
    loading: loading && listing.length === 0,
    error,
    reload: () => setRefresh((n) => n + 1),
    /** Opens (or, when it is the active tab, reloads) a folder; `remember` is the current selection. */
    open(folder: ViewerFolder, remember: readonly string[]): string[] | null {
      const key = viewerFolderKey(folder);
      if (key === activeKey) {
        setRefresh((n) => n + 1);
        return null;
      }
      if (activeKey) stateOf(activeKey).selection = [...remember];
      if (!tabs.some((tab) => viewerFolderKey(tab) === key)) setTabs((t) => [...t, folder]);
      setActiveKey(key);
      return stateOf(key).selection;
    },
    close(folder: ViewerFolder): string[] | null {
      const key = viewerFolderKey(folder);
      const at = tabs.findIndex((tab) => viewerFolderKey(tab) === key);
      if (at < 0) return null;
      states.current.delete(key);
      const { rest, next } = closeTabAt(tabs, at);
      setTabs(rest);
      if (key !== activeKey) return null;
      setActiveKey(next ? viewerFolderKey(next) : null);
      return next ? stateOf(viewerFolderKey(next)).selection : [];
    },
  };
}
