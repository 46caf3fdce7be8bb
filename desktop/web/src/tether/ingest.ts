// Ingest of a photo the camera delivered: rename it by the ingest pattern when asked, announce
// it, and give the shot the session's list keeps. Ingests run one at a time in arrival order,
// so sequence numbers follow the order the photos came in.
import type { AppSettings } from "../app/appSettings";
import { invoke } from "../shell/ipc";
import { lastSegment } from "../storage/renamePattern";
import { renderFileName, validateIngestPattern, type RenameMetadata } from "../storage/renameTemplate";
import type { IngestSequence } from "./ingestSequence";
import { notifyPhotoReceived } from "./tetherNotices";

export interface TetherShot {
  id: string;
  name: string;
  path: string;
  at: number;
}

/** The payload of `tether-file-received`. */
export interface TetherFile {
  name: string;
  path: string;
  size?: number;
  at?: unknown;
}

export interface IngestDeps {
  loadSettings(): Promise<AppSettings>;
  sequence: IngestSequence;
  now?: () => number;
}

const maxTries = 20;
const sequenceWidth = 4;

async function readRenameMetadata(path: string): Promise<RenameMetadata> {
  try {
    const read = await invoke<unknown>("read_local_rename_metadata", { path });
    return typeof read === "object" && read !== null ? (read as RenameMetadata) : {};
  } catch {
    return {};
  }
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

type Placed = { name: string; path: string };

async function renameOnIngest(file: Placed, settings: AppSettings, deps: IngestDeps, now: number): Promise<Placed> {
  if (!settings.tetherIngestRename) return file;
  const pattern = settings.tetherIngestPattern.trim();
  if (validateIngestPattern(pattern) !== null) return file;
  const metadata = await readRenameMetadata(file.path);
  let n = await deps.sequence.nextIngestSequence();
  for (let attempt = 0; attempt < maxTries; attempt++) {
    const wanted = renderFileName(pattern, file.name, metadata, n, sequenceWidth, new Date(now));
    if (!wanted || wanted === file.name) return file;
    try {
      const path = await invoke<string>("rename_local_file_to", { sourcePath: file.path, fileName: wanted });
      return { name: lastSegment(path), path };
    } catch (error) {
      if (!/already in the folder/i.test(errorText(error))) {
        // The number was not used: the next photo takes it.
        await deps.sequence.setIngestSequence(n);
        return file;
      }
      n += 1;
      await deps.sequence.setIngestSequence(n + 1);
    }
  }
  return file;
}

async function ingestOne(file: TetherFile, deps: IngestDeps): Promise<TetherShot> {
  const arrived = (deps.now ?? Date.now)();
  const at = typeof file.at === "number" && Number.isFinite(file.at) && file.at !== 0 ? file.at : arrived;
  const settings = await deps.loadSettings();
  const placed = await renameOnIngest({ name: file.name, path: file.path }, settings, deps, arrived);
  await notifyPhotoReceived(placed.name, deps.loadSettings);
  return { id: placed.path, name: placed.name, path: placed.path, at };
}

/** The ingest of `tether-file-received` payloads; each call waits for the one before it. */
export function createTetherIngest(deps: IngestDeps): (file: TetherFile) => Promise<TetherShot> {
  let queue: Promise<unknown> = Promise.resolve();
  return function ingestTetherFile(file) {
    const run = queue.then(() => ingestOne(file, deps));
    queue = run.catch(() => undefined);
    return run;
  };
}
