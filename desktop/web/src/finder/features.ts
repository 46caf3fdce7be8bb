// The account's features, which decide the locked workspaces: watch always, sync from the sync
// service's setup answer, caption from the caption plan.
import type { Features, Session } from "../app/session";

export function sessionFeatures(session: Session | null | undefined): Features {
  if (!session) return { watch: false, sync: false, caption: false };
  return session.features ?? { watch: true, sync: false, caption: false };
}

export interface FeatureDeps {
  /** The reply object of POST "/api/auth/sync-setup". */
  syncSetup(session: Session): Promise<Record<string, unknown>>;
  /** The caption configuration's `planAccess`, or null when there is none. */
  captionPlanAccess(session: Session): Promise<Record<string, unknown> | null>;
}

export async function loadFeatures(session: Session, deps: FeatureDeps): Promise<Features> {
  const [sync, caption] = await Promise.all([
    deps.syncSetup(session).then(
      (reply) => reply.status === "ok" || reply.status === "link_required",
      () => false,
    ),
    deps.captionPlanAccess(session).then(
      (access) => (typeof access?.hasAccess === "boolean" ? access.hasAccess : true),
      () => false,
    ),
  ]);
  return { watch: true, sync, caption };
}
