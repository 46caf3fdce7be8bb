// Preparing photos for the caption service in the webview: whole photos re-encoded as JPEG
// when they are PNG or large, and face crops for the library. The sizes are pure functions;
// decoding and encoding use the page's bitmap and canvas.

export const LARGEST_UNCHANGED_JPEG = 4 * 1024 * 1024;
export const LONG_EDGE = 2048;
export const JPEG_QUALITY = 0.88;
export const CROP_LONG_EDGE = 640;
export const CROP_QUALITY = 0.9;
const SMALLEST_FACE = 10;

export interface FaceBox {
  Left: number;
  Top: number;
  Width: number;
  Height: number;
}

export interface Size {
  width: number;
  height: number;
}

/** The size whose long edge is at most the cap, each side rounded and at least 1. */
export function scaledSize(width: number, height: number, cap: number): Size {
  const long = Math.max(width, height);
  if (long <= cap) return { width, height };
  const scale = cap / long;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export interface CropPlan {
  x: number;
  y: number;
  width: number;
  height: number;
  output: Size;
}

/** The crop of one face with its margins, kept inside the photo; too small a face fails. */
export function faceCropPlan(photo: Size, box: FaceBox, cap = CROP_LONG_EDGE): CropPlan {
  const { width: w, height: h } = photo;
  const left = Math.max(0, Math.floor(box.Left * w));
  const top = Math.max(0, Math.floor(box.Top * h));
  const width = Math.min(w - left, Math.ceil(box.Width * w));
  const height = Math.min(h - top, Math.ceil(box.Height * h));
  if (!(width >= SMALLEST_FACE) || !(height >= SMALLEST_FACE)) throw new Error("Face region too small");
  const mx = Math.round(width * 0.1);
  const my = Math.round(height * 0.1);
  const x = Math.max(0, left - mx);
  const y = Math.max(0, top - my);
  const cropWidth = Math.min(w - x, width + 2 * mx);
  const cropHeight = Math.min(h - y, height + 2 * my);
  return { x, y, width: cropWidth, height: cropHeight, output: scaledSize(cropWidth, cropHeight, cap) };
}

type Named = { type?: string; name?: string };
const typeOrName = (file: Named, types: RegExp, extensions: RegExp): boolean => types.test(file.type ?? "") || extensions.test(file.name ?? "");

export const isJpegOrPngFile = (file: Named): boolean => typeOrName(file, /image\/(jpeg|jpg|png)/i, /\.(jpe?g|png)$/i);
export const isJpegFile = (file: Named): boolean => typeOrName(file, /image\/(jpeg|jpg)/i, /\.jpe?g$/i);

/** The name of a re-encoded photo: the source name without its last extension, then ".jpg". */
export function jpegNameFor(name: string, fallback: string): string {
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : dot === 0 ? "" : name;
  return `${stem || fallback}.jpg`;
}

export async function decodeImage(file: Blob): Promise<ImageBitmap> {
  if (typeof createImageBitmap === "function") {
    try {
      return await createImageBitmap(file, { imageOrientation: "from-image" });
    } catch {
      try {
        return await createImageBitmap(file);
      } catch {
        // Fall through to an image element.
      }
    }
  }
  const url = URL.createObjectURL(file);
  try {
    const image = new Image();
    await new Promise<void>((resolve, reject) => {
      image.onload = () => resolve();
      image.onerror = () => reject(new Error("Could not read image"));
      image.src = url;
    });
    return await createImageBitmap(image);
  } finally {
    URL.revokeObjectURL(url);
  }
}

function canvasOf(size: Size): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D | null } {
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  return { canvas, context: canvas.getContext("2d") };
}

export async function decodeImageScaled(file: Blob, cap = LONG_EDGE): Promise<ImageBitmap> {
  const bitmap = await decodeImage(file);
  const size = scaledSize(bitmap.width, bitmap.height, cap);
  if (size.width === bitmap.width && size.height === bitmap.height) return bitmap;
  const { canvas, context } = canvasOf(size);
  if (!context) {
    bitmap.close();
    throw new Error("Could not prepare image");
  }
  context.drawImage(bitmap, 0, 0, size.width, size.height);
  bitmap.close();
  return createImageBitmap(canvas);
}

const toBlob = (canvas: HTMLCanvasElement, quality: number): Promise<Blob | null> =>
  new Promise((resolve) => canvas.toBlob((blob) => resolve(blob), "image/jpeg", quality));

// Draws the bitmap at its size and encodes it; null when the canvas cannot.
async function encodeBitmap(bitmap: ImageBitmap, source: File, fallbackName: string): Promise<File | null> {
  const { canvas, context } = canvasOf({ width: bitmap.width, height: bitmap.height });
  if (!context) return null;
  context.drawImage(bitmap, 0, 0);
  const blob = await toBlob(canvas, JPEG_QUALITY);
  if (!blob) return null;
  return new File([blob], jpegNameFor(source.name, fallbackName), { type: "image/jpeg", lastModified: source.lastModified });
}

/** The photo as the service takes it: small JPEGs unchanged, everything else a JPEG of at most 2,048 px. */
export async function prepareCaptionImage(file: File, options: { forceEncode?: boolean } = {}): Promise<File> {
  if (!isJpegOrPngFile(file)) return file;
  const bitmap = await decodeImageScaled(file, LONG_EDGE);
  try {
    if (!options.forceEncode && isJpegFile(file) && file.size <= LARGEST_UNCHANGED_JPEG) return file;
    return (await encodeBitmap(bitmap, file, "upload")) ?? file;
  } finally {
    bitmap.close();
  }
}

export async function encodeAsJpegFile(file: File): Promise<File> {
  const bitmap = await decodeImageScaled(file, LONG_EDGE);
  try {
    const encoded = await encodeBitmap(bitmap, file, "caption");
    if (!encoded) throw new Error("Could not prepare image");
    return encoded;
  } finally {
    bitmap.close();
  }
}

export async function cropFaceImage(file: Blob, box: FaceBox, cap = CROP_LONG_EDGE): Promise<string> {
  const bitmap = await decodeImageScaled(file, LONG_EDGE);
  try {
    const plan = faceCropPlan({ width: bitmap.width, height: bitmap.height }, box, cap);
    const { canvas, context } = canvasOf(plan.output);
    if (!context) throw new Error("Could not prepare face crop");
    context.drawImage(bitmap, plan.x, plan.y, plan.width, plan.height, 0, 0, plan.output.width, plan.output.height);
    return canvas.toDataURL("image/jpeg", CROP_QUALITY);
  } finally {
    bitmap.close();
  }
}

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("Could not read file")));
    reader.onerror = () => reject(new Error("Could not read file"));
    reader.readAsDataURL(file);
  });
}
