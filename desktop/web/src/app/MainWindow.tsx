// The main window's frame: loading, the sign-in screen, or the signed-in header with its
// workspace navigation, the opened workspaces and the folder drop overlay.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Workspace } from "./appSettings";
import { useServices } from "./appContext";
import { HeaderUsage } from "./HeaderUsage";
import { isLocked, refreshEveryMs, workspaces, type WorkspaceInfo } from "./mainApp";
import { SettingsWorkspace } from "./settings/SettingsWorkspace";
import { CaptionWorkspace } from "../caption/CaptionWorkspace";
import { SignInScreen } from "./SignInScreen";
import { headerStacks } from "./headerLayout";
import { fitWindow, refitKeepingWidth } from "./windowSizing";
import { TetherPanel } from "../tether/TetherPanel";
import { bindStorageServices } from "../storage/storageServices";
import { useWatchActivityView } from "../storage/WatchActivityView";
import { listenBoardRefresh } from "../storage/transferBoard";
import { SyncWorkspace } from "../sync/SyncWorkspace";
import { storagePathFromLocal } from "../viewer/storagePaths";
import { ViewerScreen } from "../viewer/ViewerScreen";

function NavButton({ info }: { info: WorkspaceInfo }) {
  const { app } = useServices();
  const locked = isLocked(info, app.session.value?.features);
  const current = app.settings.value.workspace === info.id;
  const title = locked ? `${info.label} requires a plan upgrade` : info.description;
  const describedBy = `workspace-${info.id}-about`;
  return (
    <>
      <button
        type="button"
        class={`nav-item${current ? " current" : ""}${locked ? " locked" : ""}`}
        aria-current={current ? "page" : undefined}
        aria-describedby={describedBy}
        title={title}
        onClick={() => void app.openWorkspace(info.id)}
      >
        {/* The bold copy reserves the current button's width, so no button moves when it turns bold. */}
        <span class="nav-label" data-label={info.label}>{info.label}</span>
        {locked ? <span class="badge">Plan</span> : null}
      </button>
      {/* The tooltip's text, for screen readers, which do not all read a title. */}
      <span id={describedBy} class="visually-hidden">{title}</span>
    </>
  );
}

// Watches the header's width: its parts stack when they no longer fit on one row.
function useStacking(inDesktop: boolean) {
  const ref = useRef<HTMLElement>(null);
  const [stacked, setStacked] = useState(false);
  const needed = useRef(0);
  useEffect(() => {
    const header = ref.current;
    if (!header || typeof ResizeObserver !== "function") return;
    let refit: ReturnType<typeof setTimeout> | undefined;
    const measure = () => {
      const parts = [...header.children] as HTMLElement[];
      if (!header.classList.contains("stacked")) {
        const gap = Number.parseFloat(getComputedStyle(header).columnGap) || 0;
        needed.current = parts.reduce((sum, p) => sum + p.scrollWidth, 0) + gap * Math.max(0, parts.length - 1);
      }
      const style = getComputedStyle(header);
      const available = header.clientWidth - (Number.parseFloat(style.paddingLeft) || 0) - (Number.parseFloat(style.paddingRight) || 0);
      const next = headerStacks(available, needed.current, header.classList.contains("stacked"));
      setStacked(next);
      if (next && inDesktop) {
        clearTimeout(refit);
        refit = setTimeout(() => void refitKeepingWidth(), 80);
      }
    };
    // Parts come and go (the usage meters appear once loaded): each is watched as well.
    const observer = new ResizeObserver(measure);
    const watchParts = () => {
      observer.disconnect();
      observer.observe(header);
      for (const part of header.children) observer.observe(part);
    };
    const partsChanged = typeof MutationObserver === "function" ? new MutationObserver(() => (watchParts(), measure())) : null;
    partsChanged?.observe(header, { childList: true });
    watchParts();
    return () => {
      observer.disconnect();
      partsChanged?.disconnect();
      clearTimeout(refit);
    };
  }, []);
  return { ref, stacked };
}

function Header() {
  const { app, usage, version, inDesktop } = useServices();
  const session = app.session.value;
  const { ref, stacked } = useStacking(inDesktop);
  const logo = <img src="/ferry-lane-logo.png" alt="Ferry Lane" />;
  return (
    <header ref={ref} class={`app-header${stacked ? " stacked" : ""}`}>
      <div class="brand">
        {/* Signed in, the logo is the window's heading, where the focus lands after sign-in;
            before, the sign-in card has the heading. */}
        {session ? <h1 class="brand-heading" tabIndex={-1} data-window-heading="">{logo}</h1> : logo}
        {version ? <span class="version">v{version}</span> : null}
      </div>
      {session ? (
        <>
          <nav class="workspace-nav" aria-label="Workspaces">{workspaces.map((info) => <NavButton key={info.id} info={info} />)}</nav>
          <HeaderUsage session={session} {...usage} />
          <div class="meta">
            <span class="signed-in" title={session.email || session.username}>{session.email || session.username}</span>
            <button type="button" class="secondary" onClick={() => void app.signOutByUser()}>Sign out</button>
          </div>
        </>
      ) : null}
    </header>
  );
}

// The Tethering page over the main window's state: the camera's session and, on its Activity
// tab, the watch folders' counts and failures.
function TetheringScreen({ visible }: { visible: boolean }) {
  const { app } = useServices();
  const watchActivity = useWatchActivityView(app.watch, app.session.value, visible);
  return (
    <TetherPanel
      settings={app.settings.value}
      active={visible}
      downloadCount={app.downloadCount.value}
      uploadCount={app.uploadCount.value}
      watchActivity={watchActivity}
      lastTether={app.tether.lastTether.value}
      tetherCount={app.tether.tetherCount.value}
      failures={app.watch.failures.value}
      onSave={app.saveSettings}
      onStartTether={app.tether.onStartTether}
      onStopTether={app.tether.onStopTether}
      onStopAll={app.stopAll}
      onClearFailures={(ids) => app.watch.clearFailures(ids)}
    />
  );
}

// The screen of one workspace. Screens belong to their own folders; a workspace whose screen
// has not landed yet keeps an empty panel.
function WorkspaceScreen({ id, visible }: { id: Workspace; visible: boolean }) {
  const { app } = useServices();
  if (id === "watch") return <TetheringScreen visible={visible} />;
  if (id === "settings")
    return (
      <SettingsWorkspace
        settings={app.settings.value}
        visible={visible}
        saveSettings={app.saveSettings}
        finderError={app.finderError.value}
        finderMessage={app.finderMessage.value}
      />
    );
  const session = app.session.value;
  if (id === "viewer")
    return (
      <ViewerScreen
        settings={app.settings.value}
        saveSettings={app.saveSettings}
        session={session}
        visible={visible}
        request={app.viewerRequest.value}
        tetherShots={app.tether.tetherShots.value}
      />
    );
  if (id === "sync" && session)
    return (
      <SyncWorkspace
        features={session.features}
        session={session}
        displayName={session.email || session.username}
        active={visible}
        settings={app.settings.value}
        saveSettings={app.saveSettings}
        confirmedSource={app.confirmedSyncSource.value}
        sourceError={app.syncSourceError.value}
        storagePathFromLocal={storagePathFromLocal}
      />
    );
  if (id === "caption" && session)
    return (
      <CaptionWorkspace
        features={session.features}
        session={session}
        userName={session.email || session.username}
        settings={app.settings.value}
        visible={visible}
        localFileCount={app.localWatch.count.value}
        incoming={app.localWatch.incoming.value}
        lastLocalEvent={app.localWatch.lastEvent.value}
        failures={[...app.localWatch.failures.value]}
        clearFailures={app.localWatch.clearFailures}
        saveSettings={app.saveSettings}
        startLocalCaption={app.startLocalCaption}
        stopLocalCaption={app.stopLocalCaption}
        confirmedCloudFolder={app.captionCloudFolder.value}
        sendNotice={app.captionNotice.value}
      />
    );
  return null;
}

// The card after a Finder folder became a source of both kinds: which page to open.
function PageChoice() {
  const { app } = useServices();
  const text = app.pageChoice.value;
  if (!text) return null;
  const open = (id: Workspace) => {
    app.pageChoice.value = null;
    void app.openWorkspace(id);
  };
  return (
    <div class="card page-choice" role="dialog" aria-label="Choose a page">
      <h2>Choose a page</h2>
      <p>{text}</p>
      <button type="button" class="secondary" onClick={() => open("sync")}>Sync</button>{" "}
      <button type="button" class="primary" onClick={() => open("caption")}>AI Caption</button>
    </div>
  );
}

// Workspaces are created when first opened and kept, hidden, while another one shows.
function Workspaces() {
  const { app } = useServices();
  const current = app.settings.value.workspace;
  return (
    <main class="workspaces">
      {workspaces
        .filter((info) => app.opened.value.has(info.id))
        .map((info) => (
          <section key={info.id} class="workspace" data-workspace={info.id} hidden={current !== info.id}>
            <WorkspaceScreen id={info.id} visible={current === info.id} />
          </section>
        ))}
    </main>
  );
}

function SignedIn() {
  const { app } = useServices();
  // The screen changed under the focus: it goes to the window's heading.
  useEffect(() => document.querySelector<HTMLElement>("[data-window-heading]")?.focus(), []);
  useEffect(() => {
    const timer = setInterval(() => void app.refreshTick(), refreshEveryMs);
    return () => clearInterval(timer);
  }, []);
  return (
    <div class="app" data-screen="app">
      <Header />
      {app.sourceError.value ? <p class="source-error" role="alert">{app.sourceError.value}</p> : null}
      <PageChoice />
      <Workspaces />
      {app.dropOverlay.value ? <div class="drop-overlay" role="status">Open in Viewer</div> : null}
    </div>
  );
}

export function MainWindow() {
  const services = useServices();
  const { app } = services;
  const view = app.loading.value ? "loading" : app.view.value;
  useEffect(() => {
    if (services.inDesktop) void fitWindow(view === "app" ? "wide" : "narrow");
  }, [view]);
  // The storage client renews the window's session; the board hears the panel's refreshes.
  useEffect(() => {
    bindStorageServices({ keeper: services.keeper });
    if (!services.inDesktop) return;
    const listening = listenBoardRefresh();
    return () => void listening.then((stop) => stop(), () => undefined);
  }, []);
  if (app.blockedMacos.value)
    return (
      <div class="login" data-screen="macos">
        <Header />
        <div class="card blocked">
          <h2>Update macOS</h2>
          <p>{app.blockedMacos.value}</p>
        </div>
      </div>
    );
  if (view === "loading") return <p class="loading" data-screen="loading">Loading…</p>;
  if (view === "login")
    return (
      <div class="login">
        <Header />
        <SignInScreen
          service={services.signIn}
          exchangeMemberToken={services.keeper.exchangeMemberToken}
          loadSession={services.settings.loadSession}
          onSuccess={(fields) => void app.signedIn(fields)}
          inDesktop={services.inDesktop}
          markOAuthSessionComplete={services.markOAuthSessionComplete}
          initialError={app.loginError.value}
          initialUpgrade={app.upgradeRequired.value}
        />
      </div>
    );
  return <SignedIn />;
}
