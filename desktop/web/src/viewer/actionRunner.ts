// The actions on selected photos of the viewer and the tether preview window: Trash, AirDrop,
// open in an editor, send for captioning, to the sync watch folder, or upload. One action runs
// at a time; each ends with a notice or, when the user declined, with silence.
import type { Session } from "../app/session";
import { chooseFile, confirmDialog } from "../app/desktopServices";
import { sendLocalScan } from "../caption/captionClient";
import { prepareCaptionImage } from "../caption/captionImage";
import { localScanName } from "../caption/localCaptionJobs";
import { emit, invoke, listen, type Unlisten } from "../shell/ipc";
import { createStorageFolder } from "../storage/storageFiles";
import { safeFileName } from "../storage/localNames";
import { joinStoragePath } from "../storage/storageNames";
import { uploadLocalPath } from "../storage/uploadClient";
import { toRemoteFolder } from "../sync/folderRules";
import { enqueueSyncFile } from "../sync/syncControl";
import { bytesFromBase64 } from "./localFileBytes";
import { pathBaseName } from "./storagePaths";

export type ViewerAction = "trash" | "airdrop" | "editor" | "caption" | "watch" | "upload";

export interface Notice {
  kind: "info" | "error";
  text: string;
}

export const editorChosenEvent = "tether-editor-chosen";
const signInText = "Sign in to send photos.";
const fallbackText = "That action could not finish.";
const uploadFallback = "Upload could not finish.";

/** A failure's words: a non-empty text, else a real message, else the fallback. */
export function actionFailureText(error: unknown, fallback = fallbackText): string {
  if (typeof error === "string" && error.trim() !== "") return error;
  const message = (error as { message?: unknown } | null)?.message;
  if (typeof message === "string" && message.trim() !== "" && message !== "[object Object]") return message;
  return fallback;
}

/** "Lightroom" of "/Applications/Lightroom.app". */
export function editorDisplayName(path: string): string {
  return pathBaseName(path).replace(/\.app$/i, "").trim();
}

export const sendsFolder = (watchFolder: string): string => joinStoragePath(watchFolder.replace(/\/+$/, "") || "/Storage", "Tether Sends");

const photoWord = (n: number): string => (n === 1 ? "1 photo" : `${n} photos`);

export interface RunnerOptions {
  session: Session | null;
  watchFolder: string;
  editorPath: string;
  onRemoved: (paths: string[]) => void;
  onRememberEditor: (path: string) => void;
  onChange: () => void;
}

async function captionBytes(path: string): Promise<Uint8Array<ArrayBuffer>> {
  // A JPEG goes as it is; anything else as the back end's 1600-pixel rendering.
  if (/\.jpe?g$/i.test(path)) return bytesFromBase64(await invoke<string>("read_local_file_base64", { path }));
  return bytesFromBase64(await invoke<string>("tether_image_preview", { path, maxEdge: 1600 }));
}

export function createActionRunner(initial: RunnerOptions) {
  let options = initial;
  let busy = false;
  let notice: Notice | null = null;
  let uploadPaths: string[] | null = null;
  let chosenEditor = "";
  let unlisten: Unlisten | null = null;
  void listen<{ path?: unknown }>(editorChosenEvent, (event) => {
    if (typeof event.payload?.path === "string" && event.payload.path) chosenEditor = event.payload.path;
  }).then((stop) => (unlisten = stop), () => undefined);

  const changed = () => options.onChange();
  const editor = () => options.editorPath || chosenEditor;
  const say = (kind: Notice["kind"], text: string) => {
    notice = { kind, text };
  };

  async function openInEditor(paths: string[]): Promise<void> {
    let path = editor();
    if (!path) {
      const chosen = await chooseFile({ title: "Choose an application", filterName: "Application", extensions: ["app"] });
      if (!chosen) return;
      const name = editorDisplayName(chosen) || "this application";
      const remember = await confirmDialog(`Remember ${name} for next time?`, { title: "Open photos", kind: "info", okLabel: "Remember", cancelLabel: "Just this time" });
      if (remember) options.onRememberEditor(chosen);
      chosenEditor = chosen;
      void emit(editorChosenEvent, { path: chosen }).catch(() => undefined);
      path = chosen;
    }
    await invoke("tether_viewer_action", { action: "open", paths, editor: path });
    say("info", `Opened in ${editorDisplayName(path) || "the application"}.`);
  }

  async function perform(action: ViewerAction, paths: string[], session: Session | null): Promise<void> {
    switch (action) {
      case "trash": {
        const question = paths.length === 1 ? `Move ${pathBaseName(paths[0]!)} to the Trash?` : `Move ${paths.length} photos to the Trash?`;
        if (!(await confirmDialog(question, { title: "Move to Trash" }))) return;
        await invoke("tether_viewer_action", { action: "trash", paths, editor: null });
        options.onRemoved(paths);
        return;
      }
      case "airdrop":
        await invoke("tether_viewer_action", { action: "airdrop", paths, editor: null });
        return say("info", "AirDrop is open.");
      case "editor":
        return openInEditor(paths);
      case "caption":
        for (const path of paths) {
          const name = pathBaseName(path);
          const prepared = await prepareCaptionImage(new File([await captionBytes(path)], name, { type: "image/jpeg" }));
          await sendLocalScan(session!, localScanName(name), prepared);
        }
        return say("info", "Sent to AI Caption.");
      case "watch":
        for (const path of paths) await uploadLocalPath(session!, toRemoteFolder(options.watchFolder), path);
        return say("info", "Sent to the sync watch folder.");
      case "upload":
        uploadPaths = paths;
        return;
    }
  }

  async function guarded(work: () => Promise<void>, fallback: string): Promise<void> {
    busy = true;
    changed();
    try {
      await work();
    } catch (error) {
      say("error", actionFailureText(error, fallback));
    } finally {
      busy = false;
      changed();
    }
  }

  return {
    get busy() {
      return busy;
    },
    get notice() {
      return notice;
    },
    get uploadPaths() {
      return uploadPaths;
    },
    get editorPath() {
      return editor();
    },
    update(next: Partial<RunnerOptions>) {
      options = { ...options, ...next };
    },
    closeUpload() {
      uploadPaths = null;
      changed();
    },
    async run(action: ViewerAction, paths: readonly string[]): Promise<void> {
      if (busy || paths.length === 0) return;
      const session = options.session;
      if ((action === "caption" || action === "watch" || action === "upload") && !session) {
        say("error", signInText);
        return changed();
      }
      notice = null;
      await guarded(() => perform(action, [...paths], session), fallbackText);
    },
    async uploadToStorage(folder: string): Promise<void> {
      const session = options.session;
      const paths = uploadPaths;
      if (!session || !paths || busy) return;
      await guarded(async () => {
        const target = folder.replace(/\/+$/, "") || "/Storage";
        await createStorageFolder(session, target);
        for (const path of paths) await uploadLocalPath(session, target, path);
        uploadPaths = null;
        say("info", `Uploaded ${photoWord(paths.length)} to Ferry Lane.`);
      }, uploadFallback);
    },
    async uploadToDestinations(ids: readonly string[]): Promise<void> {
      const session = options.session;
      const paths = uploadPaths;
      if (!session || !paths || busy || ids.length === 0) return;
      await guarded(async () => {
        const folder = sendsFolder(options.watchFolder);
        await createStorageFolder(session, folder);
        for (const path of paths) {
          const name = safeFileName(pathBaseName(path));
          await uploadLocalPath(session, folder, path, { fileName: name });
          await enqueueSyncFile(session, joinStoragePath(folder, name), [...ids]);
        }
        uploadPaths = null;
        say("info", `Upload started for ${ids.length === 1 ? "1 destination" : `${ids.length} destinations`}.`);
      }, uploadFallback);
    },
    dispose() {
      void unlisten?.();
    },
  };
}

export type ActionRunner = ReturnType<typeof createActionRunner>;
