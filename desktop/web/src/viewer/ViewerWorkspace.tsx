// The Viewer workspace: the folder panel, the open folders as tabs, and the active folder's
// photos as a sheet with marks, filters, selection, actions, transfers and the tether windows.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { AppSettings } from "../app/appSettings";
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { listen } from "../shell/ipc";
import { useHoldPreview } from "../tether/holdPreview";
import { IngestRenameSection } from "../tether/IngestRenameSection";
import { emptyMark, type TetherMark } from "../tether/marks";
import { loadTetherMarks, marksChangedEvent } from "../tether/marksStore";
import { clearViewerDrag, setViewerDrag, showDragImage, viewerDragType, type ViewerDrag } from "../tether/viewerDrag";
import { createActionRunner, type ViewerAction } from "./actionRunner";
import { ActionMenu } from "./ActionMenu";
import { FolderPanel, type DropTarget } from "./FolderPanel";
import { followStep, initialFollow } from "./followLatest";
import { clampNavWidth, loadNavWidth, navWidthKeyStep, saveNavWidth } from "./navLayout";
import { changeMarks } from "./photoMarks";
import { PhotoTile } from "./PhotoTile";
import { filterSheet, infoPaths, noFilters, sortShots, tabLabels, type SheetFilters, type SheetSort } from "./sheetOrder";
import { ViewBar } from "./ViewBar";
import { clickSelection, emptySelection, focusOf, inSheetOrder, isTypingTarget, markChangeFor, selectAll, sheetKey, stepSelection, type Selection } from "./sheetSelection";
import { isStoragePath, isWatchedParentFolder, viewerFolderKey, type ViewerFolder, type ViewerPhoto } from "./storagePaths";
import { usePreviewWindow, useStage } from "./tetherWindows";
import { TransferDialog } from "./TransferDialog";
import { UploadDialog } from "./UploadDialog";
import { usePhotoReader } from "./usePhotoReader";
import { useViewerTabs } from "./useViewerTabs";
import { localCopyOfStorageFile } from "./viewerCopies";
import { findMaterializedFiles } from "./viewerFolders";
import { photoCount, transferPhotos } from "./viewerTransfers";
import { loadWatchRows, watchRowsEveryMs, type ViewerWatchRow } from "./watchRows";
import "./viewer.css";

export interface ViewerRequestWithId {
  id: number;
  folder: ViewerFolder;
}

export interface ViewerWorkspaceProps {
  settings: AppSettings;
  saveSettings: (patch: Partial<AppSettings>) => unknown;
  session: Session | null;
  tetherShots: readonly ViewerPhoto[];
  watchFolder: string;
  active: boolean;
  request: ViewerRequestWithId | null;
  // The tether set-up screen shows the workspace's "rename" section instead of its photos.
  section?: "photos" | "rename";
  onRemoved?: (paths: string[]) => void;
  onRememberEditor?: (path: string) => void;
}

interface PendingDrop {
  target: DropTarget;
  dragged: ViewerDrag;
}

function useWatchRows(settings: AppSettings, active: boolean): ViewerWatchRow[] {
  const [rows, setRows] = useState<ViewerWatchRow[]>([]);
  useEffect(() => {
    if (!active) return;
    let live = true;
    const tick = () => void loadWatchRows(settings).then((next) => live && setRows(next));
    tick();
    const timer = setInterval(tick, watchRowsEveryMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [active, settings.watching, settings.watchFolder, settings.localFolder, settings.downloadMoveAfter, settings.downloadMoveFolder]);
  return rows;
}

function useStoredMarks(): Record<string, TetherMark> {
  const [marks, setMarks] = useState<Record<string, TetherMark>>({});
  useEffect(() => {
    const reload = () => void loadTetherMarks().then(setMarks, () => undefined);
    reload();
    const stop = listen(marksChangedEvent, reload).catch(() => null);
    return () => void stop.then((s) => s?.());
  }, []);
  return marks;
}

function useLocalCopies(shots: readonly ViewerPhoto[]): Record<string, string | null> | null {
  const [copies, setCopies] = useState<Record<string, string | null> | null>(null);
  const storagePaths = shots.filter((s) => isStoragePath(s.path)).map((s) => s.path);
  const key = storagePaths.join("\n");
  useEffect(() => {
    let live = true;
    setCopies(null);
    if (storagePaths.length === 0) return;
    void findMaterializedFiles(storagePaths)
      .catch(() => ({}) as Record<string, string>)
      .then((found) => live && setCopies(Object.fromEntries(storagePaths.map((p) => [p, found[p] ?? null]))));
    return () => void (live = false);
  }, [key]);
  return copies;
}

export function ViewerWorkspace(props: ViewerWorkspaceProps) {
  const { settings, session } = props;
  const photosShown = (props.section ?? "photos") === "photos";
  const active = props.active && photosShown;
  const tabs = useViewerTabs(session, settings.tetherFolder, props.tetherShots);
  const watchRows = useWatchRows(settings, active);
  const stored = useStoredMarks();
  const [pending, setPending] = useState<Record<string, TetherMark>>({});
  const [sort, setSort] = useState<SheetSort>("newest");
  const [filters, setFilters] = useState<SheetFilters>(noFilters);
  const [thumb, setThumb] = useState(settings.tetherThumbMin);
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [menu, setMenu] = useState<{ x: number; y: number; paths: string[] } | null>(null);
  const [dragging, setDragging] = useState(false);
  const [drop, setDrop] = useState<PendingDrop | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [transferError, setTransferError] = useState<string | null>(null);
  const [transferring, setTransferring] = useState(false);
  const [navWidth, setNavWidth] = useState(() => clampNavWidth(loadNavWidth(), window.innerWidth));
  const [, rerender] = useState(0);
  const restore = useRef<string[] | null>(null);
  const follow = useRef(initialFollow(settings.tetherFollowLatest));
  const lastClickDrag = useRef<string | null>(null);
  useEffect(() => setThumb(settings.tetherThumbMin), [settings.tetherThumbMin]);

  const runner = useMemo(
    () =>
      createActionRunner({
        session, watchFolder: props.watchFolder, editorPath: settings.photoEditorPath,
        onRemoved: (paths) => (props.onRemoved?.(paths), tabs.reload()),
        onRememberEditor: (path) => props.onRememberEditor?.(path),
        onChange: () => rerender((n) => n + 1),
      }),
    [],
  );
  runner.update({ session, watchFolder: props.watchFolder, editorPath: settings.photoEditorPath, onRemoved: (paths) => (props.onRemoved?.(paths), tabs.reload()) });
  useEffect(() => () => runner.dispose(), [runner]);

  const sorted = useMemo(() => sortShots(tabs.shots, sort), [tabs.shots, sort]);
  const focusId = focusOf(selection);
  const focusShot = tabs.shots.find((s) => s.id === focusId) ?? null;
  const photoReading = usePhotoReader(active ? infoPaths(sorted, filters) : [], session, focusShot?.path ?? null);
  const shownMarks = useMemo(() => ({ ...stored, ...photoReading.marks, ...pending }), [stored, photoReading.marks, pending]);
  const sheet = useMemo(() => filterSheet(sorted, filters, shownMarks), [sorted, filters, shownMarks]);
  const sheetIds = useMemo(() => sheet.map((s) => s.id), [sheet]);
  const focus = sheet.find((s) => s.id === focusId) ?? null;
  const copies = useLocalCopies(sheet);
  const hold = useHoldPreview(session);
  const preview = usePreviewWindow(sheet, { photoEditorPath: settings.photoEditorPath, watchFolder: props.watchFolder, session });
  const stageMessage = useStage({ on: settings.tetherStage, focus, session, turnOff: () => props.saveSettings({ tetherStage: false }) });

  const openFolder = (folder: ViewerFolder) => {
    const remembered = tabs.open(folder, selection.ids);
    if (remembered !== null) {
      restore.current = remembered;
      setPending({});
    }
  };

  // An open request from the main window (folders dropped on it) opens its folder once per id.
  const handledRequest = useRef<number | null>(null);
  useEffect(() => {
    if (!props.request || props.request.id === handledRequest.current) return;
    handledRequest.current = props.request.id;
    openFolder(props.request.folder);
  }, [props.request?.id]);
  const openedTether = useRef(false);
  useEffect(() => {
    if (!active || openedTether.current || props.request || tabs.tabs.length > 0) return;
    openedTether.current = true;
    if (settings.tetherFolder.trim()) openFolder({ source: "local", path: settings.tetherFolder.trim() });
  }, [active]);

  useEffect(() => {
    const restored = restore.current;
    restore.current = null;
    const outcome = followStep(follow.current, { shots: tabs.shots, sheet: sheetIds, selection, follow: settings.tetherFollowLatest, restore: restored });
    follow.current = outcome.memory;
    const same = outcome.selection.ids.join("\n") === selection.ids.join("\n") && outcome.selection.anchor === selection.anchor;
    if (!same) setSelection(outcome.selection);
    if (outcome.resend) {
      const at = focusOf(outcome.selection);
      preview.showIfOpen(at === null ? null : sheetIds.indexOf(at), outcome.selection.ids);
    }
  }, [tabs.shots, sheetIds.join("\n"), settings.tetherFollowLatest]);

  useEffect(() => {
    const stop = listen<{ path?: unknown }>("watch-download-finished", (event) => {
      const path = event.payload?.path;
      if (typeof path === "string" && tabs.active && isWatchedParentFolder(tabs.active, watchRows, path)) tabs.reload();
    }).catch(() => null);
    return () => void stop.then((s) => s?.());
  }, [tabs.active?.path, tabs.active?.source, watchRows]);

  // The workspace fills the window below its top, so the sheet scrolls and the panel stays put.
  const frame = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const resize = () => {
      setNavWidth((w) => clampNavWidth(w, window.innerWidth));
      const top = frame.current?.getBoundingClientRect().top ?? 0;
      if (frame.current?.offsetParent) setHeight(Math.max(420, Math.floor(window.innerHeight - top - window.scrollY - 16)));
    };
    resize();
    window.addEventListener("resize", resize);
    return () => window.removeEventListener("resize", resize);
  }, [active]);

  const pathsOf = (ids: readonly string[]) => inSheetOrder({ ids, anchor: null }, sheetIds).map((id) => sheet.find((s) => s.id === id)!.path);
  const pendingStore = {
    get: (path: string) => pending[path],
    set: (path: string, mark: TetherMark) => setPending((p) => ({ ...p, [path]: mark })),
    drop: (path: string) => setPending(({ [path]: _gone, ...rest }) => rest),
  };
  const changeSelected = (change: (mark: TetherMark) => TetherMark | null) =>
    void changeMarks({ session, paths: pathsOf(selection.ids), shown: shownMarks, change, pending: pendingStore });

  const withLocalCopies = async (paths: string[]) =>
    Promise.all(paths.map((p) => (isStoragePath(p) && session ? localCopyOfStorageFile(session, p).catch(() => p) : Promise.resolve(p))));

  const runAction = async (action: ViewerAction, paths: string[]) => runner.run(action, await withLocalCopies(paths));

  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target) || runner.uploadPaths !== null || drop || menu) return;
      const meaning = sheetKey(event);
      if (!meaning) return;
      event.preventDefault();
      if (meaning.kind === "upload") void runAction("upload", pathsOf(selection.ids));
      else if (meaning.kind === "preview") void preview.openAt(focusId ? sheetIds.indexOf(focusId) : 0, selection.ids);
      else if (meaning.kind === "selectAll") setSelection(selectAll(sheetIds));
      else if (meaning.kind === "step") setSelection(stepSelection(selection, sheetIds, meaning.step));
      else changeSelected(markChangeFor(meaning.key, meaning.stars));
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  });

  const startTransfer = async (target: DropTarget, dragged: ViewerDrag, copy: boolean) => {
    setDrop(null);
    const count = photoCount(dragged.paths.length);
    setProgress(`${copy ? "Copying" : "Moving"} ${count} to ${target.name}…`);
    setTransferError(null);
    setTransferring(true);
    try {
      const result = await transferPhotos({ session, dragged: { source: dragged.source === "storage" ? "storage" : "local", paths: dragged.paths }, target, copy });
      setProgress(result.done > 0 ? `${copy ? "Copied" : "Moved"} ${photoCount(result.done)} to ${target.name}.` : null);
      setTransferError(result.errors.length > 0 ? result.errors.slice(0, 3).join(" ") : null);
      if (result.removed.length > 0) props.onRemoved?.(result.removed);
      if (result.done > 0) tabs.reload();
    } catch (error) {
      setProgress(null);
      setTransferError(failureText(error, "Could not transfer those photos."));
    } finally {
      setTransferring(false);
    }
  };

  const onTileClick = (event: MouseEvent, index: number) => {
    if (lastClickDrag.current === sheetIds[index]) {
      lastClickDrag.current = null;
      return;
    }
    setSelection(clickSelection(selection, sheetIds, index, { toggle: event.metaKey || event.ctrlKey, range: event.shiftKey }));
  };
  const onTileDragStart = (event: DragEvent, index: number, image: HTMLImageElement | null) => {
    if (!tabs.active) return event.preventDefault();
    const id = sheetIds[index]!;
    const ids = selection.ids.includes(id) ? selection.ids : [id];
    if (!selection.ids.includes(id)) setSelection({ ids: [id], anchor: index });
    const paths = pathsOf(ids);
    const drag = { source: tabs.active.source, paths };
    setViewerDrag(drag);
    const text = paths.length === 1 ? sheet[index]!.name : `${paths.length} photos`;
    event.dataTransfer?.setData(viewerDragType, JSON.stringify(drag));
    event.dataTransfer?.setData("text/plain", text);
    showDragImage(event, text, image);
    lastClickDrag.current = id;
    setDragging(true);
  };

  const labels = tabLabels(tabs.tabs);
  const focusMark = focus ? (shownMarks[focus.path] ?? emptyMark()) : emptyMark();
  const notice = runner.notice;
  const messages: [string, string, boolean][] = [];
  if (stageMessage) messages.push(["stage", stageMessage, true]);
  if (notice) messages.push(["notice", notice.text, notice.kind === "error"]);
  if (progress) messages.push(["progress", progress, false]);
  if (transferError) messages.push(["transfer-error", transferError, true]);
  if (dragging) messages.push(["drag", "Drop on a folder to copy or move.", false]);
  if (tabs.error) messages.push(["load-error", tabs.error, true]);
  if (photoReading.error) messages.push(["meta-error", photoReading.error, true]);
  if (sheet.length === 0 && tabs.loading) messages.push(["loading", "Loading photos…", false]);
  else if (sheet.length === 0)
    messages.push(["empty", tabs.shots.length > 0 ? "No photos match this filter." : tabs.active ? "This folder has no photos." : "Choose a folder on this Mac, or in Ferry Lane. New tether photos appear in the session folder.", false]);

  if (!photosShown) return <IngestRenameSection settings={settings} onSave={(patch) => void props.saveSettings(patch)} />;
  return (
    <div ref={frame} class="viewer-workspace" style={{ gridTemplateColumns: `${navWidth}px 6px 1fr`, height: height === null ? undefined : `${height}px` }}>
      <FolderPanel
        session={session}
        tetherFolder={settings.tetherFolder}
        tethering={settings.tethering}
        selected={tabs.active}
        watchRows={watchRows}
        onSelect={openFolder}
        onDrop={(target, dragged) => {
          if (transferring || drop) return;
          setDragging(false);
          setDrop({ target, dragged });
        }}
      />
      <WidthSeparator width={navWidth} onWidth={(w, store) => {
        const next = clampNavWidth(w, window.innerWidth);
        setNavWidth(next);
        if (store) saveNavWidth(next);
      }} />
      <div class="viewer-main">
        <div role="group" aria-label="Open folders" class="viewer-tabs">
          {tabs.tabs.map((tab) => {
            const key = viewerFolderKey(tab);
            const current = tabs.active !== null && viewerFolderKey(tabs.active) === key;
            const close = () => {
              const next = tabs.close(tab);
              if (next !== null) {
                restore.current = next;
                setPending({});
              }
            };
            return (
              <div key={key} class={`viewer-tab${current ? " current" : ""}`} onAuxClick={(e) => e.button === 1 && close()}>
                <button type="button" aria-current={current ? "true" : undefined} onClick={() => openFolder(tab)}>{labels[key]}</button>
                <button type="button" aria-label={`Close ${labels[key]}`} onClick={close}>×</button>
              </div>
            );
          })}
        </div>
        <ViewBar
          filters={filters}
          onFilters={setFilters}
          sort={sort}
          onSort={setSort}
          thumbSize={thumb}
          onThumbSize={(size, save) => (setThumb(size), save && void props.saveSettings({ tetherThumbMin: size }))}
          selectedCount={selection.ids.length}
          focusKilled={focusMark.killed}
          onKill={() => changeSelected(() => ({ ...focusMark, killed: !focusMark.killed }))}
          stage={settings.tetherStage}
          onStage={(on) => void props.saveSettings({ tetherStage: on })}
        />
        <div class="viewer-messages">
          {messages.map(([key, text, error]) => (
            <p key={key} class={error ? "viewer-error" : "viewer-message"} role={error ? "alert" : "status"}>{text}</p>
          ))}
        </div>
        <ul class="viewer-sheet" role="listbox" aria-label="Photos" aria-multiselectable="true" tabIndex={0}>
          {sheet.map((photo, index) => (
            <PhotoTile
              key={photo.id}
              photo={photo}
              index={index}
              size={thumb}
              selected={selection.ids.includes(photo.id)}
              mark={shownMarks[photo.path]}
              info={photoReading.info[photo.path] as Record<string, unknown> | undefined}
              fields={settings.viewerMetaFields}
              localCopy={isStoragePath(photo.path) ? (copies ? copies[photo.path] ?? null : undefined) : null}
              session={session}
              hold={hold.bind({ path: photo.path, name: photo.name })}
              onClick={onTileClick}
              onDoubleClick={(e, i) => !e.metaKey && !e.ctrlKey && !e.shiftKey && !e.altKey && void preview.openAt(i, selection.ids)}
              onContextMenu={(e, i) => {
                e.preventDefault();
                const id = sheetIds[i]!;
                const ids = selection.ids.includes(id) ? selection.ids : [id];
                if (!selection.ids.includes(id)) setSelection({ ids: [id], anchor: i });
                setMenu({ x: e.clientX, y: e.clientY, paths: pathsOf(ids) });
              }}
              onDragStart={onTileDragStart}
              onDragEnd={() => {
                clearViewerDrag();
                setDragging(false);
              }}
            />
          ))}
        </ul>
        {hold.preview}
      </div>
      {menu ? (
        <ActionMenu
          x={menu.x}
          y={menu.y}
          busy={runner.busy}
          editorPath={runner.editorPath}
          signedIn={session !== null}
          onClose={() => setMenu(null)}
          onChoose={(action) => {
            const paths = menu.paths;
            setMenu(null);
            void runAction(action, paths);
          }}
        />
      ) : null}
      {drop ? (
        <TransferDialog
          count={drop.dragged.paths.length}
          folderName={drop.target.name}
          from={drop.dragged.source === "storage" ? "storage" : "local"}
          to={drop.target.source}
          onCancel={() => setDrop(null)}
          onChoose={(copy) => void startTransfer(drop.target, drop.dragged, copy)}
        />
      ) : null}
      {runner.uploadPaths && session ? (
        <UploadDialog
          session={session}
          count={runner.uploadPaths.length}
          busy={runner.busy}
          onStorage={(folder) => void runner.uploadToStorage(folder)}
          onDestinations={(ids) => void runner.uploadToDestinations(ids)}
          onClose={() => runner.closeUpload()}
        />
      ) : null}
    </div>
  );
}

function WidthSeparator({ width, onWidth }: { width: number; onWidth: (width: number, store: boolean) => void }) {
  const start = useRef<{ x: number; width: number } | null>(null);
  return (
    <div
      role="separator"
      tabIndex={0}
      aria-label="Folder list width"
      aria-orientation="vertical"
      aria-valuenow={width}
      class="viewer-width-separator"
      onKeyDown={(e) => {
        if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
        e.preventDefault();
        onWidth(width + (e.key === "ArrowRight" ? navWidthKeyStep : -navWidthKeyStep), true);
      }}
      onPointerDown={(e) => {
        start.current = { x: e.clientX, width };
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => start.current && onWidth(start.current.width + e.clientX - start.current.x, false)}
      onPointerUp={(e) => {
        if (start.current) onWidth(start.current.width + e.clientX - start.current.x, true);
        start.current = null;
      }}
    />
  );
}
