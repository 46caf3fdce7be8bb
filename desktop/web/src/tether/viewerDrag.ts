// Photos dragged within the viewer: one drag per page, its data type, and the small picture that
// follows the pointer. The payload lives here rather than in the drag data because a page may
// read the drag data only on drop, yet folder rows must decide on drag-over whether to accept.
export const viewerDragType = "application/x-ferrylane-viewer";

export interface ViewerDrag {
  source: string;
  paths: readonly string[];
}

let current: ViewerDrag | null = null;
let ghost: HTMLElement | null = null;

export const currentViewerDrag = (): ViewerDrag | null => current;

export function clearViewerDrag(): void {
  current = null;
  ghost?.remove();
  ghost = null;
}

/** Starts the page's drag; an empty path list clears it instead. */
export function setViewerDrag(drag: ViewerDrag): void {
  if (drag.paths.length === 0) return clearViewerDrag();
  current = { source: drag.source, paths: [...drag.paths] };
}

export const ghostSize = 48;

// Draws the picture scaled to cover the square, centred, as the tiles show it.
function coverCanvas(image: HTMLImageElement): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = ghostSize;
  canvas.height = ghostSize;
  const width = image.naturalWidth || ghostSize;
  const height = image.naturalHeight || ghostSize;
  const scale = Math.max(ghostSize / width, ghostSize / height);
  const drawn = { w: width * scale, h: height * scale };
  canvas.getContext("2d")?.drawImage(image, (ghostSize - drawn.w) / 2, (ghostSize - drawn.h) / 2, drawn.w, drawn.h);
  return canvas;
}

/** Uses a 48-pixel picture of the tile with its name beside it as the drag image. */
export function showDragImage(event: DragEvent, text: string, image: HTMLImageElement | null): HTMLElement {
  ghost?.remove();
  const element = document.createElement("div");
  element.className = "viewer-drag-ghost";
  // Kept off screen: the browser takes a snapshot of it, the page never shows it.
  element.style.cssText = "position:fixed;top:-200px;left:-200px;display:flex;align-items:center;gap:6px;pointer-events:none";
  const label = document.createElement("span");
  label.textContent = text;
  element.append(label);
  if (image) {
    const addCanvas = () => element.prepend(coverCanvas(image));
    if (image.complete && image.naturalWidth > 0) addCanvas();
    else image.addEventListener("load", addCanvas, { once: true });
  }
  document.body.append(element);
  ghost = element;
  event.dataTransfer?.setDragImage(element, 20, 20);
  return element;
}
