// The events between the main window's viewer and the stage and preview windows, and what the
// two screens need of the shell to hear and send them.
import type { Unlisten } from "../shell/ipc";

export const stageImageEvent = "tether-stage-image";
export const stageReadyEvent = "tether-stage-ready";
export const previewContextEvent = "tether-preview-context";
export const previewShowEvent = "tether-preview-show";
export const previewReadyEvent = "tether-preview-ready";
export const previewCloseRequestEvent = "tether-preview-close-request";
export const shotsRemovedEvent = "tether-shots-removed";
export const rememberEditorEvent = "tether-remember-editor";

export interface EventLink {
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
}

/** Subscribes to every event, then announces `ready`; the returned function ends the subscriptions. */
export function subscribeThenAnnounce(link: EventLink, handlers: Record<string, (payload: unknown) => void>, ready: string): () => void {
  let ended = false;
  const stops: Unlisten[] = [];
  void Promise.all(Object.entries(handlers).map(([event, handler]) => link.listen(event, handler)))
    .then((unlistens) => {
      stops.push(...unlistens);
      if (ended) stops.forEach((stop) => void stop());
      else void link.emit(ready).catch(() => {});
    })
    .catch(() => {});
  return () => {
    ended = true;
    stops.forEach((stop) => void stop());
  };
}

export const dataUrl = (base64: string): string => `data:image/jpeg;base64,${base64}`;
