// The Share Folder window's form rules: the defaults for a newly handed path, the ZIP download
// count, and the QR file's proposed name and extension.
import type { ShareOptions } from "./shareOptions";

export function folderName(path: string): string {
  const segments = path.split("/").filter(Boolean);
  return segments[segments.length - 1] ?? "Gallery";
}

export function defaultShareOptions(path: string): ShareOptions {
  return {
    name: folderName(path),
    description: "",
    customLink: "",
    expiration: "never",
    password: "",
    layout: "masonry",
    thumbnailSize: "medium",
    showFilenames: true,
    showIPTC: false,
    allowDownloads: true,
    allowUploads: false,
    allowAutoDownload: false,
    proofing: { enabled: false, allowApprovals: true, allowRatings: true, allowNotes: false },
    selfieSearch: false,
    selfieAccess: "browse",
    selfieDescription: "",
    textSearch: false,
  };
}

export const maxDownloadsText = "Max download count needs to be a whole number, or left blank.";

/** The count typed (digits only, at least 1), null for blank; an error for anything else. */
export function parseMaxDownloads(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const count = /^\d+$/.test(trimmed) ? Number(trimmed) : NaN;
  if (!Number.isSafeInteger(count) || count < 1) throw new Error(maxDownloadsText);
  return count;
}

export function qrFileName(link: string): string {
  let path = link;
  try {
    path = new URL(link).pathname;
  } catch {
    // not a URL: its last segment all the same
  }
  const segment = path.replace(/\/+$/, "").split("/").pop() ?? "";
  return `${segment.replace(/[^A-Za-z0-9_.-]/g, "") || "gallery"}-qr.jpg`;
}

/** The chosen path with ".jpg" added when it has no JPEG extension, and whether it was added. */
export function jpegPath(path: string): { path: string; extended: boolean } {
  return /\.jpe?g$/i.test(path) ? { path, extended: false } : { path: `${path}.jpg`, extended: true };
}

export const baseName = (path: string): string => path.split(/[\\/]/).pop() ?? "";
