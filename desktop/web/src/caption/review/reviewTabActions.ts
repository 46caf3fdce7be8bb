// What the Review tab's buttons run; the workspace fills it from its review actions.
export interface ReviewTabActions {
  approveSelected(): void;
  editMetadataForSelected(): void;
  applyBulkMetadata(): void;
  rejectSelected(): void;
  rescanSelected(): void;
  reopenSelected(): void;
  clearSelected(): void;
  clearHistory(): void;
}
