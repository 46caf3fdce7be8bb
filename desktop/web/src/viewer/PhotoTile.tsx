// One photo of the viewer's sheet: its picture, colour bar, name, information lines and marks.
import { useEffect, useRef, useState } from "preact/hooks";
import type { ViewerField } from "../app/appSettings";
import type { Session } from "../app/session";
import type { TileHoldHandlers } from "../tether/holdPreview";
import type { TetherMark } from "../tether/marks";
import { loadedViewerPreview, loadViewerPreview } from "../tether/previewCache";
import { storagePreviewUrl } from "./previewUrls";
import { formatCapturedAt } from "./sheetOrder";
import { isStoragePath, type ViewerPhoto } from "./storagePaths";

export const tileEdge = 560;

// What a tile out of view stands in as until it has been shown: its picture, the name and each
// information line, with the border and padding.
const standInHeight = (size: number, lines: number): number => size + 26 + 13 * lines;

/** The tile's picture: a local preview (of the Finder drive's copy too), else the storage address. */
export function useTilePicture(path: string, localCopy: string | null | undefined, session: Session | null): string | null {
  const local = isStoragePath(path) ? localCopy : path;
  const [src, setSrc] = useState<string | null>(() => (local ? loadedViewerPreview(local) : null));
  useEffect(() => {
    let live = true;
    if (local) {
      setSrc(loadedViewerPreview(local));
      void loadViewerPreview(local, tileEdge).then((next) => live && next && setSrc(next));
    } else if (localCopy !== undefined) {
      // Only once the local-copy look-up has answered: a drive copy saves a download.
      setSrc(session ? storagePreviewUrl(session, path, tileEdge) : null);
    }
    return () => void (live = false);
  }, [path, local, localCopy === undefined, session?.accessToken]);
  return src;
}

export interface TileProps {
  photo: ViewerPhoto;
  index: number;
  size: number;
  selected: boolean;
  mark: TetherMark | undefined;
  info: Record<string, unknown> | undefined;
  fields: readonly ViewerField[];
  localCopy: string | null | undefined;
  session: Session | null;
  hold: TileHoldHandlers;
  onClick: (event: MouseEvent, index: number) => void;
  onDoubleClick: (event: MouseEvent, index: number) => void;
  onContextMenu: (event: MouseEvent, index: number) => void;
  onDragStart: (event: DragEvent, index: number, image: HTMLImageElement | null) => void;
  onDragEnd: () => void;
}

function infoLine(field: ViewerField, info: Record<string, unknown> | undefined): string {
  const raw = info?.[field];
  const text = Array.isArray(raw) ? raw.join(", ") : typeof raw === "string" || typeof raw === "number" ? String(raw) : "";
  const trimmed = text.trim();
  return field === "capturedAt" ? formatCapturedAt(trimmed) : trimmed;
}

export function PhotoTile(props: TileProps) {
  const { photo, index, size, selected, mark, info, fields, hold } = props;
  const src = useTilePicture(photo.path, props.localCopy, props.session);
  const [broken, setBroken] = useState(false);
  const image = useRef<HTMLImageElement>(null);
  useEffect(() => setBroken(false), [src]);
  const lines = fields.map((field) => [field, infoLine(field, info)] as const).filter(([, text]) => text !== "");
  return (
    <li
      class={`viewer-tile${selected ? " selected" : ""}`}
      style={{ width: `${size}px`, containIntrinsicSize: `auto ${size}px auto ${standInHeight(size, lines.length)}px` }}
      aria-selected={selected}
      role="option"
      data-path={photo.path}
      draggable
      onClick={(e) => props.onClick(e, index)}
      onDblClick={(e) => props.onDoubleClick(e, index)}
      onContextMenu={(e) => props.onContextMenu(e, index)}
      onDragStart={(e) => props.onDragStart(e, index, image.current)}
      onDragEnd={props.onDragEnd}
      {...hold}
    >
      <div class="viewer-tile-picture" style={{ height: `${size}px` }}>
        {src && !broken ? <img ref={image} src={src} alt="" draggable={false} onError={() => setBroken(true)} /> : <span class="viewer-tile-standin">{photo.name}</span>}
      </div>
      {mark?.color ? <div class="viewer-tile-colour" data-colour={mark.color} /> : null}
      <div class="viewer-tile-name">{photo.name}</div>
      {lines.map(([field, text]) => (
        <div key={field} class="viewer-tile-line">{text}</div>
      ))}
      <div class="viewer-tile-marks">
        {mark?.killed ? <span>Killed</span> : null}
        {mark && mark.stars > 0 ? <span aria-label={`${mark.stars} stars`}>{"★".repeat(mark.stars)}</span> : null}
        {mark?.tagged ? <span>Tag</span> : null}
      </div>
    </li>
  );
}
