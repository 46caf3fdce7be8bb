// The strip of the session's shots under the stage: a thumbnail or the file name per shot,
// clicks that select, and the current shot kept in view.
import { useEffect, useRef, useState } from "preact/hooks";
import type { TargetedMouseEvent } from "preact";
import type { Session } from "../app/session";
import { isStoragePath } from "../viewer/storagePaths";
import type { TileHoldHandlers } from "./holdPreview";
import { localFileOf } from "./mainImage";
import type { TetherMark } from "./marks";
import type { PreviewDeps } from "./previewDeps";
import type { ClickKeys, PreviewShot, ShotList } from "./previewShots";

export const filmstripEdge = 320;

interface ThumbProps {
  shot: PreviewShot;
  session: Session | null;
  copies: Readonly<Record<string, string>>;
  copiesReady: boolean;
  deps: Pick<PreviewDeps, "previews" | "storageThumbnailUrl">;
}

// Whether the element is in or near the strip's view. A session of hundreds of shots asks the
// back end only for the thumbnails one can see, ahead of the photo on the stage, and a tile
// scrolled away lets its picture go: the cache may have answered with a full-size preview,
// which the tile would otherwise keep past the cache's own memory bound.
function useNearView(element: { current: Element | null }): boolean {
  const observable = typeof IntersectionObserver !== "undefined";
  const [near, setNear] = useState(!observable);
  useEffect(() => {
    if (!observable || !element.current) return;
    const observer = new IntersectionObserver((entries) => setNear(entries[entries.length - 1]!.isIntersecting), { rootMargin: "0px 400px" });
    observer.observe(element.current);
    return () => observer.disconnect();
  }, []);
  return near;
}

function FilmstripThumb({ shot, session, copies, copiesReady, deps, near }: ThumbProps & { near: boolean }) {
  const local = localFileOf({ path: shot.path, session, copies, copiesReady });
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    if (!near) return setSrc(null);
    if (local) {
      setSrc(deps.previews.cachedPreview(local) ?? null);
      void deps.previews.photoPreview(local, filmstripEdge).then((preview) => live && preview && setSrc(preview), () => {});
    } else {
      setSrc(isStoragePath(shot.path) && copiesReady ? deps.storageThumbnailUrl(session, shot.path, filmstripEdge) : null);
    }
    return () => {
      live = false;
    };
  }, [shot.path, local, copiesReady, session, near]);
  return src ? <img src={src} alt="" draggable={false} onError={() => setSrc(null)} /> : <span class="tether-filmstrip-name">{shot.name}</span>;
}

export interface FilmstripProps extends Omit<ThumbProps, "shot"> {
  list: ShotList;
  markOf(path: string): TetherMark;
  onClick(index: number, keys: ClickKeys): void;
  onContextMenu(index: number, event: TargetedMouseEvent<HTMLElement>): void;
  holdHandlers?(shot: PreviewShot): TileHoldHandlers;
}

interface TileProps extends ThumbProps {
  index: number;
  classes: string;
  selected: boolean;
  isCurrent: boolean;
  currentRef: { current: HTMLButtonElement | null };
  onClick(index: number, keys: ClickKeys): void;
  onContextMenu(index: number, event: TargetedMouseEvent<HTMLElement>): void;
  hold?: TileHoldHandlers;
}

function FilmstripTile({ index, classes, selected, isCurrent, currentRef, onClick, onContextMenu, hold, ...thumb }: TileProps) {
  const own = useRef<HTMLButtonElement | null>(null);
  const near = useNearView(own);
  return (
    <button
      type="button"
      role="option"
      ref={(element) => {
        own.current = element;
        if (isCurrent) currentRef.current = element;
      }}
      class={classes}
      aria-selected={selected}
      aria-current={isCurrent ? "true" : undefined}
      aria-label={thumb.shot.name}
      title={thumb.shot.name}
      onClick={(event) => onClick(index, { toggle: event.metaKey || event.ctrlKey, range: event.shiftKey })}
      onContextMenu={(event) => onContextMenu(index, event)}
      {...(hold ?? {})}
    >
      <FilmstripThumb {...thumb} near={near || isCurrent} />
    </button>
  );
}

export function PreviewFilmstrip({ list, markOf, onClick, onContextMenu, holdHandlers, ...thumb }: FilmstripProps) {
  const current = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    current.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [list.index, list.shots.length]);
  return (
    <div class="tether-filmstrip" role="listbox" aria-label="Photos" aria-multiselectable="true">
      {list.shots.map((shot, index) => {
        const mark = markOf(shot.path);
        const selected = list.selected.includes(shot.id);
        const isCurrent = index === list.index;
        const classes = ["tether-filmstrip-item", selected && "is-selected", isCurrent && "is-current", mark.killed && "is-killed", mark.color && `is-${mark.color}`].filter(Boolean).join(" ");
        return (
          <FilmstripTile
            key={shot.id}
            shot={shot}
            {...thumb}
            index={index}
            classes={classes}
            selected={selected}
            isCurrent={isCurrent}
            currentRef={current}
            onClick={onClick}
            onContextMenu={onContextMenu}
            hold={holdHandlers?.(shot)}
          />
        );
      })}
    </div>
  );
}
