// The dialog's action buttons; every one is disabled while any review action runs.
import type { ReviewKind } from "./reviewTypes";

export interface ReviewActionButtonsProps {
  kind: ReviewKind;
  id: string;
  runningAction: string | null;
  onApprove(): void;
  onReject?(): void;
  onDisregard: (() => void) | null;
  onReopen?(id: string): void;
  onRemove?(id: string): void;
}

export function ReviewActionButtons({ kind, id, runningAction, onApprove, onReject, onDisregard, onReopen, onRemove }: ReviewActionButtonsProps) {
  const busy = runningAction !== null;
  if (kind === "reviewed")
    return (
      <div class="caption-row review-actions">
        <button type="button" class="secondary" disabled={busy || !onReopen} onClick={() => onReopen?.(id)}>
          {runningAction === `reopen:${id}` ? "Reopening…" : "Reopen"}
        </button>
        <button type="button" class="danger" disabled={busy || !onRemove} onClick={() => onRemove?.(id)}>
          {runningAction === `remove:${id}` ? "Removing…" : "Remove"}
        </button>
      </div>
    );
  return (
    <div class="caption-row review-actions">
      <button type="button" class="secondary" disabled={busy || !onReject} onClick={() => onReject?.()}>
        {runningAction === "reject" ? "Rejecting…" : "Reject"}
      </button>
      <button type="button" class="primary" disabled={busy} onClick={onApprove}>
        {runningAction === "approve" ? "Approving…" : "Approve"}
      </button>
      {onDisregard && (
        <button type="button" class="secondary" disabled={busy} onClick={onDisregard}>
          Disregard all unidentified and approve
        </button>
      )}
    </div>
  );
}
