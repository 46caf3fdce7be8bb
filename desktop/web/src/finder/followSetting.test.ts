import { signal } from "@preact/signals";
import { describe, expect, it } from "vitest";
import { defaultAppSettings, type AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import { followFinderSetting } from "./followSetting";

const session: Session = {
  accessToken: "a", expiresAt: 0, authType: "proxied", serverUrl: "https://s", username: "demo", memberId: "m", email: "", memberstackToken: "mt",
};

describe("following the Finder setting", () => {
  it("runs when signed in, again on a new session or setting, and shows the newest report", async () => {
    const runs: Array<[string, boolean]> = [];
    const app = {
      view: signal("login"),
      session: signal<Session | null>(null),
      settings: signal<AppSettings>({ ...defaultAppSettings(), finderDrive: true }),
      finderError: signal<string | null>(null),
      finderMessage: signal<string | null>(null),
    };
    const stop = followFinderSetting(app, {
      syncFinderDrive: async (s, wanted) => (runs.push([s.accessToken, wanted]), wanted ? { error: null, message: "Ferry Lane is in the Finder sidebar." } : null),
    });
    expect(runs).toEqual([]);
    app.session.value = session;
    app.view.value = "app";
    app.settings.value = { ...app.settings.value, appearance: "dark" };  // not a drive change
    app.session.value = { ...session };  // the same credentials
    expect(runs).toEqual([["a", true]]);
    await Promise.resolve();
    expect(app.finderMessage.value).toBe("Ferry Lane is in the Finder sidebar.");
    app.session.value = { ...session, accessToken: "b" };
    app.settings.value = { ...app.settings.value, finderDrive: false };
    expect(runs).toEqual([["a", true], ["b", true], ["b", false]]);
    stop();
  });
});
