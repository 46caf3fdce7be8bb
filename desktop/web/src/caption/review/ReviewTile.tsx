// One photo of the review grid: its check box, picture, badges, people line and name.
import type { Session } from "../../app/session";
import { CaptionImage } from "../CaptionImage";
import type { PendingCaption } from "../captionClient";
import { scanCountLabel } from "../configRules";
import { faceSummary, itemStatusLabel, reviewDisplayName } from "../peopleRules";
import { reviewPreviewCacheKey, reviewPreviewPath } from "./previewRules";
import { proxyPreviewUrl, TILE_THUMB_WIDTH } from "./previewSources";

import type { ReviewKind } from "./reviewTypes";

export interface ReviewTileProps {
  session: Session;
  item: PendingCaption;
  kind: ReviewKind;
  localPath: string | null;
  active: boolean;
  selected: boolean;
  onClick(event: MouseEvent): void;
  onOpen(): void;
  onToggle(): void;
}

export function ReviewTile({ session, item, kind, localPath, active, selected, onClick, onOpen, onToggle }: ReviewTileProps) {
  const id = String(item.id ?? "");
  const path = String(item.filePath ?? "");
  const name = reviewDisplayName(path, localPath);
  const scans = scanCountLabel(item.scanUnits);
  const classes = ["review-tile", selected ? "selected" : "", active ? "active" : ""].filter(Boolean).join(" ");
  return (
    <div
      role="listitem"
      class={classes}
      data-tile-id={id}
      tabIndex={0}
      aria-label={name}
      onClick={onClick}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        onOpen();
      }}
    >
      <input type="checkbox" class="review-tile-check" aria-label={`Select ${name}`} checked={selected} onClick={(event) => event.stopPropagation()} onChange={onToggle} />
      <CaptionImage
        session={session}
        apiPath={reviewPreviewPath(item)}
        cacheKey={reviewPreviewCacheKey(item)}
        kind="previews"
        alt={name}
        className="review-tile-image"
        lazy
        directUrl={proxyPreviewUrl(session, item, TILE_THUMB_WIDTH)}
        sourcePath={path}
        localFilePath={localPath}
      />
      <div class="review-tile-badges">
        <span class="review-badge">{kind === "pending" ? "Needs review" : itemStatusLabel(item)}</span>
        {item.applyError ? <span class="review-badge failed">Apply failed</span> : null}
        {scans ? (
          <span class="review-badge" title="AI scans used on the last scan of this image">
            {scans}
          </span>
        ) : null}
      </div>
      <div class="review-tile-people">{faceSummary(item)}</div>
      <div class="review-tile-name">{name}</div>
    </div>
  );
}
