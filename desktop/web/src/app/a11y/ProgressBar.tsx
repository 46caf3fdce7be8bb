// A bar that screen readers announce: named by what it measures (a file, a meter), with the
// figures as its value text. The look comes from the caller's classes.
export interface ProgressBarProps {
  /** What the bar measures, e.g. the file's name or "Storage". */
  label: string;
  /** The figures read out, e.g. "0 B of 24.0 MB". */
  valueText: string;
  /** 0..100. */
  percent: number;
  class: string;
  fillClass?: string;
}

export function ProgressBar(props: ProgressBarProps) {
  const percent = Math.max(0, Math.min(100, props.percent));
  return (
    <span
      class={props.class}
      role="progressbar"
      aria-label={props.label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(percent)}
      aria-valuetext={props.valueText}
    >
      <span class={props.fillClass} style={{ width: `${percent}%` }} />
    </span>
  );
}
