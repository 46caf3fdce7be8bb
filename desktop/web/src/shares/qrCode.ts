// The gallery link as a QR code: drawn into the window's canvas, and saved as a JPEG with a
// white margin around it.
import QRCode from "qrcode";
import { confirmDialog } from "../caption/confirmDialog";
import { invoke } from "../shell/ipc";
import { baseName, jpegPath, qrFileName } from "./shareFolderForm";

export const qrDrawing = { width: 240, margin: 2, errorCorrectionLevel: "M", color: { dark: "#121331", light: "#ffffff" } } as const;
const image = { size: 880, code: 784, margin: 48, quality: 0.92 } as const;

export function drawQrCode(canvas: HTMLCanvasElement, link: string): Promise<void> {
  return QRCode.toCanvas(canvas, link, qrDrawing);
}

/** The saved image as Base64 JPEG bytes. */
export function qrJpegBase64(qr: HTMLCanvasElement): string {
  const canvas = document.createElement("canvas");
  canvas.width = image.size;
  canvas.height = image.size;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Could not draw the QR code.");
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, image.size, image.size);
  context.imageSmoothingEnabled = false;
  context.drawImage(qr, image.margin, image.margin, image.code, image.code);
  const url = canvas.toDataURL("image/jpeg", image.quality);
  const comma = url.indexOf(",");
  if (!url.startsWith("data:image/jpeg") || comma < 0) throw new Error("Could not save the QR code.");
  return url.slice(comma + 1);
}

const exists = (path: string): Promise<boolean> => invoke("local_file_size", { path }).then(
  () => true,
  () => false,
);

const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === "string" ? error : "") || "The QR code could not be saved.";

/**
 * Asks where to save, writes the JPEG and answers the success text; null when the user
 * cancelled or declined to replace a file.
 */
export async function saveQrCode(qr: HTMLCanvasElement, link: string): Promise<string | null> {
  const chosen = await invoke<string | null>("dialog.save", {
    title: "Save QR code",
    defaultPath: qrFileName(link),
    filters: [{ name: "JPEG", extensions: ["jpg", "jpeg"] }],
  });
  if (typeof chosen !== "string" || !chosen) return null;
  const target = jpegPath(chosen);
  // The save dialog confirmed the name typed, not the one with ".jpg" added.
  if (target.extended && (await exists(target.path))) {
    const replace = await confirmDialog(`“${baseName(target.path)}” already exists. Replace it?`);
    if (!replace) return null;
  }
  const data = qrJpegBase64(qr);
  try {
    await invoke("write_downloaded_file", { path: target.path, dataBase64: data });
  } catch (error) {
    throw new Error(errorText(error));
  }
  return `Saved ${baseName(target.path) || "QR code"}.`;
}
