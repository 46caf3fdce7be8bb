// A caption template text box with shorthand codes and name completion: the field of the
// metadata editors of the review screens.
import type { ShorthandTable } from "../shorthandCodes";
import { CaptionTemplateInput } from "../CaptionTemplateInput";
import { ShorthandField } from "../ShorthandField";

export interface ShorthandTemplateFieldProps {
  id: string;
  value: string;
  rows: number;
  onChange(value: string): void;
  table: ShorthandTable | null;
  names: readonly string[];
  trigger: number;
  disabled?: boolean;
}

const longFields = new Set(["caption", "description", "instructions"]);

/** 3 rows for caption, description and instructions, 1 for every other field. */
export const fieldRows = (key: string): number => (longFields.has(key) ? 3 : 1);

export function ShorthandTemplateField(props: ShorthandTemplateFieldProps) {
  return (
    <ShorthandField value={props.value} onChange={(value) => props.onChange(value)} table={props.table} names={props.names} trigger={props.trigger} disabled={props.disabled}>
      {(field) => (
        <CaptionTemplateInput
          id={props.id}
          value={field.value}
          rows={props.rows}
          disabled={field.disabled}
          onChange={(value, caret) => field.onInput(value, caret)}
          onCaret={field.onCaret}
          onKeyDown={field.onKeyDown}
          onFocus={field.onFocus}
          onBlur={field.onBlur}
        />
      )}
    </ShorthandField>
  );
}
