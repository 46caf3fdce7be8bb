// The two tether windows as the viewer drives them: the full-screen stage on a second display,
// which shows the focus photo, and the preview window, which browses the sheet.
import { useEffect, useRef, useState } from "preact/hooks";
import type { Session } from "../app/session";
import { failureText } from "../app/failureText";
import { emit, emitTo, invoke, listen, type Unlisten } from "../shell/ipc";
import { loadViewerPreview, nearbyViewerPreviews } from "../tether/previewCache";
import { storagePreviewUrl } from "./previewUrls";
import { isStoragePath, type ViewerPhoto } from "./storagePaths";
import { findMaterializedFiles } from "./viewerFolders";

export const stageFailedText = "A second display is not available.";
export const stageEdge = 2400;

/** What the stage shows of a photo: a drive copy or local photo by path, storage by address. */
export async function stageImage(photo: ViewerPhoto, session: Session | null): Promise<{ path: string; name: string; src?: string }> {
  if (!isStoragePath(photo.path)) return { path: photo.path, name: photo.name };
  const local = (await findMaterializedFiles([photo.path]).catch(() => ({}) as Record<string, string>))[photo.path];
  if (local) {
    const src = await loadViewerPreview(local, stageEdge);
    return src ? { path: local, name: photo.name, src } : { path: local, name: photo.name };
  }
  const src = session ? storagePreviewUrl(session, photo.path, stageEdge) : null;
  return src ? { path: photo.path, name: photo.name, src } : { path: photo.path, name: photo.name };
}

function useEvents(handlers: Record<string, () => void>): void {
  const current = useRef(handlers);
  current.current = handlers;
  useEffect(() => {
    const stops: Promise<Unlisten | null>[] = Object.keys(current.current).map((name) => listen(name, () => current.current[name]?.()).catch(() => null));
    return () => void stops.forEach((stop) => void stop.then((s) => s?.()));
  }, []);
}

export interface StageOptions {
  on: boolean;
  focus: ViewerPhoto | null;
  session: Session | null;
  turnOff: () => void;
}

/** Keeps the stage window in step with the setting; answers the stage message. */
export function useStage({ on, focus, session, turnOff }: StageOptions): string | null {
  const [message, setMessage] = useState<string | null>(null);
  const send = () => {
    if (!on || !focus) return;
    void stageImage(focus, session).then((image) => emit("tether-stage-image", image)).catch(() => undefined);
  };
  useEffect(() => {
    invoke("set_tether_stage", { open: on }).then(
      () => on && setMessage(null),
      (error) => {
        if (!on) return;
        setMessage(failureText(error, stageFailedText));
        turnOff();
      },
    );
  }, [on]);
  useEffect(send, [on, focus?.path]);
  useEvents({ "tether-stage-ready": send, "tether-stage-closed": () => on && turnOff() });
  return message;
}

export interface PreviewContext {
  photoEditorPath: string;
  watchFolder: string;
  session: Session | null;
}

interface Shown {
  index: number;
  selected: string[];
}

export function usePreviewWindow(sheet: readonly ViewerPhoto[], context: PreviewContext) {
  const open = useRef(false);
  const last = useRef<Shown | null>(null);
  const sheetRef = useRef(sheet);
  sheetRef.current = sheet;
  // The session travels only to the preview page, never to every window.
  const sendContext = () => void emitTo("tether-preview", "tether-preview-context", context).catch(() => undefined);
  const show = (shown: Shown | null) => {
    const shots = sheetRef.current;
    const index = shown ? Math.min(Math.max(0, shown.index), Math.max(0, shots.length - 1)) : undefined;
    last.current = shown;
    const thumbs = index === undefined ? {} : nearbyViewerPreviews(shots.map((s) => s.path), index);
    void emit("tether-preview-show", { shots, ...(shown ? { index, selected: shown.selected } : {}), thumbs }).catch(() => undefined);
  };
  useEffect(() => {
    if (open.current) sendContext();
  }, [context.photoEditorPath, context.watchFolder, context.session?.accessToken]);
  useEvents({
    "tether-preview-ready": () => {
      sendContext();
      show(last.current);
    },
    "tether-preview-close-request": () => void invoke("set_tether_preview", { open: false }).catch(() => undefined),
    "tether-preview-closed": () => void (open.current = false),
  });
  return {
    isOpen: () => open.current,
    /** Opens the window at a position; the selection sent is the photo alone unless it is selected. */
    async openAt(index: number, selection: readonly string[]): Promise<void> {
      const shots = sheetRef.current;
      if (shots.length === 0) return;
      const at = Math.min(Math.max(0, index), shots.length - 1);
      const id = shots[at]!.id;
      const inSheet = selection.filter((s) => shots.some((shot) => shot.id === s));
      sendContext();
      try {
        await invoke("set_tether_preview", { open: true });
        open.current = true;
      } catch {
        open.current = false;
        return;
      }
      show({ index: at, selected: inSheet.includes(id) ? inSheet : [id] });
    },
    showIfOpen(index: number | null, selected: readonly string[]): void {
      if (open.current) show(index === null ? null : { index, selected: [...selected] });
    },
  };
}
