// A select drawn as a button and a list box, with option groups before the plain options.
import { useEffect, useId, useRef, useState } from "preact/hooks";

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface SelectGroup {
  label: string;
  options: SelectOption[];
}

export interface FilledSelectProps {
  value: string;
  options: SelectOption[];
  groups?: SelectGroup[];
  onChange(value: string): void;
  disabled?: boolean;
  placeholder?: string;
  label?: string;
  id?: string;
}

export function FilledSelect({ value, options, groups = [], onChange, disabled = false, placeholder = "Choose…", label, id }: FilledSelectProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("pointerdown", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);
  const all = [...groups.flatMap((g) => g.options), ...options];
  const chosen = all.find((option) => option.value === value);
  const own = useId();
  const buttonId = id ?? `${own}-button`;
  const labelId = `${own}-label`;
  const listId = `${own}-list`;
  const choose = (option: SelectOption) => {
    if (option.disabled) return;
    onChange(option.value);
    setOpen(false);
  };
  const row = (option: SelectOption, key: string) => (
    <li
      key={key}
      role="option"
      aria-selected={option.value === value}
      aria-disabled={option.disabled || undefined}
      class={`filled-select-option${option.value === value ? " is-selected" : ""}${option.disabled ? " is-disabled" : ""}`}
      onClick={() => choose(option)}
    >
      {option.label}
    </li>
  );
  return (
    <div ref={root} class={`filled-select${open ? " is-open" : ""}`}>
      {/* Named by its label and the shown choice, so the name holds what the button shows. */}
      {label ? (
        <span id={labelId} hidden>
          {label}
        </span>
      ) : null}
      <button
        type="button"
        id={buttonId}
        class="filled-select-btn"
        aria-labelledby={label ? `${labelId} ${buttonId}` : undefined}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        disabled={disabled}
        onClick={() => setOpen(!open)}
      >
        {chosen ? chosen.label : <span class="filled-select-placeholder">{placeholder}</span>}
      </button>
      {open ? (
        <ul id={listId} class="filled-select-list" role="listbox" aria-label={label}>
          {groups.map((group) => (
            <li key={`g-${group.label}`} role="presentation">
              <div class="filled-select-group-label" role="presentation">
                {group.label}
              </div>
              <ul role="group" aria-label={group.label}>
                {group.options.map((option) => row(option, `${group.label}-${option.value}`))}
              </ul>
            </li>
          ))}
          {options.map((option) => row(option, option.value))}
        </ul>
      ) : null}
    </div>
  );
}
