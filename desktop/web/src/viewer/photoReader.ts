// Reads the photo information of a sheet of photos and the marks it holds: local photos in one
// back-end call a moment after the list settles, storage photos one after another from their
// local copies (the focus photo in full, the others from their XMP sidecars).
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { invoke } from "../shell/ipc";
import { markFromInfo, type TetherMark } from "../tether/marks";
import { xmpSidecarPath } from "./iptcFields";
import { fullInfo, onPhotoInfoForgotten, sidecarInfo, withoutSidecar, type LocalPhotoInfo } from "./photoInfoMemory";
import { isStoragePath } from "./storagePaths";
import { localCopyOfStorageFile, type CopySession } from "./viewerCopies";

export interface PhotoReading {
  info: Record<string, LocalPhotoInfo>;
  marks: Record<string, TetherMark>;
  error: string | null;
}

export const localReadDelayMs = 350;
const readFailed = "Metadata could not be read.";

const isLocalPhoto = (path: string) => path.startsWith("/") && !isStoragePath(path);

async function readInfo(path: string): Promise<LocalPhotoInfo | null> {
  const records = await invoke<LocalPhotoInfo[]>("read_local_photo_info", { paths: [path] });
  return Array.isArray(records) && records[0] ? records[0] : null;
}

function sidecarCandidates(path: string): string[] {
  const stem = xmpSidecarPath(path);
  const whole = `${path}.xmp`;
  return stem === whole ? [stem] : [stem, whole];
}

export interface PhotoReaderInput {
  paths: readonly string[];
  session: CopySession | null;
  focus: string | null;
}

/**
 * A reader for one sheet; `update` with each new input, `stop` when the sheet goes. `onSettled`
 * hears each reading after which nothing more is on its way for the current input.
 */
export function createPhotoReader(onReading: (reading: PhotoReading) => void, onSettled?: (reading: PhotoReading) => void) {
  let input: PhotoReaderInput = { paths: [], session: null, focus: null };
  let localInfo: Record<string, LocalPhotoInfo> = {};
  let storageInfo: Record<string, LocalPhotoInfo> = {};
  let localError: string | null = null;
  let storageError: string | null = null;
  let localKey = "";
  let localRun = 0;
  let storageRun = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let localPending = false;
  let storagePending = false;

  function publish(): void {
    const info = { ...storageInfo, ...localInfo };
    const marks: Record<string, TetherMark> = {};
    for (const [path, record] of Object.entries(info)) {
      const mark = markFromInfo(record);
      if (mark) marks[path] = mark;
    }
    const reading = { info, marks, error: localError ?? storageError };
    onReading(reading);
    if (!localPending && !storagePending) onSettled?.(reading);
  }

  function readLocal(paths: string[]): void {
    const run = ++localRun;
    if (timer) clearTimeout(timer);
    timer = null;
    if (paths.length === 0) {
      localInfo = {};
      localError = null;
      localPending = false;
      publish();
      return;
    }
    localPending = true;
    timer = setTimeout(async () => {
      timer = null;
      try {
        const records = await invoke<LocalPhotoInfo[]>("read_local_photo_info", { paths });
        if (run !== localRun) return;
        localInfo = Object.fromEntries((Array.isArray(records) ? records : []).map((r) => [r.path, r]));
        localError = null;
      } catch (error) {
        if (run !== localRun) return;
        localError = failureText(error, readFailed);
      }
      localPending = false;
      publish();
    }, localReadDelayMs);
  }

  async function readStorage(): Promise<void> {
    const run = ++storageRun;
    storagePending = true;
    await readStorageRun(run);
    if (run !== storageRun) return;
    storagePending = false;
    publish();
  }

  async function readStorageRun(run: number): Promise<void> {
    const { paths, session, focus } = input;
    const storagePaths = paths.filter(isStoragePath);
    storageError = null;
    if (!session) {
      storageInfo = {};
      return;
    }
    const known = (path: string) => fullInfo.get(path) ?? sidecarInfo.get(path);
    storageInfo = Object.fromEntries(storagePaths.flatMap((p) => (known(p) ? [[p, known(p) as LocalPhotoInfo]] : [])));
    publish();
    const current = () => run === storageRun;
    const show = (path: string, record: LocalPhotoInfo) => {
      storageInfo = { ...storageInfo, [path]: record };
      publish();
    };
    const failed = (error: unknown) => {
      const text = failureText(error, "");
      if (/exiftool/i.test(text)) {
        storageError = text;
        publish();
      }
    };
    if (focus && storagePaths.includes(focus) && !fullInfo.has(focus)) {
      try {
        const record = await readInfo(await localCopyOfStorageFile(session, focus));
        if (!current()) return;
        if (record) {
          fullInfo.set(focus, { ...record, path: focus });
          show(focus, { ...record, path: focus });
        }
      } catch (error) {
        if (!current()) return;
        failed(error);
      }
    }
    for (const path of storagePaths) {
      if (!current()) return;
      if (known(path) || withoutSidecar.has(path)) continue;
      let found = false;
      for (const candidate of sidecarCandidates(path)) {
        try {
          const record = await readInfo(await localCopyOfStorageFile(session, candidate));
          if (!current()) return;
          if (!record) continue;
          sidecarInfo.set(path, { ...record, path });
          show(path, { ...record, path });
          found = true;
          break;
        } catch (error) {
          if (!current()) return;
          failed(error);
        }
      }
      if (!found) withoutSidecar.add(path);
    }
  }

  const stopForgetting = onPhotoInfoForgotten((path) => {
    if (input.paths.includes(path)) void readStorage();
  });

  return {
    update(next: PhotoReaderInput): void {
      const previous = input;
      input = next;
      const local = next.paths.filter(isLocalPhoto);
      const key = local.join("\n");
      if (key !== localKey) {
        localKey = key;
        readLocal(local);
      }
      const sameStorage =
        previous.paths.filter(isStoragePath).join("\n") === next.paths.filter(isStoragePath).join("\n") &&
        Boolean(previous.session) === Boolean(next.session) &&
        previous.session?.username === next.session?.username &&
        previous.focus === next.focus;
      if (!sameStorage) void readStorage();
    },
    stop(): void {
      localRun++;
      storageRun++;
      if (timer) clearTimeout(timer);
      stopForgetting();
    },
  };
}

/** The marks shown: stored tether marks, under the photos' own, under pending changes. */
export function shownMarks(
  stored: Readonly<Record<string, TetherMark>>,
  fromInfo: Readonly<Record<string, TetherMark>>,
  pending: Readonly<Record<string, TetherMark>>,
): Record<string, TetherMark> {
  return { ...stored, ...fromInfo, ...pending };
}
