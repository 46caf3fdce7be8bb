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

/** What a viewer action reports back to the window that ran it. */
export interface ActionOutcome {
  removed?: readonly string[];
  rememberEditor?: string;
  notice?: { kind: "error" | "info"; text: string } | null;
}

export interface PreviewContext {
  session?: unknown;
  watchFolder?: unknown;
  photoEditorPath?: unknown;
}

export interface MenuProps {
  x: number;
  y: number;
  paths: readonly string[];
  onChoose(action: string): void;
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
  runAction?(action: string, paths: readonly string[], context: PreviewContext): Promise<ActionOutcome>;
  ContextMenu?: ComponentType<MenuProps>;
  MetadataGrid: ComponentType<{ path: string; paths: readonly string[]; user: Session | null }>;
  MarkEditor: ComponentType<{ mark: TetherMark; onChange(mark: TetherMark): void }>;
  storage: Pick<Storage, "getItem" | "setItem">;
}
