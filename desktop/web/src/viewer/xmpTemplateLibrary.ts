// The user's library of XMP templates on the service, and the names its files carry:
// "{user}-{name}-{created ms}.xmp".
import { apiFetch, apiHeaders } from "../app/api";
import type { Session } from "../app/session";
import { serviceUrl } from "../storage/serviceCalls";

export type LibrarySession = Pick<Session, "accessToken" | "username" | "serverUrl">;

export interface LibraryTemplate {
  filename: string;
  name: string;
  createdAt: number;
}

export const templateLimit = 100;
const workingCopies = new Set(["browser", "tmpapply"]);

/** The name reduced to letters, digits, "-", "_" and blanks, each run of white space a "-". */
export function templateNamePart(name: string): string {
  const reduced = name.replace(/[^\p{L}\p{N}\-_\s]/gu, "").trim().replace(/\s+/g, "-");
  return reduced || "template";
}

export const templateFileName = (username: string, name: string, createdAt: number): string =>
  `${username}-${templateNamePart(name)}-${createdAt}.xmp`;

/** The user's own library files, newest first; other users' files and working copies are left out. */
export function libraryTemplates(username: string, filenames: readonly string[]): LibraryTemplate[] {
  const listed: LibraryTemplate[] = [];
  for (const filename of filenames) {
    if (!filename.startsWith(`${username}-`) || !filename.endsWith(".xmp") || filename.includes("metadata-template")) continue;
    const inner = filename.slice(username.length + 1, -".xmp".length);
    const parts = filename.slice(0, -".xmp".length).split("-");
    if (parts.length < 3) continue;
    const cut = inner.lastIndexOf("-");
    const middle = cut < 0 ? "" : inner.slice(0, cut);
    if (workingCopies.has(middle)) continue;
    const created = Number(inner.slice(cut + 1));
    listed.push({ filename, name: middle || "Unnamed", createdAt: Number.isFinite(created) ? created : 0 });
  }
  return listed.sort((a, b) => b.createdAt - a.createdAt);
}

type Operation = "list" | "read" | "write" | "delete";
const failures: Record<Operation, string> = {
  list: "Could not list XMP templates",
  read: "Could not download XMP template",
  write: "Could not upload XMP template",
  delete: "Could not delete XMP template",
};

async function libraryCall(session: LibrarySession, op: Operation, body: Record<string, string> = {}): Promise<Record<string, unknown>> {
  const response = await apiFetch(serviceUrl("/api/xmp/library"), {
    method: "POST",
    headers: { ...apiHeaders(session, true), "X-Server-Url": session.serverUrl },
    body: JSON.stringify({ op, ...body }),
  });
  let reply: Record<string, unknown> = {};
  try {
    const value = JSON.parse(await response.text()) as unknown;
    if (typeof value === "object" && value !== null && !Array.isArray(value)) reply = value as Record<string, unknown>;
  } catch {
    // An unreadable answer fails below unless the status says it worked.
  }
  const error = typeof reply.error === "string" && reply.error.trim() ? reply.error.trim() : null;
  if (error || !response.ok) throw new Error(error ?? failures[op]);
  return reply;
}

export async function listLibraryTemplates(session: LibrarySession): Promise<LibraryTemplate[]> {
  const reply = await libraryCall(session, "list");
  const entries = Array.isArray(reply.templates) ? reply.templates : [];
  const names = entries.flatMap((e) => (typeof e === "object" && e !== null && typeof (e as { filename?: unknown }).filename === "string" ? [(e as { filename: string }).filename] : []));
  return libraryTemplates(session.username, names);
}

export async function readLibraryTemplate(session: LibrarySession, filename: string): Promise<string> {
  const reply = await libraryCall(session, "read", { filename });
  if (typeof reply.content !== "string") throw new Error(failures.read);
  return reply.content;
}

export async function writeLibraryTemplate(session: LibrarySession, filename: string, content: string): Promise<void> {
  await libraryCall(session, "write", { filename, content });
}

export async function deleteLibraryTemplate(session: LibrarySession, filename: string): Promise<void> {
  await libraryCall(session, "delete", { filename });
}
