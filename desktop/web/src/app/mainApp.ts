// The main window's application state and its transitions: start-up with a saved session,
// signing in and out, session upkeep, workspaces and the folder drop. A factory of signals,
// handed to the components through context; the components only render it.
import { computed, signal } from "@preact/signals";
import { defaultAppSettings, workspaceIds, type AppSettings, type Workspace } from "./appSettings";
import { lostConnectionText, PlanRequiredError, type Features, type Session, type SessionFields, type SessionKeeper } from "./session";
import type { SettingsModule } from "./settingsStore";
import type { SignInService } from "./signInService";
import type { TraySummary } from "./statusBar/trayBridge";
import { createLocalCaptionControl } from "../caption/localCaptionControl";
import { sendFinderFilesForCaption, setCloudWatchFolder, type SendNotice } from "../caption/finderCaption";
import { assignSyncSource } from "../sync/assignSource";
import { createWatchActivity } from "../storage/watchActivity";
import { startTetherFtp, stopTetherFtp } from "../tether/tetherCalls";
import { createTetherSession, type TetherCommands } from "../tether/tetherSession";

export type View = "login" | "app";

export interface WorkspaceInfo {
  id: Workspace;
  label: string;
  description: string;
  feature: keyof Features | null;
}

export const workspaces: readonly WorkspaceInfo[] = [
  { id: "watch", label: "Tethering", description: "Camera over Wi-Fi or Ethernet", feature: "watch" },
  { id: "viewer", label: "Viewer", description: "Photos on this Mac and in Ferry Lane", feature: "watch" },
  { id: "sync", label: "Sync", description: "Destinations & jobs", feature: "sync" },
  { id: "caption", label: "AI Caption", description: "Faces & review", feature: "caption" },
  { id: "settings", label: "Settings", description: "Cache and app storage", feature: null },
];

export const refreshEveryMs = 60_000;

export interface MainAppDeps {
  settings: SettingsModule;
  keeper: SessionKeeper;
  signIn: SignInService;
  // The account's features; the check itself belongs to the feature-gating code.
  loadFeatures(session: Session): Promise<Features>;
  // True when the path is a local folder (its children can be listed).
  isFolder(path: string): Promise<boolean>;
  fileProviderRoot?: string;
  // The once-per-page release check, started when start-up has finished (desktop shell only).
  checkForUpdates?(): Promise<unknown>;
  // The Finder drive's macOS gate, first-run question and stop (desktop shell only).
  finder?: FinderStartHooks;
  // Tells the caption service that this Mac captions nothing locally (sign-out, stop all).
  tellCaptionInactive?(session: Session): Promise<void>;
  // The page's blocking alert and Yes/No question.
  alert?(text: string): void;
  confirm?(text: string): Promise<boolean>;
  // The camera server's start and stop; the shell's commands unless a test gives its own.
  tether?: TetherCommands;
}

export interface FinderStartHooks {
  // The blocking text when this Mac cannot host the drive, else null.
  checkMacosVersion(): Promise<string | null>;
  // The settings after the first-run question saved something, else null.
  askForFinder(settings: AppSettings): Promise<AppSettings | null>;
  stopFinderDrive(): Promise<void>;
}

export interface ViewerRequest {
  // A new id opens the folder again, even the same one.
  id: number;
  path: string;
  source: "storage" | "local";
}

const storageMount = "/Library/CloudStorage/";

export function isLocked(info: WorkspaceInfo, features: Features | undefined): boolean {
  return info.feature !== null && features !== undefined && !features[info.feature];
}

export function createMainApp(deps: MainAppDeps) {
  const view = signal<View>("login");
  const loading = signal(true);
  const session = signal<Session | null>(null);
  const settings = signal<AppSettings>(defaultAppSettings());
  const loginError = signal("");
  const upgradeRequired = signal(false);
  const opened = signal<ReadonlySet<Workspace>>(new Set());
  const dropOverlay = signal(false);
  // Counts the ends of drags (leave or drop).
  let dragStep = 0;
  const viewerRequest = signal<ViewerRequest | null>(null);
  const blockedMacos = signal<string | null>(null);
  const finderError = signal<string | null>(null);
  const finderMessage = signal<string | null>(null);
  // The sync source the Finder's assign action saved, and the failure of the last one.
  const confirmedSyncSource = signal<string | null>(null);
  const syncSourceError = signal<string | null>(null);
  // Files moved since sign-in; the transfer workers add to them.
  const downloadCount = signal(0);
  const uploadCount = signal(0);
  const traySummary = computed<TraySummary>(() => {
    const signedIn = session.value !== null;
    return {
      watching: (settings.value.watching || settings.value.uploading) && signedIn,
      sessionCount: downloadCount.value + uploadCount.value,
      signedIn,
    };
  });
  let signingOut: Promise<void> | null = null;
  // The caption workspace's inputs from the Finder: the send notice, a confirmed cloud folder,
  // and the card that asks which page to open after "both".
  const captionNotice = signal<SendNotice | null>(null);
  const captionCloudFolder = signal<{ id: number; folder: string } | null>(null);
  const pageChoice = signal<string | null>(null);
  const sourceError = signal<string | null>(null);
  const tellCaptionInactive = (current: Session | null) => (current ? (deps.tellCaptionInactive?.(current) ?? Promise.resolve()).catch(() => undefined) : Promise.resolve());
  // The download and upload watches: they follow the session and the settings by themselves.
  const watch = createWatchActivity({ session, settings, store: deps.settings, downloadCount, uploadCount });
  const tether = createTetherSession({
    commands: deps.tether ?? { start: startTetherFtp, stop: stopTetherFtp },
    session,
    settings,
    saveSettings,
  });

  async function enter(fields: SessionFields | Session): Promise<void> {
    const record: Session = { ...fields };
    record.features = await deps.loadFeatures(record);
    await deps.settings.saveSession(record);
    session.value = record;
    opened.value = new Set([...opened.value, settings.value.workspace]);
    view.value = "app";
  }

  // Runs once at a time; a second request while one runs joins it.
  function signOut(message: string, planRequired: boolean, byUser = false): Promise<void> {
    signingOut ??= (async () => {
      try {
        await tether.stop();
        await deps.finder?.stopFinderDrive().catch(() => undefined);
        await tellCaptionInactive(session.value);
        await deps.signIn.signOutOfService();
        await deps.settings.clearSession().catch(() => {});
        await deps.settings.saveSettings({ watching: false, uploading: false, localCaptionWatching: false, tethering: false }).catch(() => {});
        session.value = null;
        downloadCount.value = 0;
        uploadCount.value = 0;
        tether.clear();
        settings.value = await deps.settings.loadSettings().catch(() => settings.value);
        if (byUser) {
          opened.value = new Set();
          deps.keeper.resetSessionInvalid();
        }
        loginError.value = message;
        upgradeRequired.value = planRequired;
        view.value = "login";
      } finally {
        signingOut = null;
      }
    })();
    return signingOut;
  }

  deps.keeper.onSessionUpdated((fresh) => {
    if (session.value) session.value = { ...fresh, features: session.value.features ?? fresh.features };
  });
  deps.keeper.onSessionInvalidated((message, planRequired) => void signOut(message, planRequired));

  async function start(): Promise<void> {
    const blocked = (await deps.finder?.checkMacosVersion().catch(() => null)) ?? null;
    if (blocked) {
      blockedMacos.value = blocked;
      loading.value = false;
      return;
    }
    const [saved, loaded] = await Promise.all([deps.settings.loadSession().catch(() => null), deps.settings.loadSettings()]);
    settings.value = loaded;
    const asked = (await deps.finder?.askForFinder(loaded).catch(() => null)) ?? null;
    if (asked) settings.value = asked;
    if (saved) {
      try {
        await enter(await deps.keeper.forceRefreshSession(saved));
      } catch (error) {
        if (error instanceof PlanRequiredError) await signOut(error.message, true);
        else await signOut(lostConnectionText, false);
      }
    }
    loading.value = false;
    void deps.checkForUpdates?.().catch(() => undefined);
  }

  async function signedIn(fields: SessionFields): Promise<void> {
    deps.keeper.resetSessionInvalid();
    loginError.value = "";
    upgradeRequired.value = false;
    downloadCount.value = 0;
    uploadCount.value = 0;
    tether.clear();
    await enter(fields);
  }

  async function refreshTick(): Promise<void> {
    const current = session.value;
    if (!current) return;
    try {
      await deps.keeper.refreshSessionIfDue(current);
    } catch (error) {
      if (error instanceof PlanRequiredError) await signOut(error.message, true);
      // Other failures were reported through the invalidation listener.
    }
  }

  async function openWorkspace(id: Workspace): Promise<void> {
    if (!workspaceIds.includes(id)) return;
    opened.value = new Set([...opened.value, id]);
    settings.value = { ...settings.value, workspace: id };
    settings.value = await deps.settings.saveSettings({ workspace: id }).catch(() => settings.value);
  }

  async function firstFolder(paths: readonly string[]): Promise<string | null> {
    for (const path of paths) if (await deps.isFolder(path).catch(() => false)) return path;
    return null;
  }

  // Rejects with the store's failure; the shown settings then stay as they were.
  async function saveSettings(patch: Partial<AppSettings>): Promise<void> {
    settings.value = await deps.settings.saveSettings(patch);
  }

  const save = (patch: Partial<AppSettings>): Promise<void> => saveSettings(patch).catch(() => undefined);

  const alert = deps.alert ?? ((text: string) => window.alert(text));
  const localCaption = createLocalCaptionControl({
    session: () => session.value,
    saveSettings: save,
    alert,
    confirm: deps.confirm ?? (async (text: string) => window.confirm(text)),
  });

  async function finderSendCaption(paths: unknown): Promise<void> {
    const notice = await sendFinderFilesForCaption(session.value, paths);
    if (!notice) return;
    captionNotice.value = notice;
    if (session.value) await openWorkspace("caption");
  }

  // The caption part of a Finder "set as source" request: true when the folder became the cloud
  // watch folder.
  async function assignCaptionSource(path: string): Promise<boolean> {
    const current = session.value;
    if (!current) {
      sourceError.value = loginError.value = "Sign in to set this folder.";
      return false;
    }
    const failed = await setCloudWatchFolder(current, path);
    sourceError.value = failed;
    if (failed) return false;
    await localCaption.stopLocalCaption();
    await save({ captionWatchSource: "cloud", localCaptionWatching: false });
    captionCloudFolder.value = { id: (captionCloudFolder.value?.id ?? 0) + 1, folder: path };
    return true;
  }

  // `finder-assign-source`: the sync part, the caption part, or both and then the card that
  // asks which page to open.
  async function assignSource(payload: unknown): Promise<void> {
    const record = typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
    const path = typeof record.path === "string" ? record.path.trim() : "";
    const role = record.role;
    if (!path || (role !== "sync" && role !== "caption" && role !== "both")) return;
    let synced = false;
    if (role !== "caption")
      await assignSyncSource(payload, {
        session: () => session.value,
        saveSettings: save,
        openWorkspace,
        confirmed: (saved) => ((synced = true), (syncSourceError.value = null), (confirmedSyncSource.value = saved)),
        failed: (message) => {
          syncSourceError.value = message;
          if (!session.value) loginError.value = message;
        },
      });
    if (role === "sync" || (role === "both" && !session.value)) return;
    const captioned = await assignCaptionSource(path);
    if (role === "caption") {
      if (captioned) await openWorkspace("caption");
      return;
    }
    const sentences = [synced ? `${path} is the sync source. ` : "", captioned ? `${path} is the AI Caption cloud watch folder. ` : ""].join("");
    if (sentences) pageChoice.value = `${sentences}Which page do you want to open?`;
  }

  return {
    view, loading, session, settings, loginError, upgradeRequired, opened, dropOverlay, viewerRequest,
    blockedMacos, finderError, finderMessage, confirmedSyncSource, syncSourceError,
    captionNotice, captionCloudFolder, pageChoice, sourceError,
    startLocalCaption: localCaption.startLocalCaption,
    stopLocalCaption: localCaption.stopLocalCaption,
    finderSendCaption,
    downloadCount, uploadCount, traySummary, watch, tether,
    // The tray's "Stop watching" and the workspaces' stop buttons.
    async stopAll(): Promise<void> {
      await tether.stop();
      await save({ watching: false, uploading: false, localCaptionWatching: false, tethering: false });
      await tellCaptionInactive(session.value);
    },
    // The status-bar panel's stop and edit buttons for a watch.
    async statusBarWatch(request: { kind?: unknown; action?: unknown }): Promise<void> {
      if (request.action === "edit") return openWorkspace("watch");
      if (request.action !== "stop") return;
      if (request.kind === "download") await save({ watching: false });
      else if (request.kind === "upload") await save({ uploading: false });
    },
    saveSettings,
    assignSource,
    start,
    signedIn,
    refreshTick,
    openWorkspace,
    signOutByUser: () => signOut("", false, true),
    signOutLost: (message: string, planRequired: boolean) => signOut(message, planRequired),
    async dragOver(paths: readonly string[]): Promise<void> {
      const drag = dragStep;
      const showOverlay = view.value === "app" && (await firstFolder(paths)) !== null;
      // A folder check that answers after the drag left or dropped must not bring the overlay back.
      if (drag === dragStep) dropOverlay.value = showOverlay;
    },
    dragLeave(): void {
      dragStep += 1;
      dropOverlay.value = false;
    },
    async drop(paths: readonly string[]): Promise<void> {
      dragStep += 1;
      dropOverlay.value = false;
      if (view.value !== "app") return;
      const folder = await firstFolder(paths);
      if (!folder) return;
      const inProvider = deps.fileProviderRoot !== undefined && folder.includes(storageMount) && folder.startsWith(deps.fileProviderRoot);
      const source = folder === "/Storage" || folder.startsWith("/Storage/") || inProvider ? "storage" : "local";
      viewerRequest.value = { id: (viewerRequest.value?.id ?? 0) + 1, path: folder, source };
      await openWorkspace("viewer");
    },
  };
}
export type MainApp = ReturnType<typeof createMainApp>;
