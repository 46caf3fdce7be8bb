// The two halves of a share: the storage server's share (through the back end's share request)
// and the service's share record, plus the public links built from them.
import { apiFetch, apiHeaders } from "../app/api";
import type { Session } from "../app/session";
import { loadCaptionConfig } from "../caption/captionClient";
import { invoke } from "../shell/ipc";
import { directCredentials } from "../storage/directStorage";
import { replyObject, serviceUrl, textField, type ServiceSession } from "../storage/serviceCalls";

export interface SharesAnswer {
  status: number;
  body: string;
  objectId: string;
  location: string;
}

export const aiPlanKeys = ["basic", "pro", "advanced", "enterprise"] as const;

export function sharesRequest(session: Session, endpoint: string, method: string, body: string | null = null): Promise<SharesAnswer> {
  return invoke<SharesAnswer>("sftpgo_json_request", { serverUrl: session.serverUrl, endpoint, method, ...directCredentials(session), body }).catch((error) =>
    Promise.reject(error instanceof Error ? error : new Error(String(error))),
  );
}

export async function deleteStorageShare(session: Session, id: string): Promise<void> {
  await sharesRequest(session, `shares/${encodeURIComponent(id)}`, "DELETE").catch(() => undefined);
}

const recordUrl = (id: string, tail = ""): string => serviceUrl(`/api/share/${encodeURIComponent(id)}${tail}`);

export async function saveShareRecord(session: ServiceSession, id: string, record: Record<string, unknown>): Promise<{ customPath: string }> {
  const response = await apiFetch(recordUrl(id), { method: "POST", headers: apiHeaders(session, true), body: JSON.stringify(record) });
  const reply = await replyObject(response);
  if (!response.ok) throw new Error(textField(reply, "error").trim() || "Could not save the share.");
  return { customPath: textField(reply, "customPath") };
}

export async function setSharePassword(session: ServiceSession, id: string, password: string): Promise<void> {
  const response = await apiFetch(recordUrl(id, "/password"), { method: "PUT", headers: apiHeaders(session, true), body: JSON.stringify({ password }) });
  if (!response.ok) throw new Error("The gallery was created, but the password was not saved.");
}

/** Asks the service to list the shared folder's files now; nothing waits for it. */
export function warmShareFiles(session: ServiceSession, id: string): void {
  void apiFetch(recordUrl(id, "/files"), { headers: apiHeaders(session) }).catch(() => undefined);
}

export async function loadAiPlanKey(session: ServiceSession): Promise<string | null> {
  try {
    const key = (await loadCaptionConfig(session)).planAccess?.planKey;
    return typeof key === "string" && key ? key : null;
  } catch {
    return null;
  }
}

export const isAiCaptionPlan = (planKey: string | null): boolean => planKey !== null && (aiPlanKeys as readonly string[]).includes(planKey);

export function shareLinkUrl(id: string, customPath: string): string {
  const path = customPath.replace(/^\/+|\/+$/g, "");
  const segments = path.split("/");
  if (path && segments.length === 2 && segments.every(Boolean)) return serviceUrl(`/${path}`);
  return serviceUrl(`/share/${encodeURIComponent(id)}`);
}

export const zipLinkUrl = (session: Pick<Session, "serverUrl">, id: string): string =>
  `${session.serverUrl.replace(/\/+$/, "")}/api/v2/shares/${encodeURIComponent(id)}?compress=true`;
