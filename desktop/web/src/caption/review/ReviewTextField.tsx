// A text box of the review with shorthand codes and name completion: one line, or a text area.
import type { ShorthandTable } from "../shorthandCodes";
import { ShorthandField } from "../ShorthandField";

export interface ReviewTextFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  table: ShorthandTable | null;
  names: readonly string[];
  trigger?: number;
  rows?: number;
  disabled?: boolean;
  placeholder?: string;
  id?: string;
}

export function ReviewTextField({ label, value, onChange, table, names, trigger, rows = 1, disabled = false, placeholder, id }: ReviewTextFieldProps) {
  return (
    <ShorthandField value={value} onChange={(next) => onChange(next)} table={table} names={names} trigger={trigger} disabled={disabled}>
      {(f) => {
        const common = {
          id,
          "aria-label": label,
          placeholder,
          value: f.value,
          disabled: f.disabled,
          onInput: (e: Event) => {
            const t = e.currentTarget as HTMLInputElement;
            f.onInput(t.value, t.selectionStart ?? t.value.length);
          },
          onKeyDown: f.onKeyDown,
          onFocus: f.onFocus,
          onBlur: f.onBlur,
          onSelect: (e: Event) => f.onCaret((e.currentTarget as HTMLInputElement).selectionStart ?? 0),
        };
        return rows > 1 ? <textarea rows={rows} {...common} /> : <input type="text" {...common} />;
      }}
    </ShorthandField>
  );
}
