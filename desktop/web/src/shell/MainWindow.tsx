// The main window's frame: loading, the sign-in screen, or the signed-in header with its
// workspace navigation, the opened workspaces and the folder drop overlay.
import { useEffect } from "preact/hooks";
import { useServices } from "./appContext";
import { isLocked, refreshEveryMs, workspaces, type WorkspaceInfo } from "./mainApp";
import { SignInScreen } from "./SignInScreen";
import { fitWindow } from "./windowSizing";

function NavButton({ info }: { info: WorkspaceInfo }) {
  const { app } = useServices();
  const locked = isLocked(info, app.session.value?.features);
  const current = app.settings.value.workspace === info.id;
  return (
    <button
      type="button"
      class={`nav-item${current ? " current" : ""}${locked ? " locked" : ""}`}
      aria-pressed={current}
      title={locked ? `${info.label} requires a plan upgrade` : info.description}
      onClick={() => void app.openWorkspace(info.id)}
    >
      <span class="nav-label">{info.label}</span>
      {locked ? <span class="badge">Plan</span> : null}
    </button>
  );
}

function Header() {
  const { app, version } = useServices();
  const session = app.session.value;
  return (
    <header class="app-header">
      <div class="brand">
        <img src="/ferry-lane-logo.png" alt="Ferry Lane" />
        {version ? <span class="version">v{version}</span> : null}
      </div>
      {session ? (
        <>
          <nav class="workspace-nav">{workspaces.map((info) => <NavButton key={info.id} info={info} />)}</nav>
          <div class="meta">
            <span class="signed-in">{session.email || session.username}</span>
            <button type="button" class="secondary" onClick={() => void app.signOutByUser()}>Sign out</button>
          </div>
        </>
      ) : null}
    </header>
  );
}

// Workspaces are created when first opened and kept, hidden, while another one shows. Their
// screens belong to their own folders; until one is mounted here its panel stays empty.
function Workspaces() {
  const { app } = useServices();
  return (
    <main class="workspaces">
      {workspaces
        .filter((info) => app.opened.value.has(info.id))
        .map((info) => (
          <section key={info.id} class="workspace" data-workspace={info.id} hidden={app.settings.value.workspace !== info.id} />
        ))}
    </main>
  );
}

function SignedIn() {
  const { app } = useServices();
  useEffect(() => {
    const timer = setInterval(() => void app.refreshTick(), refreshEveryMs);
    return () => clearInterval(timer);
  }, []);
  return (
    <div class="app" data-screen="app">
      <Header />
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
