// The stage window: the photo the main window sends, filling a second display on black.
import { useEffect, useState } from "preact/hooks";
import { stageImageEvent, stageReadyEvent, subscribeThenAnnounce, type EventLink } from "./previewEvents";
import "./stage.css";

export const stageEdge = 2400;

export interface StageDeps extends EventLink {
  photoPreview(path: string, edge: number): Promise<string | null>;
}

interface StageImage {
  name: string;
  src: string | null;
}

const text = (value: unknown): string => (typeof value === "string" ? value : value === undefined || value === null ? "" : String(value));

export function TetherStageScreen({ deps }: { deps: StageDeps }) {
  const [shown, setShown] = useState<StageImage>({ name: "", src: null });

  useEffect(() => {
    let latest = 0;
    const onImage = (payload: unknown) => {
      const request = ++latest;
      const record = (typeof payload === "object" && payload !== null ? payload : {}) as Record<string, unknown>;
      const name = text(record.name);
      const src = text(record.src);
      const path = text(record.path);
      if (src !== "" || path === "") {
        setShown({ name, src: src || null });
        return;
      }
      setShown({ name, src: null });
      deps.photoPreview(path, stageEdge).then(
        (preview) => request === latest && setShown({ name, src: preview }),
        () => {},
      );
    };
    return subscribeThenAnnounce(deps, { [stageImageEvent]: onImage }, stageReadyEvent);
  }, [deps]);

  return (
    <div class="tether-stage">
      {shown.src ? (
        <img src={shown.src} alt={shown.name} onError={() => setShown((s) => ({ ...s, src: null }))} />
      ) : (
        <p class="tether-stage-name">{shown.name || "Waiting for a photo"}</p>
      )}
    </div>
  );
}
