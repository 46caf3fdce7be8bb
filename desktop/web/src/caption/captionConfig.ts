// The caption service's configuration of the signed-in account.
import type { ServiceSession } from "../storage/serviceCalls";
import { getService, replyObject } from "../storage/serviceCalls";

export interface CaptionPlanAccess {
  planKey?: string | null;
  hasAccess?: boolean;
  [key: string]: unknown;
}

export interface CaptionConfigReply {
  config: Record<string, unknown>;
  planAccess: CaptionPlanAccess | null;
  scanSettings: Record<string, unknown> | null;
}

const objectOrNull = (value: unknown): Record<string, unknown> | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

export async function loadCaptionConfig(session: ServiceSession): Promise<CaptionConfigReply> {
  const response = await getService(session, "/api/caption/config");
  if (!response.ok) throw new Error(`Failed to load caption config (${response.status})`);
  const reply = await replyObject(response);
  return {
    config: objectOrNull(reply.config) ?? {},
    planAccess: objectOrNull(reply.planAccess) as CaptionPlanAccess | null,
    scanSettings: objectOrNull(reply.scanSettings),
  };
}
