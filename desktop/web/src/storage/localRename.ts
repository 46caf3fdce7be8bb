// Renaming files on this Mac by the account's "Rename on Upload" pattern before they leave,
// with a sequence number this Mac and the account share.
import type { Session } from "../app/session";
import { invoke } from "../shell/ipc";
import { loadRenameStatus, resetRenameSequence } from "../sync/renameStatus";
import { fileNameOfPath } from "./localNames";
import { followsPattern } from "./renameMatch";
import { renderFileName, type RenameMetadata } from "./renameTemplate";
import { storageStore } from "./storageServices";

export interface RenameSettings {
  configured: boolean;
  isPaused: boolean;
  pattern: string;
  padWidth?: number;
  sequence?: number;
}

export interface LocalFile {
  name: string;
  path: string;
  size: number;
}

const maxTries = 20;
const sequenceKey = (serverUrl: string): string => `localRenameSequence:${serverUrl}`;
const atLeastOne = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? Math.max(1, Math.floor(value)) : 1);

export async function loadLocalRenameSequence(serverUrl: string): Promise<number> {
  return atLeastOne(await storageStore().get(sequenceKey(serverUrl)));
}

export async function storeLocalRenameSequence(serverUrl: string, value: number): Promise<void> {
  const store = storageStore();
  await store.set(sequenceKey(serverUrl), atLeastOne(value));
  await store.save();
}

async function readMetadata(path: string): Promise<RenameMetadata> {
  try {
    const read = await invoke<unknown>("read_local_rename_metadata", { path });
    return typeof read === "object" && read !== null ? (read as RenameMetadata) : {};
  } catch (error) {
    console.warn("[local-rename] metadata was not read", String(error));
    return {};
  }
}

const folderOf = (path: string): string => path.slice(0, Math.max(0, Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))));

// Taken sequence numbers move forward on the account too, without holding up the upload.
function advance(session: Session, next: number, width: number): Promise<void> {
  void resetRenameSequence(session, next, width).catch((error) =>
    console.warn("[local-rename] account sequence was not moved forward", String(error)),
  );
  return storeLocalRenameSequence(session.serverUrl, next);
}

export async function renameBeforeUpload(
  session: Session,
  file: LocalFile,
  settings: RenameSettings,
  extra: RenameMetadata = {},
): Promise<LocalFile> {
  if (!settings.configured || settings.isPaused || !settings.pattern) return file;
  const metadata = { ...(await readMetadata(file.path)), ...extra };
  if (followsPattern(settings.pattern, file.name, metadata)) return file;
  let sequence = Math.max(await loadLocalRenameSequence(session.serverUrl), atLeastOne(settings.sequence));
  const width = settings.padWidth || 4;
  for (let attempt = 0; attempt < maxTries; attempt++, sequence++) {
    const name = renderFileName(settings.pattern, file.name, metadata, sequence, width, new Date());
    if (!name || name === file.name) return file;
    try {
      const path = await invoke<string>("rename_local_file_to", { sourcePath: file.path, fileName: name });
      await advance(session, sequence + 1, width);
      return { name: fileNameOfPath(path), path, size: file.size };
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      if (!/already in the folder/i.test(text)) throw error instanceof Error ? error : new Error(text);
    }
  }
  throw new Error(`Could not find a free name for ${file.name} in ${folderOf(file.path)}`);
}

const firstText = (fields: Record<string, unknown>, ...keys: string[]): string | undefined => {
  for (const key of keys) {
    const value = fields[key];
    const texts = Array.isArray(value) ? value : [value];
    for (const text of texts) if (typeof text === "string" && text.trim() !== "") return text.trim();
  }
  return undefined;
};

const captionSources: [string, string[]][] = [
  ["headline", ["headline"]],
  ["caption", ["caption", "description"]],
  ["title", ["title"]],
  ["keywords", ["keywords"]],
  ["persons", ["personInImage", "personality"]],
  ["credit", ["credit", "photographer"]],
  ["creator", ["creator"]],
  ["category", ["category"]],
  ["city", ["city"]],
  ["state", ["state"]],
  ["country", ["country"]],
  ["location", ["location"]],
  ["event", ["event"]],
  ["instructions", ["instructions"]],
  ["transref", ["transmissionReference", "transref"]],
];

/** The rename metadata of caption fields; blank fields are left out. */
export function captionMetadata(fields: Record<string, unknown>): RenameMetadata {
  const metadata: RenameMetadata = {};
  for (const [key, sources] of captionSources) {
    const value = firstText(fields, ...sources);
    if (value !== undefined) metadata[key] = value;
  }
  return metadata;
}

export async function renameCaptionedFile(session: Session, localPath: string, fields: Record<string, unknown>): Promise<string> {
  let settings: RenameSettings;
  try {
    settings = await loadRenameStatus(session);
  } catch {
    console.warn("[local-rename] captioned file kept its name");
    return localPath;
  }
  const renamed = await renameBeforeUpload(session, { name: fileNameOfPath(localPath), path: localPath, size: 0 }, settings, captionMetadata(fields));
  return renamed.path;
}
