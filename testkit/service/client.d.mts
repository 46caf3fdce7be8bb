// Types of client.mjs for TypeScript tests.
export interface ServicePorts {
  https: number;
  http: number;
  admin: number;
  ca: string;
  certificate: string;
  pid: number;
}

export interface JournalEntry {
  seq: number;
  time: number;
  role: "service" | "worker" | "storage" | "objects" | null;
  host: string;
  method: string;
  url: string;
  path: string;
  headers: Record<string, string>;
  bodyLength: number;
  bodySha1: string;
  credential: string | null;
  /** The parsed body of a JSON request. */
  json?: unknown;
}

export interface CaptionAccount {
  accessToken: string;
  username: string;
  serverUrl: string;
}

export interface ServiceHandle extends ServicePorts {
  url(host: string, path?: string): string;
  addRule(rule: Record<string, unknown>): Promise<{ id: number }>;
  removeRules(credential: string): Promise<unknown>;
  setQuota(username: string, reply: Record<string, unknown>): Promise<unknown>;
  seedFile(credential: string, path: string, text: string): Promise<unknown>;
  readFile(credential: string, path: string): Promise<{ exists: boolean; kind?: string; base64?: string }>;
  journal(filter?: Record<string, string>): Promise<{ entries: JournalEntry[]; peakObjectStore: number }>;
  addCaptionAccount(username?: string): Promise<CaptionAccount>;
  seedCaption(username: string, seed: Record<string, unknown>): Promise<{ ok: boolean; ids: string[] }>;
  switchCaptionMode(username: string, flags: Record<string, boolean>): Promise<{ config: Record<string, unknown> }>;
  reviewCaption(username: string, review: Record<string, unknown>): Promise<{ item: Record<string, unknown> }>;
  captionState(username: string): Promise<Record<string, unknown> & { items: Record<string, unknown>[]; config: Record<string, unknown> }>;
  scriptCaptionLibrary(username: string, script: Record<string, unknown>): Promise<{ ok: boolean }>;
  captionLibrary(username: string): Promise<{ detections: { start: number; end: number; marker: string | null; bytes: number }[]; rosterImports: Record<string, unknown>[] }>;
}

export interface RunningService extends ServiceHandle {
  stop(): Promise<void>;
}

export function serviceHandle(ports: ServicePorts): ServiceHandle;
export function fixtureTestService(stateFile?: string): ServiceHandle;
export function startTestService(options?: { ca?: string; lifetimeSeconds?: number }): Promise<RunningService>;
