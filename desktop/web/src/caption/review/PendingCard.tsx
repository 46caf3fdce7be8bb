// The "Pending review" card: its header buttons, the send status, the selection bars, the
// processing band, the drop target and the grid of pending captions.
import type { Ref } from "preact";
import { useEffect } from "preact/hooks";
import type { Session } from "../../app/session";
import type { PendingCaption } from "../captionClient";
import type { Config } from "../configRules";
import { FilledSlider } from "../FilledSlider";
import { CaptionReviewGrid } from "./CaptionReviewGrid";
import { IncomingPhotosGrid } from "./IncomingPhotosGrid";
import type { IncomingEntry } from "../local/incoming";
import type { ReviewTabActions } from "./reviewTabActions";
import type { ReviewTabState } from "./reviewTabState";
import { bulkRescanItems, bulkRescanLimit, bulkRescanStart } from "./bulkReviewActions";
import { filteredSizeText, pendingEmptyText, processingNote, selectedCountText } from "./reviewTabTexts";
import { idOf } from "./reviewTypes";

export interface PendingCardProps {
  session: Session;
  pending: readonly PendingCaption[];
  processing: readonly IncomingEntry[];
  config: Config | null;
  review: ReviewTabState;
  actions: ReviewTabActions;
  busy: string | null;
  webActive: boolean;
  minTileWidth: number;
  localPathFor(storagePath: string): string | null;
  /** Where the rescan settings card puts its "Rescan pending" button. */
  headerSlot: Ref<HTMLSpanElement>;
  cardRef: Ref<HTMLElement>;
}


function SelectionBar({ p, filtered, limit }: { p: PendingCardProps; filtered: readonly PendingCaption[]; limit: number }) {
  const { review, actions, busy, pending } = p;
  const selected = review.selectedPending.value;
  if (selected.size === 0) return null;
  const disabled = busy !== null;
  const size = review.rescanMinFaceSize.value;
  return (
    <div class="review-selection-bar" role="group" aria-label="Pending selection">
      <span>{selectedCountText(selected.size)}</span>
      <button type="button" class="primary" disabled={disabled} onClick={actions.approveSelected}>
        {busy === "bulk-approve" ? "Approving…" : "Approve selected"}
      </button>
      <button type="button" class="secondary" disabled={disabled} onClick={actions.editMetadataForSelected}>
        Edit metadata for selected
      </button>
      <button type="button" class="secondary" disabled={disabled} onClick={actions.rejectSelected}>
        {busy === "bulk-reject" ? "Rejecting…" : "Reject selected"}
      </button>
      <button type="button" class="secondary" disabled={disabled} onClick={() => (review.selectedPending.value = new Set())}>
        Clear selection
      </button>
      {selected.size < pending.length ? (
        <button type="button" class="secondary" disabled={disabled} onClick={() => (review.selectedPending.value = new Set(pending.map(idOf)))}>
          Select all
        </button>
      ) : null}
      {filtered.length > 0 ? (
        <div class="review-rescan-selected">
          <p>{filteredSizeText(filtered.length)}</p>
          <span class="caption-field-label">Rescan minimum face size ({size}% of image)</span>
          <FilledSlider min={0} max={Math.max(0, limit - 0.5)} step={0.5} value={size} onChange={(v) => (review.rescanMinFaceSize.value = v)} disabled={disabled} label={`Rescan minimum face size (${size}% of image)`} />
          <button type="button" class="secondary" disabled={disabled || size >= limit} onClick={actions.rescanSelected}>
            {busy === "bulk-rescan" ? "Rescanning…" : `Rescan selected (${filtered.length})`}
          </button>
        </div>
      ) : null}
    </div>
  );
}

function DropTarget({ p, highlight }: { p: PendingCardProps; highlight: boolean }) {
  if (!p.webActive) return <p class="caption-hint review-drop-off">AI-Caption is off, turn it on to upload images for scanning</p>;
  return (
    <button type="button" class={highlight ? "review-drop-target highlight" : "review-drop-target"} disabled={p.busy !== null || p.review.sendStatus.value?.running === true} onClick={() => void p.review.addPhotos()}>
      <strong>Drag and drop images here</strong>
      <span>or click to choose photos to scan</span>
    </button>
  );
}

export function PendingCard(p: PendingCardProps) {
  const { pending, processing, review } = p;
  const queueEmpty = pending.length === 0 && processing.length === 0;
  const status = review.sendStatus.value;
  const highlight = review.dropHighlight.value;
  const selected = review.selectedPending.value;
  const filtered = bulkRescanItems(pending, selected);
  const limit = bulkRescanLimit(filtered, p.config);
  // The rescan size starts just below the limit again whenever the limit or the selection changes.
  useEffect(() => void (review.rescanMinFaceSize.value = bulkRescanStart(limit)), [limit, [...selected].join("\u0000")]);
  return (
    <section ref={p.cardRef} class={highlight ? "caption-card review-pending drop-highlight" : "caption-card review-pending"} aria-label="Pending review">
      <div class="caption-card-head">
        <h3>Pending review</h3>
        <span ref={p.headerSlot} class="review-head-slot" />
        {queueEmpty && p.webActive ? (
          <button type="button" class="secondary" disabled={p.busy !== null || status?.running === true} onClick={() => void review.addPhotos()}>
            Add photos
          </button>
        ) : null}
        {pending.length > 0 ? (
          <button type="button" class="secondary" disabled={p.busy !== null} onClick={() => (review.selectedPending.value = new Set(pending.map(idOf)))}>
            Select all
          </button>
        ) : null}
      </div>
      {status ? (
        <p class={status.failed ? "caption-error" : "caption-success"} role={status.failed ? "alert" : "status"}>
          {status.text}
        </p>
      ) : null}
      <SelectionBar p={p} filtered={filtered} limit={limit} />
      {processing.length > 0 ? (
        <div class="review-processing">
          <h4>
            Processing <span class="review-count">{processing.length}</span>
          </h4>
          <p class="caption-hint">{processingNote}</p>
          <IncomingPhotosGrid entries={processing} minTileWidth={p.minTileWidth} />
          <h4>
            Ready to review <span class="review-count">{pending.length}</span>
          </h4>
        </div>
      ) : null}
      {queueEmpty ? <DropTarget p={p} highlight={highlight} /> : null}
      <CaptionReviewGrid
        session={p.session}
        items={pending}
        kind="pending"
        label="Pending captions"
        emptyMessage={pendingEmptyText(queueEmpty, processing.length)}
        activeId={review.selectedItem.value?.kind === "pending" ? review.selectedItem.value.id : null}
        selected={review.selectedPending.value}
        onSelectedChange={(next) => (review.selectedPending.value = next)}
        minTileWidth={p.minTileWidth}
        onOpen={(id) => review.openItem("pending", id)}
        localPathFor={p.localPathFor}
      />
    </section>
  );
}
