// The AI Caption workspace's state and its work against the caption service: loading and
// refreshing (the newest refresh wins), the reviewed history with its search, the mode poll and
// the AI-Caption switch. Signals, handed to the screen, which only renders them.
import { signal } from "@preact/signals";
import * as client from "./captionClient";
import * as library from "./captionLibrary";
import { captionModeEpoch, captionModeOf, cancelExpectedSwitch, expectModeSwitch, forgetAnnouncedMode, isWebCaptionRunning, LOCAL_MODE_TEXT, shouldAnnounceMode, WEB_MODE_TEXT, type CaptionMode } from "./captionMode";
import type { CaptionSession } from "./captionRequests";
import type { Config, PlanAccess } from "./configRules";
import { addNew, cursorOf, refreshReviewed, type Cursor } from "./reviewedPages";
import { modeFlags } from "./setupPanelState";
import type { PendingCaption } from "./captionClient";
import type { TypingListService } from "./typingLists";
import { findLocalCaptionJob, localCaptionJobStore, type LocalCaptionJob } from "./localCaptionJobs";
import { createReviewTab } from "./review/reviewTabState";
import { createReviewActions, type ApplyApprovedToLocalJob, type ReviewActionState } from "./review/reviewActions";
import { applyApprovedToLocalJob } from "./local/applyApproved";
import type { ShorthandTable } from "./shorthandCodes";
import { choosePhotosToScan } from "./review/photoPicker";
import { sendDroppedForCaption } from "../viewer/droppedForCaption";
import { isLocalFolder } from "../viewer/viewerFolders";
import { storageStore } from "../storage/storageServices";
import { idOf } from "./review/reviewTypes";

export type CaptionTab = "setup" | "library" | "review";

export interface CaptionWorkspaceDeps {
  session(): CaptionSession | null;
  localWatching(): boolean;
  stopLocalCaption(options: { notifyServer: boolean }): Promise<void>;
  alert(text: string): void;
  confirm(text: string): Promise<boolean>;
  client?: Partial<typeof client & typeof library>;
  /** The per-account typing caches, dropped before each library reload. */
  typing?: Pick<TypingListService, "dropAccountTypingCaches" | "cachedLibraryNames">;
  /** The Review tab's ways out: sending photos, the file dialog, folder checks, the local jobs. */
  sendDropped?: typeof sendDroppedForCaption;
  chooseFiles?(): Promise<string[]>;
  isFolder?(path: string): Promise<boolean>;
  loadLocalJobs?(serverUrl: string): Promise<LocalCaptionJob[]>;
  applyApproved?: ApplyApprovedToLocalJob;
}

const failure = (error: unknown, fallback: string): string => (error instanceof Error && error.message) || fallback;

export function createCaptionWorkspace(deps: CaptionWorkspaceDeps) {
  const api = { ...client, ...library, ...deps.client };
  const tab = signal<CaptionTab>("setup");
  const config = signal<Config | null>(null);
  const planAccess = signal<PlanAccess>(null);
  const scanSettings = signal<Config | null>(null);
  const pending = signal<PendingCaption[]>([]);
  const reviewed = signal<PendingCaption[]>([]);
  const reviewedTotal = signal(0);
  const reviewedMore = signal(false);
  const loadingMore = signal(false);
  const search = signal("");
  const groups = signal<Record<string, unknown>[]>([]);
  const people = signal<Record<string, unknown>[]>([]);
  const codeReplacements = signal<Record<string, unknown>[]>([]);
  const librarySearch = signal("");
  const libraryNames = signal<string[]>([]);
  const error = signal("");
  const busy = signal<string | null>(null);
  const firstLoaded = signal(false);
  const loading = signal(false);
  const localJobs = signal<LocalCaptionJob[]>([]);
  /** The review fields' shorthand table, which the screen builds from the library and typing lists. */
  const shorthand = signal<ShorthandTable | null>(null);

  let refreshes = 0;
  let generation = 0;
  let cursor: Cursor | null = null;
  let moreThanFirst = false;
  let appending = false;
  let lastSearched: string | null = null;
  const handled = new Set<string>();
  let polls = 0;
  let polledMode: CaptionMode | null = null;
  let shown = false;

  function takeConfig(reply: { config: Config; planAccess?: PlanAccess; scanSettings?: Config | null }) {
    config.value = reply.config;
    if (reply.planAccess !== undefined) planAccess.value = reply.planAccess;
    if (reply.scanSettings !== undefined) scanSettings.value = reply.scanSettings;
  }

  const loadPage = (session: CaptionSession, q: string) => (c: Cursor | null) => api.loadReviewedCaptions(session, { q, limit: 100, before: c?.before ?? null, beforeId: c?.beforeId ?? null });

  async function refresh(): Promise<void> {
    const session = deps.session();
    if (!session) return;
    const mine = ++refreshes;
    const q = search.value.trim();
    const [loaded, list, history] = await Promise.all([
      api.loadCaptionConfig(session),
      api.loadAllPendingCaptions(session),
      refreshReviewed(loadPage(session, q), reviewed.value, moreThanFirst),
    ]);
    if (mine !== refreshes) return;
    const listed = new Set(list.map(idOf));
    for (const id of [...handled]) if (!listed.has(id)) handled.delete(id);
    takeConfig(loaded);
    pending.value = list.filter((item) => !handled.has(idOf(item)));
    reviewed.value = history.items;
    reviewedTotal.value = history.total;
    cursor = history.cursor;
    reviewedMore.value = cursor !== null;
    lastSearched = q;
    review.reconcile();
  }

  async function replaceReviewed(): Promise<void> {
    const session = deps.session();
    if (!session) return;
    const mine = ++generation;
    const q = search.value.trim();
    const page = await api.loadReviewedCaptions(session, { q, limit: 100 });
    if (mine !== generation) return;
    reviewed.value = page.reviewed;
    cursor = cursorOf(page);
    reviewedMore.value = cursor !== null;
    reviewedTotal.value = page.total;
    moreThanFirst = false;
    lastSearched = q;
  }

  async function appendReviewed(): Promise<void> {
    const session = deps.session();
    if (!session || !cursor || appending) return;
    appending = true;
    loadingMore.value = true;
    const mine = generation;
    try {
      const page = await api.loadReviewedCaptions(session, { q: search.value.trim(), limit: 100, before: cursor.before, beforeId: cursor.beforeId });
      if (mine !== generation) return;
      reviewed.value = addNew(reviewed.value, page.reviewed);
      cursor = cursorOf(page);
      reviewedMore.value = cursor !== null;
      moreThanFirst = true;
    } finally {
      appending = false;
      loadingMore.value = false;
    }
  }

  // The search waits 250 ms after the last key; an empty field reloads at once.
  let searchTimer: ReturnType<typeof setTimeout> | undefined;
  function setSearch(text: string): void {
    search.value = text;
    clearTimeout(searchTimer);
    const run = () => {
      if (search.value.trim() === lastSearched && lastSearched !== null) return;
      replaceReviewed().catch((e) => (error.value = failure(e, "Failed to search reviewed images")));
    };
    if (!text.trim()) run();
    else searchTimer = setTimeout(run, 250);
  }

  async function reloadLibrary(): Promise<void> {
    const session = deps.session();
    if (!session) return;
    try {
      await deps.typing?.dropAccountTypingCaches(session);
      const [found, loadedGroups, codes, names] = await Promise.all([
        api.loadFaceLibraryPeople(session, librarySearch.value),
        api.loadCaptionGroups(session),
        api.loadCodeReplacements(session),
        deps.typing?.cachedLibraryNames(session) ?? Promise.resolve([]),
      ]);
      people.value = found;
      groups.value = loadedGroups;
      codeReplacements.value = codes;
      libraryNames.value = names;
    } catch (e) {
      error.value = failure(e, "Failed to load face library");
    }
  }

  async function becameVisible(): Promise<void> {
    shown = true;
    const first = !firstLoaded.value;
    if (first) loading.value = true;
    try {
      await refresh();
    } catch (e) {
      error.value = failure(e, "Failed to load captions");
    } finally {
      if (first) {
        loading.value = false;
        firstLoaded.value = true;
      }
    }
  }

  function hidden(): void {
    shown = false;
    polls++;
  }

  /** One mode poll: mode changes made elsewhere are told to the user once. */
  async function modePoll(): Promise<void> {
    const session = deps.session();
    if (!session) return;
    const mine = ++polls;
    const epoch = captionModeEpoch();
    let reply: client.CaptionConfigReply;
    try {
      reply = await api.loadCaptionConfig(session);
    } catch {
      return;
    }
    if (!shown || mine !== polls || epoch !== captionModeEpoch()) return;
    const mode = captionModeOf(reply.config);
    const previous = polledMode;
    polledMode = mode;
    const current = config.value;
    if (current && modeFlags.some((key) => current[key] !== reply.config[key]))
      config.value = { ...current, ...Object.fromEntries(modeFlags.map((key) => [key, reply.config[key]])) };
    if (mode !== "web") forgetAnnouncedMode("web");
    if (mode === "web" && deps.localWatching()) {
      if (epoch !== captionModeEpoch()) return;
      await deps.stopLocalCaption({ notifyServer: false });
      if (shown && epoch === captionModeEpoch() && shouldAnnounceMode("web")) deps.alert(WEB_MODE_TEXT);
      return;
    }
    if (previous === null || previous === mode) return;
    if (previous === "web" && mode === "local" && shouldAnnounceMode("local")) deps.alert(LOCAL_MODE_TEXT);
    else if (previous === "local" && mode === "web" && shown && shouldAnnounceMode("web")) deps.alert(WEB_MODE_TEXT);
  }

  const webActive = (): boolean => isWebCaptionRunning(config.value) && !deps.localWatching();

  /** The AI-Caption switch. */
  async function toggleAiCaption(): Promise<void> {
    const session = deps.session();
    if (!session || busy.value) return;
    const localActive = deps.localWatching() || config.value?.localCaptionActive === true;
    const turningOn = !webActive();
    busy.value = "toggle";
    error.value = "";
    const expected = turningOn && localActive;
    if (expected) expectModeSwitch("web");
    try {
      let reply: Awaited<ReturnType<typeof client.toggleCaption>>;
      try {
        reply = await api.toggleCaption(session, turningOn);
      } catch (e) {
        const code = (e as { code?: string }).code;
        if (turningOn || code !== "caption_queue_not_empty") {
          if (expected) cancelExpectedSwitch("web");
          error.value = failure(e, "Toggle failed");
          return;
        }
        if (!(await deps.confirm("Turning off AI Caption stops captioning files that arrive in Storage and clears those pending items so they can sync. Continue?"))) return;
        try {
          reply = await api.toggleCaption(session, false, { confirmClearQueue: true });
        } catch (again) {
          error.value = failure(again, "Toggle failed");
          return;
        }
      }
      config.value = { ...(config.value ?? {}), ...reply.config };
      planAccess.value = reply.planAccess;
      if (turningOn && localActive) {
        deps.alert(WEB_MODE_TEXT);
        await deps.stopLocalCaption({ notifyServer: false });
      }
      if (!turningOn) {
        const list = await api.loadAllPendingCaptions(session).catch(() => [] as PendingCaption[]);
        pending.value = list.filter((item) => !handled.has(idOf(item)));
      }
    } finally {
      busy.value = null;
    }
  }

  function configSaved(reply: { config: Config; planAccess: PlanAccess; scanSettings: Config | null }): void {
    takeConfig(reply);
    void refresh().catch(() => undefined);
  }

  function markHandled(ids: readonly string[]): void {
    for (const id of ids) handled.add(id);
    pending.value = pending.value.filter((item) => !handled.has(idOf(item)));
  }

  const review = createReviewTab({
    session: deps.session,
    pending,
    reviewed,
    config,
    refresh: () => refresh(),
    sendDropped: deps.sendDropped ?? sendDroppedForCaption,
    chooseFiles: deps.chooseFiles ?? choosePhotosToScan,
    isFolder: deps.isFolder ?? isLocalFolder,
  });

  /** The account's local caption jobs, which link storage scans to originals on this Mac. */
  async function reloadLocalJobs(): Promise<void> {
    const session = deps.session();
    if (!session) return;
    // Read in turn with the watcher's and the review actions' writes, so a write under way is seen.
    const load =
      deps.loadLocalJobs ?? ((url: string) => localCaptionJobStore(storageStore()).updateLocalCaptionJobs(url, (jobs) => ({ jobs, result: jobs, changed: false })));
    localJobs.value = await load(session.serverUrl).catch(() => localJobs.value);
  }

  const localPathFor = (storagePath: string): string | null => findLocalCaptionJob(localJobs.value, storagePath)?.localPath ?? null;

  function unmarkHandled(ids: readonly string[]): void {
    for (const id of ids) handled.delete(id);
  }

  /** A new reviewed generation with nothing loaded: after the history was cleared. */
  function resetReviewed(): void {
    generation++;
    cursor = null;
    moreThanFirst = false;
    reviewed.value = [];
    reviewedMore.value = false;
    reviewedTotal.value = 0;
    review.selectedReviewed.value = new Set();
    if (review.selectedItem.value?.kind === "reviewed") review.closeDialog();
  }

  const actionState: ReviewActionState = {
    session: deps.session,
    config,
    pending,
    reviewed,
    search,
    error,
    busy,
    selectedPending: review.selectedPending,
    selectedReviewed: review.selectedReviewed,
    dialogValues: review.fieldValues,
    dialogItem: () => (review.dialogOpen.value ? review.selectedItem.value : null),
    openItem: (ref) => review.openItem(ref.kind, ref.id),
    closeDialog: () => review.closeDialog(),
    markHandled,
    unmarkHandled,
    refresh: () => refresh(),
    resetReviewed,
    reloadLibrary: () => reloadLibrary(),
    bulkMetadataOpen: review.bulkOpen,
  };
  const actions = createReviewActions({
    state: actionState,
    confirm: deps.confirm,
    applyApprovedToLocalJob: deps.applyApproved ?? ((url, path, values, id) => applyApprovedToLocalJob(url, path, values, id)),
    shorthandTable: () => shorthand.value,
    client: deps.client,
  });

  async function reloadConfig(): Promise<void> {
    const session = deps.session();
    if (!session) return;
    takeConfig(await api.loadCaptionConfig(session));
  }

  return {
    tab, config, planAccess, scanSettings, pending, reviewed, reviewedTotal, reviewedMore, loadingMore, search, groups, people, codeReplacements, librarySearch, libraryNames, error, busy, firstLoaded, loading, localJobs, review, actions, shorthand,
    refresh, replaceReviewed, appendReviewed, setSearch, reloadLibrary, becameVisible, hidden, modePoll, toggleAiCaption, webActive, configSaved, markHandled, reloadConfig, reloadLocalJobs, localPathFor, unmarkHandled, resetReviewed,
  };
}

export type CaptionWorkspaceState = ReturnType<typeof createCaptionWorkspace>;
