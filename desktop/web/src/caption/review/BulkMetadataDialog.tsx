// One caption and metadata for several pending images, approved together.
import { ModalDialog } from "../../app/a11y/ModalDialog";
import type { ShorthandTable } from "../shorthandCodes";
import { fieldLabel } from "../templateLanguage";
import { fieldRows, ShorthandTemplateField } from "./ShorthandTemplateField";

export interface BulkMetadataDialogProps {
  open: boolean;
  count: number;
  values: Record<string, string>;
  table: ShorthandTable | null;
  names: readonly string[];
  trigger: number;
  applying: boolean;
  onChange(values: Record<string, string>): void;
  onClose(): void;
  onApply(): void;
}

export const bulkIntroText = (count: number): string =>
  `Apply the same caption and metadata to ${count} selected image${count === 1 ? "" : "s"}, then approve them. Face recognition is ignored — nothing is added to the people library.`;

export function BulkMetadataDialog(props: BulkMetadataDialogProps) {
  if (!props.open) return null;
  const { applying } = props;
  const keys = Object.keys(props.values);
  const close = () => !applying && props.onClose();
  return (
    <div class="caption-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <ModalDialog heading="Edit metadata for selected" onClose={close} class="caption-dialog">
        <p class="caption-hint">{bulkIntroText(props.count)}</p>
        <button type="button" class="secondary dialog-close" disabled={applying} onClick={close}>
          Close
        </button>
        {keys.length === 0 ? (
          <p class="caption-hint">No metadata fields are configured. Add fields in Setup → Metadata templates first.</p>
        ) : (
          keys.map((key) => (
            <div class="caption-field" key={key}>
              <label class="caption-field-label" for={`bulk-field-${key}`}>
                {fieldLabel(key)}
              </label>
              <ShorthandTemplateField
                id={`bulk-field-${key}`}
                value={props.values[key] ?? ""}
                rows={fieldRows(key)}
                onChange={(value) => props.onChange({ ...props.values, [key]: value })}
                table={props.table}
                names={props.names}
                trigger={props.trigger}
                disabled={applying}
              />
            </div>
          ))
        )}
        <div class="caption-row">
          <button type="button" class="secondary" disabled={applying} onClick={close}>
            Cancel
          </button>
          <button type="button" class="primary" disabled={applying || props.count === 0 || keys.length === 0} onClick={props.onApply}>
            {applying ? "Applying…" : "Apply to all selected and approve"}
          </button>
        </div>
      </ModalDialog>
    </div>
  );
}
