// Local photos still being copied, sent or scanned, shown beside the review queue.
import { useEffect, useState } from "preact/hooks";
import { imageMimeForPath } from "../captionCache";
import { readLocalBytes } from "../../viewer/localFileBytes";
import { incomingPhaseText, type IncomingEntry } from "../local/incoming";
import { showsIncomingPreview } from "./incomingEntries";

function useLocalPreview(entry: IncomingEntry): string | null {
  const [url, setUrl] = useState<string | null>(null);
  const shown = showsIncomingPreview(entry);
  useEffect(() => {
    setUrl(null);
    if (!shown) return;
    let current = true;
    let made: string | null = null;
    readLocalBytes(entry.path).then(
      (bytes) => {
        if (!current) return;
        made = URL.createObjectURL(new Blob([bytes], { type: imageMimeForPath(entry.path) }));
        setUrl(made);
      },
      () => undefined,
    );
    return () => {
      current = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [entry.path, entry.size, entry.phase, entry.name, shown]);
  return url;
}

function IncomingTile({ entry }: { entry: IncomingEntry }) {
  const url = useLocalPreview(entry);
  const phase = incomingPhaseText(entry.phase);
  return (
    <div role="listitem" class="review-tile incoming" aria-label={`${entry.name}, processing, ${phase}`}>
      {url ? <img src={url} alt="" class="review-tile-image" /> : <div class="caption-img-fallback review-tile-image" />}
      <div class="review-tile-badges">
        <span class="review-badge processing">
          <span class="spinner review-spinner" aria-hidden="true" />
          Processing
        </span>
      </div>
      <div class="review-tile-name">{entry.name}</div>
      <div class="review-tile-people">{phase}</div>
    </div>
  );
}

export function IncomingPhotosGrid({ entries, minTileWidth }: { entries: readonly IncomingEntry[]; minTileWidth: number }) {
  if (entries.length === 0) return null;
  return (
    <div class="review-grid" role="list" aria-label="Photos still processing" style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${minTileWidth}px, 1fr))` }}>
      {entries.map((entry) => (
        <IncomingTile key={entry.path} entry={entry} />
      ))}
    </div>
  );
}
