// Page start for every window: the pop-up bridge, the theme from the stored settings, then
// the root screen the window's start script asked for.
import { render } from "preact";
import { apiBase, websiteUrl } from "../generated/settings";
import { normalizeAppSettings } from "./appSettings";
import { AppContext, type AppServices } from "./appContext";
import { checkForUpdates, headerUsageServices } from "./desktopServices";
import { invoke, isDesktop } from "../shell/ipc";
import { memoryStore, shellStore, type KeyValueStore } from "../shell/keyValueStore";
import { createMainApp } from "./mainApp";
import { listenMainWindowEvents } from "./mainEvents";
import { MainWindow } from "./MainWindow";
import { installPopupOAuthBridge, markOAuthSessionComplete } from "./oauth";
import { listenForOAuthMessages } from "./oauthMessages";
import { renderRoot } from "./root";
import { pickRootScreen } from "./rootScreen";
import { createSessionKeeper } from "./session";
import { appSettingsKey, createSettingsModule } from "./settingsStore";
import { createSignInService } from "./signInService";
import { desktopFinderHooks, loadSessionFeatures } from "../finder/desktopFinder";
import { followFinderSetting } from "../finder/followSetting";
import { browserThemeHost, createTheme } from "./theme";
import { tellLocalCaptionInactive } from "../caption/localCaptionControl";
import { confirmDialog } from "../caption/confirmDialog";

async function startTheme(store: KeyValueStore) {
  const theme = createTheme(browserThemeHost());
  try {
    theme.applySettings(normalizeAppSettings(await store.get(appSettingsKey)));
  } catch {
    theme.apply("light", "sheet");
  }
  // A change from any window applies again.
  await store.onChange(appSettingsKey, (value) => theme.applySettings(normalizeAppSettings(value))).catch(() => {});
  return theme;
}

export async function startPage(host: HTMLElement): Promise<void> {
  installPopupOAuthBridge();
  const inDesktop = isDesktop();
  const store = inDesktop ? shellStore() : memoryStore();
  const theme = await startTheme(store);
  const screen = pickRootScreen(window as unknown as Record<string, unknown>);
  if (screen !== "main") return renderRoot(host, store);

  const settings = createSettingsModule(store, (record) => theme.applySettings(record));
  const keeper = createSessionKeeper({ apiBase, websiteUrl, saveSession: settings.saveSession });
  const signIn = createSignInService();
  const finder = inDesktop ? desktopFinderHooks((patch) => settings.saveSettings(patch)) : undefined;
  const app = createMainApp({
    settings,
    keeper,
    signIn,
    loadFeatures: loadSessionFeatures,
    isFolder: (path) => invoke("list_local_child_dirs", { path }).then(() => true, () => false),
    checkForUpdates: inDesktop ? checkForUpdates : undefined,
    finder,
    tellCaptionInactive: (session) => tellLocalCaptionInactive(session),
    confirm: (text) => confirmDialog(text),
  });
  if (finder) followFinderSetting(app, finder);
  const version = inDesktop ? await invoke<string>("app.version").catch(() => null) : null;
  const services: AppServices = { app, settings, keeper, signIn, usage: headerUsageServices, inDesktop, version, markOAuthSessionComplete };
  if (inDesktop) {
    listenForOAuthMessages().catch(() => {});
    await listenMainWindowEvents({ app, settings, store });
    app.tether.followSettings(() => app.view.value === "app");
  }
  host.dataset.screen = screen;
  render(
    <AppContext.Provider value={services}>
      <MainWindow />
    </AppContext.Provider>,
    host,
  );
  await app.start();
}
