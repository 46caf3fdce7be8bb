// The Finder drive control and the feature check over the shell and the service, as the main
// window uses them.
import { apiBase } from "../generated/settings";
import { confirmDialog } from "../app/desktopServices";
import type { AppSettings } from "../app/appSettings";
import { loadCaptionConfig } from "../caption/captionClient";
import { invoke } from "../shell/ipc";
import { directSession } from "../storage/directStorage";
import { cachedPlanKey } from "../storage/quotaNotice";
import { postService, replyObject } from "../storage/serviceCalls";
import { loadFeatures, type FeatureDeps } from "./features";
import { checkMacosVersion, createFinderDriveControl, createFinderQuestion, type Invoke } from "./finderDrive";
import type { Session } from "../app/session";

const shellInvoke: Invoke = (command, args) => invoke(command as Parameters<typeof invoke>[0], args ?? {});

const warn = (message: string, title: string): Promise<unknown> => invoke("dialog.message", { message, title, kind: "warning" });

const featureDeps: FeatureDeps = {
  syncSetup: async (session) =>
    replyObject(await postService(session, "/api/auth/sync-setup", { memberstackToken: session.memberstackToken })),
  captionPlanAccess: async (session) => (await loadCaptionConfig(session)).planAccess,
};

export const loadSessionFeatures = (session: Session) => loadFeatures(session, featureDeps);

export function desktopFinderHooks(save: (patch: Partial<AppSettings>) => Promise<AppSettings>) {
  const control = createFinderDriveControl({ invoke: shellInvoke, directSession, planKey: cachedPlanKey, appApiBase: apiBase });
  return {
    checkMacosVersion: () => checkMacosVersion({ invoke: shellInvoke, warn }),
    askForFinder: createFinderQuestion({
      ask: (message, title, okLabel, cancelLabel) => confirmDialog(message, { title, kind: "warning", okLabel, cancelLabel }),
      warn,
      save,
    }),
    ...control,
  };
}
