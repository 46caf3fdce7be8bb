// The stage and preview windows' pages: their screens joined to the shell's events, the page's
// preview cache, the settings file and the viewer's storage, marks and metadata functions.
import { render } from "preact";
import { createSettingsModule } from "../app/settingsStore";
import { emit, invoke, listen } from "../shell/ipc";
import type { KeyValueStore } from "../shell/keyValueStore";
import { ActionMenu } from "../viewer/ActionMenu";
import { createActionRunner, type ViewerAction } from "../viewer/actionRunner";
import { isStoragePath } from "../viewer/storagePaths";
import { UploadDialog } from "../viewer/UploadDialog";
import { fetchStorageFile, findLocalCopies, MarkEditor, MetadataGrid, readShownMarks, storageThumbnailUrl, writeStorageMark } from "../viewer/tetherServices";
import { CountsBusy, queueOnPath, Settles } from "../viewer/writeChains";
import type { TetherMark } from "./marks";
import { loadTetherMarks, storeTetherMark, writeMarkIntoPhoto } from "./marksStore";
import { cachedPreview, cachedPreviewEdge, keepPreviewsAround, photoPreview, seedPreview } from "./previewCache";
import type { PreviewDeps } from "./previewDeps";
import type { EventLink } from "./previewEvents";
import { TetherPreviewScreen } from "./TetherPreviewScreen";
import { TetherStageScreen } from "./TetherStageScreen";

const shellEvents: EventLink = {
  listen: (event, handler) => listen(event, (e) => handler(e.payload)),
  emit: (event, payload) => emit(event, payload),
};

const previews = { cachedPreview, cachedPreviewEdge, seedPreview, photoPreview, keepAround: keepPreviewsAround };

export function mountTetherStage(host: HTMLElement): () => void {
  render(<TetherStageScreen deps={{ ...shellEvents, photoPreview }} />, host);
  return () => render(null, host);
}

export function previewDeps(store: KeyValueStore): PreviewDeps {
  const settings = createSettingsModule(store);
  // Every stored mark is read, changed and written back whole: one store at a time, in order,
  // or two quick marks would each write back the other's old value.
  let stores: Promise<unknown> = Promise.resolve();
  const storeMark = (path: string, mark: TetherMark): Promise<void> => {
    const next = stores.then(() => storeTetherMark(path, mark, store));
    stores = next.catch(() => {});
    return next;
  };
  return {
    ...shellEvents,
    previews,
    cachedOnlyPreview: (path, edge) => invoke<string>("tether_image_preview", { path, maxEdge: edge, cachedOnly: true }).then((answer) => (typeof answer === "string" ? answer : "")),
    loadSession: () => settings.loadSession(),
    loadMarks: () => loadTetherMarks(store),
    readMarks: (paths, session) => readShownMarks(paths, session),
    async writeMark(path, mark, session) {
      if (!isStoragePath(path)) {
        await storeMark(path, mark);
        // Writes of one photo land in the order the marks were set.
        const answer = await queueOnPath(path, () => writeMarkIntoPhoto(path, mark), CountsBusy.No, Settles.Always);
        if (answer === "skipped") throw new Error("The mark could not be written into the photo.");
        return;
      }
      await storeMark(path, mark);
      if (!session) throw new Error("Sign in to mark photos in storage.");
      await writeStorageMark(session, path, mark);
    },
    findLocalCopies,
    storageThumbnailUrl: (session, path, edge) => storageThumbnailUrl(session, path, edge),
    fetchStorageFile,
    createActions(options) {
      const runner = createActionRunner(options);
      return {
        run: (action, paths) => runner.run(action as ViewerAction, paths),
        get busy() {
          return runner.busy;
        },
        get notice() {
          return runner.notice;
        },
        get uploadPaths() {
          return runner.uploadPaths;
        },
        get editorPath() {
          return runner.editorPath;
        },
        update: (next) => runner.update(next),
        uploadToStorage: (folder) => runner.uploadToStorage(folder),
        uploadToDestinations: (ids) => runner.uploadToDestinations(ids),
        closeUpload: () => runner.closeUpload(),
        dispose: () => runner.dispose(),
      };
    },
    ContextMenu: ActionMenu,
    UploadDialog,
    MetadataGrid,
    MarkEditor,
    storage: window.localStorage,
  };
}

export function mountTetherPreview(host: HTMLElement, store: KeyValueStore): () => void {
  render(<TetherPreviewScreen deps={previewDeps(store)} />, host);
  return () => render(null, host);
}
