// The "Reviewed" card: the searchable history with its selection bar and the marker that
// loads older pages as it comes into view.
import { useEffect, useRef } from "preact/hooks";
import type { Session } from "../../app/session";
import type { PendingCaption } from "../captionClient";
import { CaptionReviewGrid } from "./CaptionReviewGrid";
import type { ReviewTabActions } from "./reviewTabActions";
import type { ReviewTabState } from "./reviewTabState";
import { filterReviewed, reviewedHint, selectedCountText, showingText } from "./reviewTabTexts";
import { idOf } from "./reviewTypes";

export interface ReviewedCardProps {
  session: Session;
  reviewed: readonly PendingCaption[];
  total: number;
  search: string;
  onSearch(text: string): void;
  hasMore: boolean;
  loadingMore: boolean;
  onLoadMore(): void;
  review: ReviewTabState;
  actions: ReviewTabActions;
  busy: string | null;
  minTileWidth: number;
  localPathFor(storagePath: string): string | null;
}


function LoadMoreMarker({ loading, onVisible }: { loading: boolean; onVisible(): void }) {
  const marker = useRef<HTMLParagraphElement>(null);
  const latest = useRef(onVisible);
  latest.current = onVisible;
  useEffect(() => {
    if (!marker.current || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && latest.current(), { rootMargin: "240px" });
    observer.observe(marker.current);
    return () => observer.disconnect();
  }, []);
  return (
    <p ref={marker} class="caption-hint review-load-more">
      {loading ? "Loading more…" : "Scroll to load more"}
    </p>
  );
}

export function ReviewedCard(p: ReviewedCardProps) {
  const { review, actions, busy } = p;
  const shown = filterReviewed(p.reviewed, p.search);
  const selected = review.selectedReviewed.value;
  const disabled = busy !== null;
  const selectAll = () => (review.selectedReviewed.value = new Set(shown.map(idOf)));
  return (
    <section class="caption-card review-history" aria-label="Reviewed">
      <div class="caption-card-head">
        <h3>Reviewed</h3>
        {p.reviewed.length > 0 ? (
          <>
            <button type="button" class="secondary" disabled={disabled} onClick={selectAll}>
              Select all
            </button>
            <button type="button" class="secondary" disabled={disabled} onClick={actions.clearHistory}>
              {busy === "clear" ? "Clearing…" : "Clear all"}
            </button>
          </>
        ) : null}
      </div>
      <input type="search" class="review-search" placeholder="Search" aria-label="Search reviewed" value={p.search} onInput={(e) => p.onSearch(e.currentTarget.value)} />
      <p class="caption-hint">
        {reviewedHint}
        {showingText(shown.length, p.reviewed.length, p.total)}
      </p>
      {selected.size > 0 ? (
        <div class="review-selection-bar" role="group" aria-label="Reviewed selection">
          <span>{selectedCountText(selected.size)}</span>
          <button type="button" class="primary" disabled={disabled} onClick={actions.reopenSelected}>
            {busy === "bulk-reopen" ? "Reopening…" : "Reopen selected for review"}
          </button>
          <button type="button" class="secondary" disabled={disabled} onClick={actions.clearSelected}>
            {busy === "bulk-clear" ? "Clearing…" : "Clear selected"}
          </button>
          {selected.size < shown.length ? (
            <button type="button" class="secondary" disabled={disabled} onClick={selectAll}>
              Select all
            </button>
          ) : null}
          <button type="button" class="secondary" disabled={disabled} onClick={() => (review.selectedReviewed.value = new Set())}>
            Clear selection
          </button>
        </div>
      ) : null}
      <CaptionReviewGrid
        session={p.session}
        items={shown}
        kind="reviewed"
        label="Reviewed captions"
        emptyMessage={p.search.trim() ? "No reviewed images for that person." : "No reviewed captions yet."}
        activeId={review.selectedItem.value?.kind === "reviewed" ? review.selectedItem.value.id : null}
        selected={selected}
        onSelectedChange={(next) => (review.selectedReviewed.value = next)}
        minTileWidth={p.minTileWidth}
        onOpen={(id) => review.openItem("reviewed", id)}
        localPathFor={p.localPathFor}
      />
      {p.hasMore ? <LoadMoreMarker loading={p.loadingMore} onVisible={p.onLoadMore} /> : null}
    </section>
  );
}
