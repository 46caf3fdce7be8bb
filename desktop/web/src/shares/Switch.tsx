// An on/off button announced as a switch.
export interface SwitchProps {
  checked: boolean;
  onChange(next: boolean): void;
  disabled?: boolean;
  id?: string;
  label?: string;
}

export function Switch({ checked, onChange, disabled = false, id, label }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      id={id}
      aria-label={label}
      aria-checked={checked}
      disabled={disabled}
      class={checked ? "ui-switch checked" : "ui-switch"}
      onClick={() => !disabled && onChange(!checked)}
    >
      <span class="ui-switch-thumb" />
    </button>
  );
}
