// The account's storage allowance around an upload: a hold on the bytes before, settled with
// the bytes kept after; and the scan the service runs over new uploads.
import { postService, replyObject, textField, type ServiceSession } from "./serviceCalls";
import { quotaError } from "./quotaNotice";

export interface AllowanceHold {
  holdId: string | null;
  ledgerKey: string | null;
}

export const noHold: AllowanceHold = { holdId: null, ledgerKey: null };

export async function reserveAllowance(session: ServiceSession, bytes: number): Promise<AllowanceHold> {
  if (!(bytes > 0)) return noHold;
  const response = await postService(session, "/api/quota/hold", {
    action: "reserve",
    server: session.serverUrl,
    username: session.username,
    bytes,
  });
  if (response.status === 413) throw await quotaError(session, "storage");
  if (!response.ok) throw new Error("Could not check storage allowance");
  const reply = await replyObject(response);
  const holdId = textField(reply, "holdId");
  const ledgerKey = textField(reply, "ledgerKey");
  return holdId && ledgerKey ? { holdId, ledgerKey } : noHold;
}

/** Not awaited by callers: a settle that fails only leaves the hold to expire. */
export function settleAllowance(session: ServiceSession, hold: AllowanceHold, keptBytes: number): void {
  if (!hold.holdId || !hold.ledgerKey) return;
  const kept = Number.isFinite(keptBytes) ? Math.max(0, Math.round(keptBytes)) : 0;
  void postService(session, "/api/quota/hold", {
    action: "settle",
    server: session.serverUrl,
    username: session.username,
    holdId: hold.holdId,
    ledgerKey: hold.ledgerKey,
    keptBytes: kept,
  }).catch(() => undefined);
}

export function requestUploadScan(session: ServiceSession): Promise<void> {
  return postService(session, "/api/storage/upload-scan", "{}").then(
    () => undefined,
    () => undefined,
  );
}
