// The question before photos dropped on a folder row are copied or moved.
import { useEffect, useRef } from "preact/hooks";
import { ModalDialog } from "../app/a11y/ModalDialog";
import type { ViewerSource } from "./storagePaths";
import { photoCount } from "./viewerTransfers";

export function transferExplanation(from: ViewerSource, to: ViewerSource): string {
  if (from === to) return "Move removes the photos from the folder they are in now. Copy leaves the originals where they are.";
  if (from === "local") return "Move removes the photos from this Mac after Ferry Lane has them. Copy leaves them on this Mac.";
  return "Move removes the photos from Ferry Lane after they are on this Mac. Copy leaves them in Ferry Lane.";
}

export interface TransferDialogProps {
  count: number;
  folderName: string;
  from: ViewerSource;
  to: ViewerSource;
  onChoose: (copy: boolean) => void;
  onCancel: () => void;
}

export function TransferDialog({ count, folderName, from, to, onChoose, onCancel }: TransferDialogProps) {
  const copy = useRef<HTMLButtonElement>(null);
  // After the dialog has taken the focus itself.
  useEffect(() => copy.current?.focus(), []);
  return (
    <div class="viewer-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <ModalDialog heading={`Copy or move ${photoCount(count)} to ${folderName}?`} onClose={onCancel} class="viewer-dialog">
        <p>{transferExplanation(from, to)}</p>
        <div class="viewer-dialog-buttons">
          <button type="button" ref={copy} onClick={() => onChoose(true)}>Copy</button>
          <button type="button" onClick={() => onChoose(false)}>Move</button>
          <button type="button" class="secondary" onClick={onCancel}>Cancel</button>
        </div>
      </ModalDialog>
    </div>
  );
}
