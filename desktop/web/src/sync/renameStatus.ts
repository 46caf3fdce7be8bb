// The account's "Rename on Upload" settings as the sync service keeps them, and the move of
// its shared sequence number.
import { replyObject } from "../storage/serviceCalls";
import { jsonFirst, syncRequest, tolerant, type Reply, type SyncSession } from "./syncRequest";

export interface RenameStatus {
  configured: boolean;
  isPaused: boolean;
  pattern: string;
  padWidth: number;
  sequence: number;
  [key: string]: unknown;
}

export async function loadRenameStatus(session: SyncSession): Promise<RenameStatus> {
  const response = await syncRequest(session, "GET", "/rename-status");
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

export async function saveRenameSettings(session: SyncSession, pattern: string, padWidth: number, sequenceInput: string): Promise<Reply> {
  const body = { enabled: true, pattern, padWidth, sequenceInput };
  return jsonFirst(await syncRequest(session, "POST", "/configure-rename", body), (s) => `Could not save rename settings (${s})`);
}

export async function resetRenameSequence(session: SyncSession, sequence: number, padWidth: number): Promise<void> {
  await tolerant(await syncRequest(session, "POST", "/rename-seq/reset", { sequence, padWidth }), (s) => `Could not update the rename sequence (${s})`);
}

export async function setRenamePaused(session: SyncSession, paused: boolean): Promise<void> {
  await jsonFirst(await syncRequest(session, "POST", "/rename/toggle", { paused }), (s) => `Could not update rename (${s})`);
}

