// The File Conversion card's rules: the card state read from the service's settings, the
// limits the client enforces and the exact body a save sends.
import type { ConversionSettings } from "./syncControl";

export type FileMode = "keep" | "replace";

export interface ConversionState {
  heifOn: boolean;
  heifPaused: boolean;
  heifEdge: string;
  heifSize: string;
  heifMode: FileMode;
  syncTarget: "jpeg" | "heif";
  resizeOn: boolean;
  resizeEdge: string;
  resizeSize: string;
  resizeMode: FileMode;
}

export const defaultConversionState: Readonly<ConversionState> = Object.freeze({
  heifOn: false,
  heifPaused: false,
  heifEdge: "",
  heifSize: "",
  heifMode: "keep",
  syncTarget: "jpeg",
  resizeOn: false,
  resizeEdge: "",
  resizeSize: "",
  resizeMode: "keep",
});

const limitText = (value: unknown, zeroIsEmpty: boolean): string => {
  if (value === undefined || value === null) return "";
  if (zeroIsEmpty && (value === 0 || value === "0")) return "";
  return String(value);
};

export function conversionStateOf(settings: Partial<ConversionSettings>): ConversionState {
  const resize = (settings.jpegResize ?? {}) as Partial<ConversionSettings["jpegResize"]>;
  return {
    heifOn: settings.enabled === true,
    heifPaused: settings.enabled === true && settings.isPaused === true,
    heifEdge: limitText(settings.maxEdge, true),
    heifSize: limitText(settings.maxMegabytes, false),
    heifMode: settings.keepOriginal === false ? "replace" : "keep",
    syncTarget: settings.syncTarget === "heif" ? "heif" : "jpeg",
    resizeOn: resize.enabled === true,
    resizeEdge: limitText(resize.maxEdge, false),
    resizeSize: limitText(resize.maxMegabytes, false),
    resizeMode: resize.keepOriginal === false ? "replace" : "keep",
  };
}

// Plain decimals only: Number() would also take "1e3", "0x200" and blanks.
function decimal(text: string): number | null {
  const trimmed = text.trim();
  return /^(?:\d+(?:\.\d*)?|\.\d+)$/.test(trimmed) ? Number(trimmed) : null;
}

const edgeOk = (text: string): boolean => {
  const value = decimal(text);
  return value !== null && value >= 320 && value <= 12000;
};
const sizeOk = (text: string): boolean => {
  const value = decimal(text);
  return value !== null && value >= 0.2 && value <= 40;
};

export const edgeError = "Longest edge must be between 320 and 12000 pixels.";
export const sizeError = "Maximum file size must be between 0.2 and 40 MB.";

/** The first limit problem of an edge and a size text, or null when both pass. */
export function limitCheck(edge: string, size: string): string | null {
  if (edge.trim() !== "" && !edgeOk(edge)) return edgeError;
  if (size.trim() !== "" && !sizeOk(size)) return sizeError;
  return null;
}

/** The limits a save sends: a value that fails its check is left out while the feature is off. */
export function limitsSent(edge: string, size: string, on: boolean): { maxEdge?: string; maxMegabytes?: string } {
  const sent: { maxEdge?: string; maxMegabytes?: string } = {};
  const e = edge.trim();
  const s = size.trim();
  if (on || e === "" || edgeOk(e)) sent.maxEdge = e;
  if (on || s === "" || sizeOk(s)) sent.maxMegabytes = s;
  return sent;
}

export interface SaveRequest {
  heif: { enabled: boolean; paused: boolean };
  resizeOn: boolean;
}

export const notLoadedText = "Conversion settings did not load, so nothing was saved.";
export const resizeEmptyText = "Set a longest edge or a maximum file size for JPEG resize.";

/** Steps 2 and 3 of a save: the problem that stops it, or null. */
export function conversionProblem(state: ConversionState, request: SaveRequest): string | null {
  if (request.heif.enabled) {
    const problem = limitCheck(state.heifEdge, state.heifSize);
    if (problem) return problem;
  }
  const resizeTouched = request.resizeOn || state.resizeEdge.trim() !== "" || state.resizeSize.trim() !== "";
  if (resizeTouched && request.resizeOn) {
    const bothEmpty = state.resizeEdge.trim() === "" && state.resizeSize.trim() === "";
    return limitCheck(state.resizeEdge, state.resizeSize) ?? (bothEmpty ? resizeEmptyText : null);
  }
  return null;
}

/** The body of `saveConversionSettings` for the card state and the request. */
export function conversionBody(state: ConversionState, request: SaveRequest): ConversionSettings {
  const enabled = request.heif.enabled;
  return {
    enabled,
    paused: enabled && request.heif.paused,
    ...limitsSent(state.heifEdge, state.heifSize, enabled),
    keepOriginal: state.heifMode === "keep",
    syncTarget: state.heifMode === "keep" ? state.syncTarget : "jpeg",
    jpegDestinationId: null,
    jpegResize: {
      enabled: request.resizeOn,
      ...limitsSent(state.resizeEdge, state.resizeSize, request.resizeOn),
      keepOriginal: state.resizeMode === "keep",
    },
  } as ConversionSettings;
}
