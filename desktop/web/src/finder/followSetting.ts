// Keeps the drive in step with the main window: whenever it is signed in, and again when the
// session or the `finderDrive` setting changes, the newest wish goes to the drive control and its
// report to the settings workspace.
import { effect, type Signal } from "@preact/signals";
import type { AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import type { FinderDriveControl } from "./finderDrive";

export interface FinderDriveView {
  view: Signal<string>;
  session: Signal<Session | null>;
  settings: Signal<AppSettings>;
  finderError: Signal<string | null>;
  finderMessage: Signal<string | null>;
}

// What of a session the drive is started with; other changes need no new start.
const driveKey = (session: Session): string =>
  JSON.stringify([session.accessToken, session.serverUrl, session.username, session.directApiKey ?? "", session.directJwt ?? ""]);

/** Starts following; the returned function stops it. */
export function followFinderSetting(app: FinderDriveView, control: Pick<FinderDriveControl, "syncFinderDrive">): () => void {
  let last: string | null = null;
  return effect(() => {
    const session = app.session.value;
    const wanted = app.settings.value.finderDrive;
    if (app.view.value !== "app" || !session) {
      last = null;
      return;
    }
    const key = `${wanted}:${driveKey(session)}`;
    if (key === last) return;
    last = key;
    void control.syncFinderDrive(session, wanted).then((report) => {
      if (!report) return;
      app.finderError.value = report.error;
      app.finderMessage.value = report.message;
    });
  });
}
