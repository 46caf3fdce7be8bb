// The preview window: the current shot large on the stage with zoom and its histogram, the
// mark editor, a filmstrip of the session's shots and the metadata panel beside them. The main
// window's viewer sends the shots; this window sends its requests back as events.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { TargetedMouseEvent } from "preact";
import type { Session } from "../app/session";
import { isStoragePath } from "../viewer/storagePaths";
import { useHoldPreview } from "./holdPreview";
import { fallbackImage, loadMainImage, loadZoomedImage, localFileOf, type PhotoSource } from "./mainImage";
import { marksChangedEvent } from "./marksStore";
import { PanelSeparator } from "./PanelSeparator";
import type { PreviewContext, PreviewDeps } from "./previewDeps";
import { previewCloseRequestEvent, previewContextEvent, previewReadyEvent, previewShowEvent, rememberEditorEvent, shotsRemovedEvent, subscribeThenAnnounce } from "./previewEvents";
import { PreviewFilmstrip } from "./PreviewFilmstrip";
import { PreviewHistogram } from "./PreviewHistogram";
import { isTypingTarget, keyAction } from "./previewKeys";
import { mainPreviewEdge, panelWidthStorageKey, readStoredPanelWidth } from "./previewLayout";
import { applyShow, clickShot, currentShot, dropPaths, emptyShotList, stepShot, targetShots, type ShotList, type ShowPayload } from "./previewShots";
import { zoomReadout } from "./previewZoom";
import { usePreviewMarks } from "./usePreviewMarks";
import { usePreviewZoom } from "./usePreviewZoom";
import "./preview.css";

interface Menu {
  x: number;
  y: number;
  paths: string[];
}

interface Copies {
  map: Record<string, string>;
  readyFor: string | null;
}

/** A sign-in from another window, or null when it is not a whole one. */
export function signedInSession(value: unknown): Session | null {
  const s = record(value);
  return typeof s.accessToken === "string" && s.accessToken !== "" && typeof s.username === "string" && typeof s.serverUrl === "string" ? (s as unknown as Session) : null;
}

const record = (value: unknown): Record<string, unknown> => (typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {});

export function TetherPreviewScreen({ deps }: { deps: PreviewDeps }) {
  const [list, setList] = useState<ShotList>(emptyShotList);
  const [context, setContext] = useState<PreviewContext>({});
  const [session, setSession] = useState<Session | null>(null);
  const [copies, setCopies] = useState<Copies>({ map: {}, readyFor: null });
  const [menu, setMenu] = useState<Menu | null>(null);
  const [panelWidth, setPanelWidth] = useState(() => readStoredPanelWidth(deps.storage.getItem(panelWidthStorageKey), window.innerWidth));
  const [resizing, setResizing] = useState(false);
  // Each picture names the shot it belongs to: until the new shot's first picture comes, the
  // previous shot's must not show under the new name.
  const [main, setMain] = useState<{ path: string; src: string | null }>({ path: "", src: null });
  const [large, setLarge] = useState<{ path: string; src: string | null }>({ path: "", src: null });
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);

  const paths = useMemo(() => list.shots.map((s) => s.path), [list.shots]);
  const pathsKey = paths.join("\n");
  const marks = usePreviewMarks(deps, paths, session);
  const zoom = usePreviewZoom(deps.storage, natural);
  const current = currentShot(list);
  const copiesReady = copies.readyFor === pathsKey;
  const sourceOf = (path: string): PhotoSource => ({ path, session, copies: copies.map, copiesReady });
  const hold = useHoldPreview(session);

  // However long the session grows, the shot on screen and its neighbours stay cached.
  useEffect(() => {
    deps.previews.keepAround?.(list.shots.map((shot) => localFileOf(sourceOf(shot.path)) ?? shot.path), list.index);
  }, [pathsKey, list.index, copies.map]);

  useEffect(() => {
    let sent = false;
    void deps.loadSession().then((stored) => !sent && setSession(stored), () => {});
    marks.reloadStored();
    return subscribeThenAnnounce(
      deps,
      {
        [marksChangedEvent]: () => marks.reloadStored(),
        [previewShowEvent]: (payload) => {
          const show = record(payload) as ShowPayload & { thumbs?: unknown };
          for (const [path, src] of Object.entries(record(show.thumbs))) if (typeof src === "string") deps.previews.seedPreview(path, 560, src);
          setList((before) => applyShow(before, show));
        },
        [previewContextEvent]: (payload) => {
          const next = record(payload);
          setContext(next);
          // The main window sends its sign-in to this window alone; it replaces the stored one.
          if ("session" in next) {
            sent = true;
            setSession(signedInSession(next.session));
          }
        },
      },
      previewReadyEvent,
    );
  }, [deps]);

  useEffect(() => {
    let live = true;
    const storage = paths.filter(isStoragePath);
    if (storage.length === 0) {
      setCopies((c) => ({ map: c.map, readyFor: pathsKey }));
      return;
    }
    void deps.findLocalCopies(storage).then(
      (found) => live && setCopies((c) => ({ map: { ...c.map, ...found }, readyFor: pathsKey })),
      () => live && setCopies((c) => ({ map: c.map, readyFor: pathsKey })),
    );
    return () => {
      live = false;
    };
  }, [pathsKey]);

  // The main image chain of the current shot.
  const currentPath = current?.path ?? "";
  const currentCopy = currentPath ? (copies.map[currentPath] ?? "") : "";
  // A new list does not reload a local shot that stays current; a storage shot waits for its copies.
  const currentReady = isStoragePath(currentPath) ? copiesReady : true;
  useEffect(() => {
    let live = true;
    setLarge({ path: "", src: null });
    setNatural(null);
    setMain({ path: currentPath, src: null });
    const edge = mainPreviewEdge(window.innerWidth, window.innerHeight, window.devicePixelRatio);
    const neighbours = [list.shots[list.index - 1], list.shots[list.index + 1]]
      .map((shot) => (shot ? localFileOf(sourceOf(shot.path)) : null))
      .filter((p): p is string => p !== null);
    void loadMainImage({ ...sourceOf(currentPath), edge, neighbours }, deps, (src) => live && setMain({ path: currentPath, src }), () => live);
    return () => {
      live = false;
    };
  }, [currentPath, session, currentCopy, currentReady]);

  // The large image while zoomed.
  const zoomed = zoom.zoom !== "fit";
  useEffect(() => {
    let live = true;
    if (!zoomed || !currentPath) return;
    void loadZoomedImage(sourceOf(currentPath), deps).then((src) => live && setLarge({ path: currentPath, src }));
    return () => {
      live = false;
    };
  }, [zoomed, currentPath, currentCopy, session]);

  const mainSrc = main.path === currentPath ? main.src : null;
  const largeSrc = large.path === currentPath ? large.src : null;
  const shownSrc = zoomed && largeSrc ? largeSrc : mainSrc;
  const onImageError = () => {
    if (shownSrc === largeSrc && largeSrc) return setLarge({ path: currentPath, src: null });
    setMain({ path: currentPath, src: current ? fallbackImage(sourceOf(current.path), shownSrc ?? "", deps) : null });
  };

  // The viewer's actions: storage photos are fetched into local files first when signed in.
  const [, setActionsChanged] = useState(0);
  const actions = useMemo(
    () =>
      deps.createActions?.({
        session: null,
        watchFolder: "",
        editorPath: "",
        onRemoved(removed) {
          setList((before) => dropPaths(before, removed));
          void deps.emit(shotsRemovedEvent, { paths: removed }).catch(() => {});
        },
        onRememberEditor: (path) => void deps.emit(rememberEditorEvent, { path }).catch(() => {}),
        onChange: () => setActionsChanged((n) => n + 1),
      }) ?? null,
    [deps],
  );
  useEffect(() => () => actions?.dispose(), [actions]);
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  actions?.update({ session, watchFolder: text(context.watchFolder), editorPath: text(context.photoEditorPath) });
  async function localPaths(chosen: readonly string[]): Promise<string[]> {
    if (!session) return [...chosen];
    return Promise.all(chosen.map((path) => (isStoragePath(path) ? deps.fetchStorageFile(session, path).catch(() => path) : path)));
  }
  async function runAction(action: string, chosen: readonly string[]) {
    if (!actions || chosen.length === 0) return;
    await actions.run(action, await localPaths(chosen));
  }
  const notice = actions?.notice ?? null;
  const uploading = Boolean(actions?.uploadPaths && session);

  // The keyboard, through the latest render's state.
  const keyState = useRef({ list, menu, uploading });
  keyState.current = { list, menu, uploading };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { list: now, menu: openMenu, uploading: dialogOpen } = keyState.current;
      if (event.defaultPrevented || dialogOpen || isTypingTarget(event.target)) return;
      const targets = targetShots(now).map((s) => [s.path, marks.markOf(s.path)] as [string, ReturnType<typeof marks.markOf>]);
      const action = keyAction(event, openMenu !== null, targets);
      if (!action) return;
      event.preventDefault();
      if (action.kind === "upload") void runAction("upload", targets.map(([path]) => path));
      else if (action.kind === "close-menu") setMenu(null);
      else if (action.kind === "close") void deps.emit(previewCloseRequestEvent).catch(() => {});
      else if (action.kind === "step") setList((before) => stepShot(before, action.delta));
      else void marks.apply(action.marks);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const openMenu = (event: TargetedMouseEvent<HTMLElement>, index: number | null) => {
    event.preventDefault();
    if (!deps.ContextMenu) return;
    let chosen = list;
    const clicked = index === null ? null : list.shots[index];
    if (clicked && !list.selected.includes(clicked.id)) {
      chosen = clickShot(list, index!, { toggle: false, range: false });
      setList(chosen);
    }
    const targets = targetShots(chosen).map((s) => s.path);
    setMenu({ x: event.clientX, y: event.clientY, paths: targets.length > 0 ? targets : clicked ? [clicked.path] : [] });
  };

  const currentMark = current ? marks.markOf(current.path) : null;
  const selectedCount = list.selected.length;
  const rootClass = ["tether-preview-window", currentMark?.color && `is-${currentMark.color}`, resizing && "is-resizing"].filter(Boolean).join(" ");
  const Menu = deps.ContextMenu;
  const Upload = deps.UploadDialog;
  const rank = currentMark ? (currentMark.killed ? "✕" : "★".repeat(currentMark.stars)) : "";

  return (
    <div class={rootClass} style={{ gridTemplateColumns: `minmax(0, 1fr) ${panelWidth}px` }} onContextMenu={(event) => event.preventDefault()}>
      <div class="tether-preview-rank" aria-hidden="true">
        {rank}
      </div>
      <div class="tether-preview-frame">
        <div
          ref={zoom.stage}
          class={`tether-preview-stage${zoomed ? " is-zoomed" : ""}${zoom.panning ? " is-panning" : ""}`}
          {...zoom.stageHandlers}
          onContextMenu={(event) => openMenu(event, null)}
        >
          {shownSrc ? (
            <div class="tether-preview-zoom" style={zoom.box ? { width: `${zoom.box.width}px`, height: `${zoom.box.height}px` } : undefined}>
              <img
                key={currentPath}
                src={shownSrc}
                alt={current?.name ?? ""}
                draggable={false}
                style={zoom.box && natural && zoom.zoom !== "fit" ? { width: `${Math.max(1, natural.width * zoom.zoom)}px`, height: `${Math.max(1, natural.height * zoom.zoom)}px` } : undefined}
                onLoad={(event) => setNatural({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
                onError={onImageError}
              />
            </div>
          ) : (
            <p class="tether-preview-empty">{current?.name || "Waiting for a photo"}</p>
          )}
        </div>
        <PreviewHistogram src={shownSrc} />
        {current && currentMark && (
          <div class="tether-preview-tools">
            <span class="tether-preview-name">{selectedCount > 1 ? `${selectedCount} photos` : current.name}</span>
            <deps.MarkEditor mark={currentMark} onChange={(mark) => void marks.apply(targetShots(list).map((s) => [s.path, mark]))} />
            <div class="tether-preview-zoom-group" role="group" aria-label="Zoom">
              <button type="button" aria-label="Zoom out" onClick={zoom.zoomOut}>
                −
              </button>
              <span class="tether-preview-zoom-readout">{zoomReadout(zoom.zoom)}</span>
              <button type="button" aria-label="Zoom in" onClick={zoom.zoomIn}>
                +
              </button>
              <button type="button" aria-pressed={zoom.zoom === "fit"} onClick={zoom.fit}>
                Fit
              </button>
              <button type="button" aria-pressed={zoom.zoom === 1} onClick={zoom.actualSize}>
                100%
              </button>
            </div>
            {notice && (
              <p class={`tether-preview-notice${notice.kind === "error" ? " is-error" : ""}`} role={notice.kind === "error" ? "alert" : "status"}>
                {notice.text}
              </p>
            )}
          </div>
        )}
        <PreviewFilmstrip
          list={list}
          markOf={marks.markOf}
          session={session}
          copies={copies.map}
          copiesReady={copiesReady}
          deps={deps}
          onClick={(index, keys) => setList((before) => clickShot(before, index, keys))}
          onContextMenu={(index, event) => openMenu(event, index)}
          holdHandlers={(shot) => hold.bind({ path: shot.path, name: shot.name })}
        />
        {hold.preview}
      </div>
      <PanelSeparator
        width={panelWidth}
        dragging={resizing}
        onDragging={setResizing}
        onResize={setPanelWidth}
        onCommit={(width) => deps.storage.setItem(panelWidthStorageKey, String(width))}
      />
      <div class="tether-preview-iptc">
        {current && <deps.MetadataGrid path={current.path} paths={targetShots(list).map((s) => s.path)} user={session} />}
      </div>
      {uploading && Upload && actions && session && (
        <Upload
          session={session}
          count={actions.uploadPaths?.length ?? 0}
          busy={actions.busy}
          onStorage={(folder) => void actions.uploadToStorage(folder)}
          onDestinations={(ids) => void actions.uploadToDestinations(ids)}
          onClose={() => actions.closeUpload()}
        />
      )}
      {menu && Menu && (
        <Menu
          x={menu.x}
          y={menu.y}
          busy={actions?.busy ?? false}
          editorPath={actions?.editorPath ?? ""}
          signedIn={session !== null}
          onClose={() => setMenu(null)}
          onChoose={(action) => {
            setMenu(null);
            void runAction(action, menu.paths);
          }}
        />
      )}
    </div>
  );
}
