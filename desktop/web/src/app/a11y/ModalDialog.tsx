// The one dialog behaviour of the interface: a modal dialog labelled by its heading takes the
// focus when it opens, keeps it inside while open, closes on Escape, and gives the focus back
// when it closes (to the control that opens it again, else to where the focus was).
import type { ComponentChildren, RefObject } from "preact";
import { useId, useLayoutEffect, useRef } from "preact/hooks";

const focusableSelector = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export const focusableIn = (root: HTMLElement): HTMLElement[] => [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter((el) => !el.hidden);

export interface ModalDialogProps {
  heading: string;
  onClose(): void;
  /** Gets the focus back on close; without it, the element focused before the dialog opened. */
  returnFocus?: RefObject<HTMLElement | null>;
  class?: string;
  /** Extra attributes for tests and styles, e.g. {"data-usage-dialog": ""}. */
  data?: Record<string, string>;
  children: ComponentChildren;
}

// Tab and Shift+Tab go round the dialog's controls; the dialog itself counts as the stop
// before the first one, where the focus lands on opening.
function cycleFocus(dialog: HTMLElement, event: KeyboardEvent): void {
  const stops = focusableIn(dialog);
  if (stops.length === 0) {
    event.preventDefault();
    return;
  }
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at === -1 || at === stops.length - 1 ? 0 : at + 1;
  event.preventDefault();
  stops[next]?.focus();
}

export function ModalDialog(props: ModalDialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  const headingId = `${useId()}-heading`;
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  // Before the first paint, so that no key pressed meanwhile reaches the page behind.
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    dialog.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        onClose.current();
      } else if (event.key === "Tab") cycleFocus(dialog, event);
    };
    // A click or script that moves the focus out of the dialog brings it back.
    const keepInside = (event: FocusEvent) => {
      if (event.target instanceof Node && !dialog.contains(event.target)) dialog.focus();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("focusin", keepInside);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", keepInside);
      const back = props.returnFocus?.current ?? opener;
      if (back?.isConnected) back.focus();
    };
  }, []);
  return (
    <div ref={ref} class={props.class} role="dialog" aria-modal="true" aria-labelledby={headingId} tabIndex={-1} {...props.data}>
      <h3 id={headingId}>{props.heading}</h3>
      {props.children}
    </div>
  );
}
