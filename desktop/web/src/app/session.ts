// The signed-in session: exchanging a sign-in service member token for a storage session,
// keeping it fresh, saving it when it changes and reporting a lost session once.
import { apiFetch, parseApiJson, type ApiTransport } from "./api";

export interface Features {
  watch: boolean;
  sync: boolean;
  caption: boolean;
}

export interface Session {
  accessToken: string;
  expiresAt: number;
  authType: "proxied";
  serverUrl: string;
  username: string;
  memberId: string;
  email: string;
  memberstackToken: string;
  directApiKey?: string;
  directJwt?: string;
  features?: Features;
}

export type SessionFields = Omit<Session, "features">;

export const lostConnectionText = "We lost connection, please log back in";
const refreshMarginMs = 60_000;
const dayMs = 24 * 60 * 60 * 1000;

export class PlanRequiredError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "PlanRequiredError";
  }
}

export class SessionInvalidatedError extends Error {
  constructor(message = lostConnectionText) {
    super(message);
    this.name = "SessionInvalidatedError";
  }
}

// Expiry in milliseconds since the epoch; the service has sent both seconds and milliseconds.
export function normalizeExpiry(value: unknown, now: number): number {
  if (typeof value === "number" && Number.isFinite(value)) return value < 1e10 ? value * 1000 : value;
  if (typeof value === "string") {
    const parsed = Date.parse(value);
    return Number.isNaN(parsed) ? now + dayMs : parsed;
  }
  return now + dayMs;
}

export const isDue = (session: Pick<Session, "expiresAt">, now: number): boolean => now >= session.expiresAt - refreshMarginMs;

export interface SessionDeps {
  apiBase: string;
  websiteUrl: string;
  saveSession(session: Session): Promise<void>;
  transport?: ApiTransport;
  now?: () => number;
}

type Reply = {
  status?: string;
  message?: string;
  sftpgo?: { accessToken?: string; serverUrl?: string; username?: string; directApiKey?: string; expiresAt?: unknown };
  member?: { id?: string; email?: string };
};

const trackedFields = ["accessToken", "expiresAt", "directApiKey", "directJwt", "serverUrl"] as const;

export function createSessionKeeper(deps: SessionDeps) {
  const now = deps.now ?? Date.now;
  let onUpdated: ((session: Session) => void) | null = null;
  let onInvalidated: ((message: string, planRequired: boolean) => void) | null = null;
  let reported = false;
  let merges: Promise<unknown> = Promise.resolve();

  async function exchangeMemberToken(memberstackToken: string): Promise<SessionFields> {
    const response = await apiFetch(
      `${deps.apiBase}/api/auth/autodownload-session`,
      { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ memberstackToken }) },
      deps.transport,
    );
    let reply: Reply;
    try {
      reply = await parseApiJson<Reply>(response);
    } catch {
      if (response.status === 404 || response.status === 405)
        throw new Error("Desktop sign-in could not reach the Ferry Lane service. Try again later.");
      throw new Error(`Sign-in server returned an unexpected response (${response.status}). Try again later.`);
    }
    if (reply.status === "plan_required")
      throw new PlanRequiredError(
        reply.message ||
          `Your Ferry Lane plan does not include Desktop watch tools. Upgrade your plan at ${deps.websiteUrl} to use the desktop app.`,
      );
    const { sftpgo, member } = reply;
    if (reply.status !== "ok" || !sftpgo || !member)
      throw new Error(reply.message || "Could not sign in. Check your Ferry Lane account is fully provisioned.");
    const fields: SessionFields = {
      accessToken: String(sftpgo.accessToken ?? ""),
      expiresAt: normalizeExpiry(sftpgo.expiresAt, now()),
      authType: "proxied",
      serverUrl: String(sftpgo.serverUrl ?? ""),
      username: String(sftpgo.username ?? ""),
      memberId: String(member.id ?? ""),
      email: String(member.email ?? ""),
      memberstackToken,
    };
    if (sftpgo.directApiKey) fields.directApiKey = sftpgo.directApiKey;
    return fields;
  }

  function reportSessionInvalid(message: string, planRequired: boolean): void {
    if (reported) return;
    reported = true;
    onInvalidated?.(message, planRequired);
  }

  async function renewSession(session: Session): Promise<SessionFields> {
    try {
      const fresh = await exchangeMemberToken(session.memberstackToken);
      reported = false;
      return fresh;
    } catch (error) {
      if (error instanceof PlanRequiredError) {
        reportSessionInvalid(error.message, true);
        throw error;
      }
      reportSessionInvalid(lostConnectionText, false);
      throw new SessionInvalidatedError();
    }
  }

  // Merges run on one chain: the session object is shared by every worker of the window.
  function mergeSession(session: Session, fresh: Partial<Session>): Promise<void> {
    const run = merges.then(async () => {
      const changed = trackedFields.some((field) => field in fresh && fresh[field] !== session[field]);
      Object.assign(session, fresh);
      if (!changed) return;
      const copy = structuredClone(session);
      await deps.saveSession(copy);
      onUpdated?.(copy);
    });
    merges = run.catch(() => undefined);
    return run;
  }

  return {
    exchangeMemberToken,
    renewSession,
    mergeSession,
    reportSessionInvalid,
    async freshSession(session: Session): Promise<Session | SessionFields> {
      return isDue(session, now()) ? renewSession(session) : session;
    },
    async forceRefreshSession(session: Session): Promise<Session> {
      await mergeSession(session, await renewSession(session));
      return session;
    },
    async refreshSessionIfDue(session: Session): Promise<void> {
      if (isDue(session, now())) await mergeSession(session, await renewSession(session));
    },
    onSessionUpdated(listener: ((session: Session) => void) | null) {
      onUpdated = listener;
    },
    onSessionInvalidated(listener: ((message: string, planRequired: boolean) => void) | null) {
      onInvalidated = listener;
    },
    resetSessionInvalid() {
      reported = false;
    },
  };
}
export type SessionKeeper = ReturnType<typeof createSessionKeeper>;
