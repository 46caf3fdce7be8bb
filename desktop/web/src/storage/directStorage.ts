// Reaching the user's storage server from the web interface: the session's direct storage
// credentials (an API key or a storage JWT), fetched or renewed as needed, and one storage
// server call through the back end's request command.
import { apiFetch } from "../app/api";
import { lostConnectionText, PlanRequiredError, SessionInvalidatedError, type Session } from "../app/session";
import { invoke } from "../shell/ipc";
import { replyObject, serviceUrl, textField } from "./serviceCalls";
import { storageKeeper } from "./storageServices";

export interface DirectCredentials {
  apiKey: string | null;
  accessToken: string | null;
}

export interface StorageAnswer {
  status: number;
  body: string;
}

const noDirectAccess = "Could not connect directly to storage. Sign out and sign in again.";

export const hasDirectCredentials = (session: Pick<Session, "directApiKey" | "directJwt">): boolean =>
  Boolean(session.directApiKey?.trim() || session.directJwt?.trim());

/** An API key wins over a storage JWT. */
export function directCredentials(session: Pick<Session, "directApiKey" | "directJwt">): DirectCredentials {
  const apiKey = session.directApiKey?.trim() || null;
  return { apiKey, accessToken: apiKey ? null : session.directJwt?.trim() || null };
}

export async function fetchDownloadCredential(session: Session): Promise<{ apiKey?: string; jwt?: string; serverUrl?: string } | null> {
  try {
    const response = await apiFetch(serviceUrl("/api/sftpgo-user/download-credential"), {
      headers: { Authorization: `Bearer ${session.accessToken}`, "X-Server-Url": session.serverUrl },
    });
    if (!response.ok) return null;
    const reply = await replyObject(response);
    const apiKey = textField(reply, "apiKey").trim();
    const jwt = textField(reply, "jwt").trim();
    if (!apiKey && !jwt) return null;
    const serverUrl = textField(reply, "serverUrl").trim();
    return { ...(apiKey ? { apiKey } : {}), ...(jwt ? { jwt } : {}), ...(serverUrl ? { serverUrl } : {}) };
  } catch {
    return null;
  }
}

// A renewal whose failure is not the sign-in flow's own ends the session.
async function renewed(session: Session): Promise<Partial<Session>> {
  const keeper = storageKeeper();
  try {
    return await keeper.renewSession(session);
  } catch (error) {
    if (error instanceof SessionInvalidatedError || error instanceof PlanRequiredError) throw error;
    keeper.reportSessionInvalid(lostConnectionText, false);
    throw new SessionInvalidatedError();
  }
}

async function withDownloadCredential(session: Session): Promise<Session> {
  if (hasDirectCredentials(session)) return session;
  const credential = await fetchDownloadCredential(session);
  if (!credential) return session;
  return {
    ...session,
    ...(credential.apiKey ? { directApiKey: credential.apiKey } : {}),
    ...(credential.jwt ? { directJwt: credential.jwt } : {}),
    ...(credential.serverUrl ? { serverUrl: credential.serverUrl } : {}),
  };
}

/** The shared session, with direct credentials saved into it. */
export async function directSession(session: Session): Promise<Session> {
  const keeper = storageKeeper();
  let working: Session = { ...session, ...(await keeper.freshSession(session)) };
  if (!hasDirectCredentials(working)) working = { ...working, ...(await renewed(working)) };
  working = await withDownloadCredential(working);
  await keeper.mergeSession(session, working);
  if (!hasDirectCredentials(session)) throw new Error(noDirectAccess);
  return session;
}

const callStorage = (session: Session, endpoint: string, method: string): Promise<StorageAnswer> =>
  invoke<StorageAnswer>("sftpgo_user_request", { serverUrl: session.serverUrl, endpoint, method, ...directCredentials(session) }).catch(
    (error) => Promise.reject(error instanceof Error ? error : new Error(String(error))),
  );

/** One storage server call; refused credentials are renewed once and the call sent again. */
export async function storageRequest(session: Session, endpoint: string, options: { method?: string } = {}): Promise<StorageAnswer> {
  const method = (options.method ?? "GET").toUpperCase();
  const direct = await directSession(session);
  const answer = await callStorage(direct, endpoint, method);
  if (answer.status !== 401) return answer;
  // The refused credentials are dropped, so that the renewal's or a fresh download credential
  // takes their place.
  let working: Session = { ...direct, directApiKey: "", directJwt: "" };
  working = { ...working, ...(await renewed(working)) };
  working = await withDownloadCredential(working);
  const keeper = storageKeeper();
  await keeper.mergeSession(direct, working);
  if (!hasDirectCredentials(direct)) {
    keeper.reportSessionInvalid(lostConnectionText, false);
    throw new SessionInvalidatedError();
  }
  return callStorage(direct, endpoint, method);
}
