// The account's "Rename on Upload" settings as the sync service keeps them, and the move of
// its shared sequence number.
import { getService, postService, replyError, replyObject, type ServiceSession } from "../storage/serviceCalls";

export interface RenameStatus {
  configured: boolean;
  isPaused: boolean;
  pattern: string;
  padWidth: number;
  sequence: number;
  [key: string]: unknown;
}

export async function loadRenameStatus(session: ServiceSession): Promise<RenameStatus> {
  const response = await getService(session, "/api/sync/rename-status");
  if (!response.ok) throw new Error(`Failed to load rename settings (${response.status})`);
  const reply = await replyObject(response);
  return {
    ...reply,
    configured: reply.configured === true,
    isPaused: reply.isPaused === true,
    pattern: typeof reply.pattern === "string" ? reply.pattern : "",
    padWidth: typeof reply.padWidth === "number" && reply.padWidth > 0 ? reply.padWidth : 4,
    sequence: typeof reply.sequence === "number" && Number.isFinite(reply.sequence) ? reply.sequence : 1,
  };
}

export async function resetRenameSequence(session: ServiceSession, sequence: number, padWidth: number): Promise<void> {
  const response = await postService(session, "/api/sync/rename-seq/reset", { sequence, padWidth });
  if (response.ok) return;
  throw new Error(replyError(await replyObject(response), `Could not update the rename sequence (${response.status})`));
}
