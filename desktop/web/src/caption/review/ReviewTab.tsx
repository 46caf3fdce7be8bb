// The Review tab: the rescan settings, the thumbnail size, the pending queue and the reviewed
// history, and the bulk metadata dialog.
import type { ComponentChildren, Ref } from "preact";
import { useState } from "preact/hooks";
import type { Session } from "../../app/session";
import type { CaptionConfigReply, PendingCaption } from "../captionClient";
import type { Config, PlanAccess } from "../configRules";
import { FilledSlider } from "../FilledSlider";
import type { ShorthandTable } from "../shorthandCodes";
import { BulkMetadataDialog } from "./BulkMetadataDialog";
import type { IncomingEntry } from "../local/incoming";
import { PendingCard } from "./PendingCard";
import { RescanSettingsCard } from "./RescanSettingsCard";
import type { ReviewTabActions } from "./reviewTabActions";
import { ReviewedCard } from "./ReviewedCard";
import "./review.css";
import type { ReviewTabState } from "./reviewTabState";

export interface ReviewTabProps {
  session: Session;
  config: Config | null;
  planAccess: PlanAccess;
  pending: readonly PendingCaption[];
  reviewed: readonly PendingCaption[];
  reviewedTotal: number;
  search: string;
  onSearch(text: string): void;
  hasMore: boolean;
  loadingMore: boolean;
  onLoadMore(): void;
  processing: readonly IncomingEntry[];
  review: ReviewTabState;
  actions: ReviewTabActions;
  busy: string | null;
  webActive: boolean;
  thumbMin: number;
  onThumbMin(value: number): void;
  localPathFor(storagePath: string): string | null;
  onConfigSaved(reply: CaptionConfigReply): void;
  onRescanned(): void;
  codes: { table: ShorthandTable | null; names: readonly string[]; trigger: number };
  pendingCardRef: Ref<HTMLElement>;
  /** The review dialog, mounted by the workspace. */
  children?: ComponentChildren;
}

export function ReviewTab(p: ReviewTabProps) {
  const [headerSlot, setHeaderSlot] = useState<HTMLSpanElement | null>(null);
  const { review } = p;
  return (
    <div class="caption-review">
      {p.config ? <RescanSettingsCard session={p.session} config={p.config} planAccess={p.planAccess} pendingCount={p.pending.length} buttonHost={headerSlot} onSaved={p.onConfigSaved} onRescanned={p.onRescanned} /> : null}
      <div class="review-thumb-size">
        <span class="caption-field-label">Thumbnail size</span>
        <span class="caption-hint">Small</span>
        <FilledSlider min={120} max={280} step={10} value={p.thumbMin} onChange={p.onThumbMin} label="Thumbnail size" className="review-thumb-slider" />
        <span class="caption-hint">Large</span>
      </div>
      <PendingCard
        session={p.session}
        pending={p.pending}
        processing={p.processing}
        config={p.config}
        review={review}
        actions={p.actions}
        busy={p.busy}
        webActive={p.webActive}
        minTileWidth={p.thumbMin}
        localPathFor={p.localPathFor}
        headerSlot={setHeaderSlot}
        cardRef={p.pendingCardRef}
      />
      <ReviewedCard
        session={p.session}
        reviewed={p.reviewed}
        total={p.reviewedTotal}
        search={p.search}
        onSearch={p.onSearch}
        hasMore={p.hasMore}
        loadingMore={p.loadingMore}
        onLoadMore={p.onLoadMore}
        review={review}
        actions={p.actions}
        busy={p.busy}
        minTileWidth={p.thumbMin}
        localPathFor={p.localPathFor}
      />
      {p.children}
      <BulkMetadataDialog
        open={review.bulkOpen.value}
        count={review.selectedPending.value.size}
        values={review.bulkValues.value}
        table={p.codes.table}
        names={p.codes.names}
        trigger={p.codes.trigger}
        applying={p.busy === "bulk-metadata"}
        onChange={(values) => (review.bulkValues.value = values)}
        onClose={() => (review.bulkOpen.value = false)}
        onApply={p.actions.applyBulkMetadata}
      />
    </div>
  );
}
