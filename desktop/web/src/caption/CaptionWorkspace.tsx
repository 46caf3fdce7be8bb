// The "AI Caption" screen of the main window: access, the status card with the AI-Caption
// switch, the tabs, the Setup and Review tabs. It polls while shown and keeps its state while hidden.
import { useEffect, useMemo, useRef } from "preact/hooks";
import { profilePageUrl, websiteUrl } from "../generated/settings";
import type { AppSettings } from "../app/appSettings";
import { openExternalLink } from "../app/externalLink";
import type { Features, Session } from "../app/session";
import { captionWebPageUrl } from "./captionLibrary";
import { createCaptionWorkspace, type CaptionTab, type CaptionWorkspaceState } from "./captionWorkspace";
import { confirmDialog } from "./confirmDialog";
import type { SendNotice } from "./finderCaption";
import { FaceLibraryTab } from "./FaceLibraryTab";
import { SetupPanel } from "./SetupPanel";
import { pageTypingLists } from "./typingLists";
import { Switch } from "../shares/Switch";
import type { LocalFailure } from "./WatchSourcePanel";
import type { IncomingEntry } from "./local/incoming";
import { processingOf, WorkspaceReview } from "./review/WorkspaceReview";
import "./caption.css";

export interface CaptionWorkspaceProps {
  features: Features | undefined;
  session: Session;
  userName: string;
  settings: AppSettings;
  visible: boolean;
  localFileCount: number;
  incoming: readonly IncomingEntry[];
  lastLocalEvent: { name?: string } | null;
  failures: LocalFailure[];
  clearFailures(): void;
  saveSettings(patch: Partial<AppSettings>): Promise<unknown>;
  startLocalCaption(): Promise<unknown>;
  stopLocalCaption(options?: { notifyServer?: boolean }): Promise<void>;
  confirmedCloudFolder: { id: number; folder: string } | null;
  sendNotice: SendNotice | null;
  /** Extra hooks for tests; the screen builds its own state otherwise. */
  state?: CaptionWorkspaceState;
}

export const deniedPlanText = "Your plan doesn’t include AI Caption access right now.";
export const noFeatureText = (site: string): string =>
  `AI Caption isn’t available for this account yet. If you use Caption on the website, try signing out and back in. Otherwise upgrade on ${site}.`;

const siteDomain = (): string => {
  try {
    return new URL(websiteUrl).hostname;
  } catch {
    return websiteUrl;
  }
};

const tabs: [CaptionTab, string][] = [
  ["setup", "Setup"],
  ["library", "Face library"],
  ["review", "Review"],
];

function useEvery(active: boolean, ms: number, run: () => unknown, deps: unknown[] = []) {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => void Promise.resolve(latest.current()).catch(() => undefined), ms);
    return () => clearInterval(timer);
  }, [active, ms, ...deps]);
}

function Access({ props, ws }: { props: CaptionWorkspaceProps; ws: CaptionWorkspaceState }) {
  const plan = ws.planAccess.value;
  const denied = plan?.hasAccess === false;
  const upgrade = typeof plan?.upgradeUrl === "string" && plan.upgradeUrl ? plan.upgradeUrl : null;
  const withoutFeature = !props.features?.caption && plan?.hasAccess !== true;
  return (
    <div class="caption-access">
      <h2>AI Caption</h2>
      {withoutFeature ? (
        <>
          <p>{denied ? deniedPlanText : noFeatureText(siteDomain())}</p>
          <button type="button" class="primary" onClick={() => void openExternalLink(upgrade ?? captionWebPageUrl())}>
            Open Caption on the web
          </button>
        </>
      ) : (
        <>
          <p>{deniedPlanText}</p>
          <button type="button" class="primary" onClick={() => void openExternalLink(upgrade ?? profilePageUrl)}>
            Upgrade / manage plan
          </button>
        </>
      )}
    </div>
  );
}

function statusLine(props: CaptionWorkspaceProps, ws: CaptionWorkspaceState): string {
  const s = props.settings;
  const config = ws.config.value;
  let line = props.userName;
  if (s.captionWatchSource === "local") line += s.localCaptionFolder ? ` · Local ${s.localCaptionFolder}` : " · Local watch";
  else if (typeof config?.watchFolder === "string" && config.watchFolder) line += ` · Cloud ${config.watchFolder}`;
  const label = ws.planAccess.value?.label;
  if (typeof label === "string" && label) line += ` · ${label}`;
  return `${line} · ${ws.pending.value.length} pending · ${ws.reviewedTotal.value || ws.reviewed.value.length} reviewed`;
}

export function CaptionWorkspace(props: CaptionWorkspaceProps) {
  const latest = useRef(props);
  latest.current = props;
  const ws = useMemo(
    () =>
      props.state ??
      createCaptionWorkspace({
        session: () => latest.current.session,
        localWatching: () => latest.current.settings.localCaptionWatching,
        stopLocalCaption: (options) => latest.current.stopLocalCaption(options),
        alert: (text) => window.alert(text),
        confirm: (text) => confirmDialog(text),
        typing: pageTypingLists(),
      }),
    [],
  );
  const account = `${props.session.serverUrl}\u0000${props.session.username}`;
  const { visible } = props;
  const tab = ws.tab.value;

  useEffect(() => {
    if (!visible) return ws.hidden();
    void ws.becameVisible();
    void ws.modePoll();
  }, [visible, account]);
  useEffect(() => {
    if (visible) void ws.reloadLibrary();
  }, [visible, tab, account]);
  useEvery(visible, 8000, ws.modePoll, [account]);
  useEvery(visible && tab === "review", 20_000, ws.refresh);
  useEvery(visible && props.settings.localCaptionWatching, 8000, ws.refresh);
  useEffect(() => {
    if (visible && props.lastLocalEvent) void ws.refresh().catch(() => undefined);
  }, [props.lastLocalEvent]);
  useEvery(visible && processingOf(ws, props.incoming).length > 0, 2000, ws.refresh);
  // The local jobs link storage scans to originals on this Mac; they follow every list change.
  useEffect(() => void ws.reloadLocalJobs(), [props.session.serverUrl, ws.pending.value, ws.reviewed.value, props.incoming, props.lastLocalEvent]);
  // Also while hidden: a send from the Finder, a cloud folder confirmed from the Finder.
  useEffect(() => {
    if (!props.sendNotice) return;
    if (props.sendNotice.queued > 0) ws.tab.value = "review";
    void ws.refresh().catch(() => undefined);
  }, [props.sendNotice?.id]);
  useEffect(() => {
    if (!props.confirmedCloudFolder) return;
    ws.tab.value = "setup";
    void ws.reloadConfig().catch(() => undefined);
  }, [props.confirmedCloudFolder?.id]);

  const config = ws.config.value;
  const plan = ws.planAccess.value;
  const hasPlan = plan?.hasAccess === true;
  const planDenied = plan?.hasAccess === false;
  if (ws.firstLoaded.value && ((!props.features?.caption && !hasPlan) || planDenied)) return <Access props={props} ws={ws} />;

  const s = props.settings;
  const localActive = s.localCaptionWatching || config?.localCaptionActive === true;
  const on = ws.webActive();
  const save = (patch: Partial<AppSettings>) => void props.saveSettings(patch).catch(() => undefined);
  return (
    <div class="caption-workspace">
      <h2>AI Caption</h2>
      <p class="caption-hint">Configure scanning, review pending captions, and inspect auto-approved history.</p>
      <section class="caption-card caption-status" aria-label="AI Caption status">
        {localActive ? <p class="caption-banner">Local AI-Caption Active</p> : null}
        <div class="caption-row">
          <label for="ai-caption-switch">AI-Caption</label>
          <Switch id="ai-caption-switch" label={on ? "AI-Caption on" : "AI-Caption off"} checked={on} disabled={!config || ws.busy.value !== null} onChange={() => void ws.toggleAiCaption()} />
          <span class="caption-status-line">{statusLine(props, ws)}</span>
          <button type="button" class="secondary" onClick={() => void openExternalLink(captionWebPageUrl())}>
            Advanced on web
          </button>
        </div>
      </section>
      <div class="caption-tabs" role="tablist" aria-label="Caption sections">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`caption-tab-${id}`}
            aria-selected={tab === id}
            aria-controls={`caption-panel-${id}`}
            class={tab === id ? "caption-tab current" : "caption-tab"}
            onClick={() => (ws.tab.value = id)}
          >
            {id === "review" ? `${label} (${ws.pending.value.length})` : label}
          </button>
        ))}
      </div>
      {props.sendNotice && !props.sendNotice.failed ? (
        <p class="caption-success" role="status">
          {props.sendNotice.text}
        </p>
      ) : null}
      {props.sendNotice?.failed ? (
        <p class="caption-error" role="alert">
          {props.sendNotice.text}
        </p>
      ) : null}
      {props.confirmedCloudFolder ? <p class="caption-success">Cloud watch folder is {props.confirmedCloudFolder.folder}.</p> : null}
      {ws.error.value ? (
        <p class="caption-error" role="alert">
          {ws.error.value}
        </p>
      ) : null}
      {ws.loading.value ? <p role="status">Loading…</p> : null}
      <div role="tabpanel" id={`caption-panel-${tab}`} aria-labelledby={`caption-tab-${tab}`}>
        {tab === "setup" && ws.firstLoaded.value && config ? (
          <SetupPanel
            session={props.session}
            config={config}
            planAccess={plan}
            scanSettings={ws.scanSettings.value}
            groups={ws.groups.value}
            pendingCount={ws.pending.value.length}
            settings={s}
            localFileCount={props.localFileCount}
            lastLocalEvent={props.lastLocalEvent}
            failures={props.failures}
            confirmedCloudFolder={props.confirmedCloudFolder}
            onConfigSaved={ws.configSaved}
            onRescanned={() => ws.refresh().catch(() => undefined)}
            onWatchSource={(source) => {
              if (source === "cloud") {
                const stop = s.localCaptionWatching ? props.stopLocalCaption() : Promise.resolve();
                void stop.then(() => save({ captionWatchSource: "cloud", localCaptionWatching: false }));
              } else save({ captionWatchSource: "local" });
            }}
            onLocalFolder={(folder) => save({ captionWatchSource: "local", localCaptionFolder: folder })}
            onLocalDestination={(mode) => save({ captionWatchSource: "local", localCaptionDestination: mode })}
            onLocalDestinationFolder={(folder) => save({ captionWatchSource: "local", localCaptionDestination: "folder", localCaptionDestinationFolder: folder })}
            onLibraryRefresh={ws.reloadLibrary}
            onStartLocal={() => void props.startLocalCaption()}
            onStopLocal={() => void props.stopLocalCaption()}
            onClearFailures={props.clearFailures}
          />
        ) : null}
        {tab === "library" && ws.firstLoaded.value ? (
          <FaceLibraryTab
            session={props.session}
            config={config}
            planAccess={plan}
            people={ws.people.value}
            groups={ws.groups.value}
            search={ws.librarySearch.value}
            onSearch={(text) => (ws.librarySearch.value = text)}
            onReload={ws.reloadLibrary}
          />
        ) : null}
        {tab === "review" && ws.firstLoaded.value ? (
          <WorkspaceReview session={props.session} ws={ws} settings={s} incoming={props.incoming} visible={visible} saveSettings={save} />
        ) : null}
      </div>
    </div>
  );
}
