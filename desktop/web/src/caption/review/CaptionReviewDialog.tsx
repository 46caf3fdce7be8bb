// The caption review dialog: one pending or reviewed photo with its faces and metadata.
import type { CaptionReviewDialogProps } from "./reviewTypes";

export type { CaptionReviewDialogProps } from "./reviewTypes";

export function CaptionReviewDialog(props: CaptionReviewDialogProps) {
  if (!props.open || !props.item) return null;
  return <div class="caption-backdrop" />;
}
