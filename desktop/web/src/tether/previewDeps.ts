// What the preview window uses outside itself: the shell's events, the preview cache, the
// viewer's storage and marks functions, and the viewer's action runner and menu when present.
import type { ComponentType } from "preact";
import type { Session } from "../app/session";
import type { TetherMark } from "./marks";
import type { EventLink } from "./previewEvents";

export interface PreviewCacheApi {
  cachedPreview(path: string): string | null | undefined;
  cachedPreviewEdge(path: string): number;
  seedPreview(path: string, edge: number, src: string): void;
  photoPreview(path: string, edge: number): Promise<string | null | undefined>;
  /** Keeps the previews of the shot at `index` and its neighbours however full the cache gets. */
  keepAround?(paths: readonly string[], index: number): void;
}

/** The viewer's action runner as the preview drives it. */
export interface ViewerActions {
  run(action: string, paths: readonly string[]): Promise<void>;
  readonly busy: boolean;
  readonly notice: { kind: "error" | "info"; text: string } | null;
  readonly uploadPaths: readonly string[] | null;
  readonly editorPath: string;
  update(next: { session: Session | null; watchFolder: string; editorPath: string }): void;
  uploadToStorage(folder: string): Promise<void>;
  uploadToDestinations(ids: readonly string[]): Promise<void>;
  closeUpload(): void;
  dispose(): void;
}

export interface ActionOptions {
  session: Session | null;
  watchFolder: string;
  editorPath: string;
  onRemoved(paths: string[]): void;
  onRememberEditor(path: string): void;
  onChange(): void;
}

export interface PreviewContext {
  session?: unknown;
  watchFolder?: unknown;
  photoEditorPath?: unknown;
}

export interface MenuProps {
  x: number;
  y: number;
  busy: boolean;
  editorPath: string;
  signedIn: boolean;
  onChoose(action: string): void;
  onClose(): void;
}

export interface UploadProps {
  session: Session;
  count: number;
  busy: boolean;
  onStorage(folder: string): void;
  onDestinations(ids: string[]): void;
  onClose(): void;
}

export interface PreviewDeps extends EventLink {
  previews: PreviewCacheApi;
  /** The back end's disk-cached preview only, as Base64 ("" when none is cached). */
  cachedOnlyPreview(path: string, edge: number): Promise<string>;
  loadSession(): Promise<Session | null>;
  loadMarks(): Promise<Record<string, TetherMark>>;
  readMarks(paths: readonly string[], session: Session | null): Promise<Record<string, TetherMark>>;
  /** Stores and writes a mark; rejects when the photo could not take it. */
  writeMark(path: string, mark: TetherMark, session: Session | null): Promise<void>;
  findLocalCopies(paths: readonly string[]): Promise<Record<string, string>>;
  storageThumbnailUrl(session: Session | null, path: string, edge: number): string | null;
  fetchStorageFile(session: Session, path: string): Promise<string>;
  /** The viewer's action runner; absent, actions and uploads do nothing. */
  createActions?(options: ActionOptions): ViewerActions;
  ContextMenu?: ComponentType<MenuProps>;
  UploadDialog?: ComponentType<UploadProps>;
  MetadataGrid: ComponentType<{ path: string; paths: readonly string[]; user: Session | null }>;
  MarkEditor: ComponentType<{ mark: TetherMark; onChange(mark: TetherMark): void }>;
  storage: Pick<Storage, "getItem" | "setItem">;
}
