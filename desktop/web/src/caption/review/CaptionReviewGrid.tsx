// The grid of pending or reviewed captions: tiles as wide as the thumbnail setting allows, a
// click opens, Ctrl/Cmd and Shift clicks and a dragged rectangle select.
import { useRef } from "preact/hooks";
import type { Session } from "../../app/session";
import type { PendingCaption } from "../captionClient";
import { MarqueeSelection } from "./MarqueeSelection";
import { ReviewTile } from "./ReviewTile";
import type { ReviewKind } from "./reviewTypes";
import { tileClick, toggled } from "./tileSelection";
import { idOf } from "./reviewTypes";

export interface CaptionReviewGridProps {
  session: Session;
  items: readonly PendingCaption[];
  kind: ReviewKind;
  emptyMessage: string;
  activeId: string | null;
  selected: ReadonlySet<string>;
  onSelectedChange(selected: Set<string>): void;
  minTileWidth: number;
  onOpen(id: string): void;
  localPathFor(storagePath: string): string | null;
  label?: string;
}


export function CaptionReviewGrid(props: CaptionReviewGridProps) {
  const grid = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const { items, selected, onSelectedChange } = props;
  if (items.length === 0) return props.emptyMessage ? <p class="caption-hint review-empty">{props.emptyMessage}</p> : null;
  const ids = items.map(idOf);

  const click = (id: string, event: MouseEvent) => {
    if (dragging.current) return;
    const outcome = tileClick(ids, selected, id, { shift: event.shiftKey, toggle: event.ctrlKey || event.metaKey });
    if (outcome.open) props.onOpen(id);
    else {
      event.preventDefault();
      onSelectedChange(outcome.selected);
    }
  };
  return (
    <div class="review-grid-wrap">
      <div
        ref={grid}
        class="review-grid"
        role="list"
        aria-label={props.label}
        style={{ gridTemplateColumns: `repeat(auto-fill, minmax(${props.minTileWidth}px, 1fr))` }}
        onDragStart={(event) => event.preventDefault()}
      >
        {items.map((item) => {
          const id = idOf(item);
          const path = String(item.filePath ?? "");
          return (
            <ReviewTile
              key={id}
              session={props.session}
              item={item}
              kind={props.kind}
              localPath={props.localPathFor(path)}
              active={props.activeId === id}
              selected={selected.has(id)}
              onClick={(event) => click(id, event)}
              onOpen={() => props.onOpen(id)}
              onToggle={() => onSelectedChange(toggled(selected, id))}
            />
          );
        })}
      </div>
      <MarqueeSelection grid={grid} active={items.length > 0} selected={selected} onChange={onSelectedChange} dragging={dragging} />
    </div>
  );
}
