// Test-only: the signed-in session of a page of the built interface, for the page scripts the
// browser tests add to it; the storage services are bound as the app binds them.
import { apiBase, websiteUrl } from "../../generated/settings";
import { createSessionKeeper, type Session } from "../session";
import { createSettingsModule } from "../settingsStore";
import { shellStore } from "../../shell/keyValueStore";
import { bindStorageServices } from "../../storage/storageServices";

export function pageSession() {
  const store = shellStore();
  const settings = createSettingsModule(store);
  const keeper = createSessionKeeper({ apiBase, websiteUrl, saveSession: settings.saveSession });
  bindStorageServices({ keeper, store });
  let session: Session | null = null;
  return {
    settings,
    /** The session the page signed in with, read once. */
    async signedIn(): Promise<Session> {
      session ??= await settings.loadSession();
      if (!session) throw new Error("the page is not signed in");
      return session;
    },
  };
}
