// The dialog's photo: the local copy of a photo sent from this Mac, else the image proxy's
// thumbnail, else the service preview, each falling back to the next when it fails to load.
// A click zooms to 100 % when the photo is larger than shown; face boxes sit over it.
import { useEffect, useRef, useState } from "preact/hooks";
import type { PendingCaption } from "../captionClient";
import { fetchCaptionImage, localScanPreviewUrl } from "../captionCache";
import type { CaptionSession } from "../captionRequests";
import { isLocalScanName } from "../peopleRules";
import { proxyThumbnailUrl } from "../../viewer/previewUrls";
import { DIALOG_PROXY_WIDTH, faceBoxMarks, panOffset, reviewPreviewCacheKey, reviewPreviewPath, zoomScale, type FaceBoxMark } from "./previewRules";

export interface ReviewPreviewProps {
  session: CaptionSession;
  item: PendingCaption;
  localPath: string | null;
  showBoxes: boolean;
  selectedFace: number | null;
  onSelectFace(faceIndex: number): void;
}

type Step = "local" | "proxy" | "service" | "none";
const nextStep: Record<Step, Step> = { local: "proxy", proxy: "service", service: "none", none: "none" };

/** The preview chain: which source is tried, and the address it gave (null while waiting). */
function usePreviewSource(session: CaptionSession, item: PendingCaption, localPath: string | null) {
  const storagePath = String(item.filePath ?? "");
  const cacheKey = reviewPreviewCacheKey(item);
  const identity = [cacheKey, storagePath, localPath ?? ""].join("\u0000");
  const first: Step = isLocalScanName(storagePath) ? "local" : "proxy";
  const [state, setState] = useState<{ identity: string; step: Step; url: string | null }>({ identity, step: first, url: null });
  const current = state.identity === identity ? state : { identity, step: first, url: null };
  const advance = () => setState((s) => (s.identity === identity ? { identity, step: nextStep[s.step], url: null } : s));

  useEffect(() => {
    if (state.identity !== identity) setState(current);
  }, [identity]);

  useEffect(() => {
    if (current.url !== null || current.step === "none") return;
    let live = true;
    const show = (url: string | null) => live && (url ? setState({ identity, step: current.step, url }) : advance());
    if (current.step === "local") void localScanPreviewUrl(storagePath, localPath).then(show, () => show(null));
    else if (current.step === "proxy") show(proxyThumbnailUrl(session, storagePath, DIALOG_PROXY_WIDTH));
    else void fetchCaptionImage(session, reviewPreviewPath(item), cacheKey, "previews").then(show, () => show(null));
    return () => void (live = false);
  }, [identity, current.step, current.url === null]);

  return { step: current.step, url: current.url, failed: advance, identity };
}

function FaceBoxes({ marks, selectedFace, onSelect }: { marks: FaceBoxMark[]; selectedFace: number | null; onSelect(faceIndex: number): void }) {
  return (
    <>
      {marks.map((m) => {
        const select = (e: Event) => {
          e.stopPropagation();
          onSelect(m.faceIndex);
        };
        const classes = ["face-box", `tone-${m.tone}`, m.backdropPrint ? "is-backdrop" : "", selectedFace === m.faceIndex ? "is-selected" : ""].filter(Boolean).join(" ");
        return (
          <div
            key={m.faceIndex}
            class={classes}
            role="button"
            tabIndex={0}
            aria-label={m.label}
            style={{ left: `${m.box.left * 100}%`, top: `${m.box.top * 100}%`, width: `${m.box.width * 100}%`, height: `${m.box.height * 100}%` }}
            onClick={select}
            onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), select(e))}
          >
            <span class={`face-box-label${m.labelBelow ? " below" : ""}`}>{m.label}</span>
          </div>
        );
      })}
    </>
  );
}

export function ReviewPreview({ session, item, localPath, showBoxes, selectedFace, onSelectFace }: ReviewPreviewProps) {
  const source = usePreviewSource(session, item, localPath);
  const [zoom, setZoom] = useState<number | null>(null);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const image = useRef<HTMLImageElement>(null);
  const viewport = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setZoom(null);
    setOffset({ x: 0, y: 0 });
  }, [source.identity]);

  if (source.step === "none") return <div class="review-preview caption-img-fallback">No image</div>;
  if (source.url === null) return <div class="review-preview caption-img-fallback">…</div>;

  const toggleZoom = () => {
    if (zoom !== null) {
      setZoom(null);
      setOffset({ x: 0, y: 0 });
      return;
    }
    const img = image.current;
    const scale = img ? zoomScale(img.naturalWidth, img.clientWidth || img.getBoundingClientRect().width) : null;
    if (scale !== null) setZoom(scale);
  };
  const pan = (e: PointerEvent) => {
    const box = viewport.current?.getBoundingClientRect();
    const img = image.current;
    if (zoom === null || !box || !img || box.width <= 0 || box.height <= 0) return;
    const fx = (e.clientX - box.left) / box.width;
    const fy = (e.clientY - box.top) / box.height;
    setOffset({ x: panOffset(img.clientWidth, zoom, box.width, fx), y: panOffset(img.clientHeight, zoom, box.height, fy) });
  };
  const faces = Array.isArray(item.recognizedFaces) ? (item.recognizedFaces as Record<string, unknown>[]) : [];
  const transform = zoom === null ? undefined : `translate(${offset.x}px, ${offset.y}px) scale(${zoom})`;

  return (
    <div
      ref={viewport}
      class={`review-preview${zoom !== null ? " is-zoomed" : ""}`}
      role="button"
      tabIndex={0}
      aria-label={zoom !== null ? "Click to fit image in view" : "Click to zoom to 100%"}
      title={zoom !== null ? "Click to fit image in view" : "Click to zoom to 100%"}
      onClick={toggleZoom}
      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && e.target === e.currentTarget && (e.preventDefault(), toggleZoom())}
      onPointerMove={pan}
    >
      <div class="review-preview-frame" style={transform ? { transform } : undefined}>
        <img ref={image} src={source.url} alt={String(item.filePath ?? "")} data-source={source.step} onError={source.failed} />
        {showBoxes && <FaceBoxes marks={faceBoxMarks(faces)} selectedFace={selectedFace} onSelect={onSelectFace} />}
      </div>
    </div>
  );
}
