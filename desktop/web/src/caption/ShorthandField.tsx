// The text field wrapper of every caption and metadata field: shorthand codes expand on Space,
// on a chosen menu row and on leaving the field; names complete from the typing lists.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { expandCodeAtCaret, codeAtCaret, type ShorthandTable } from "./shorthandCodes";
import { chooseRow, menuAt, menuPlace, type MenuPlace } from "./shorthandMenu";
import { focusFieldAt } from "./typingLists";

export interface InnerFieldProps {
  value: string;
  onInput(value: string, caret: number): void;
  onCaret(caret: number): void;
  onKeyDown(event: KeyboardEvent): void;
  onFocus(): void;
  onBlur(): void;
  disabled: boolean;
}

export interface ShorthandFieldProps {
  value: string;
  onChange(value: string, caret: number): void;
  table?: ShorthandTable | null;
  names?: readonly string[];
  trigger?: number;
  disabled?: boolean;
  /** The owner's text input or text area, wired to the given handlers. */
  children: (field: InnerFieldProps) => ComponentChildren;
}

export function ShorthandField(props: ShorthandFieldProps) {
  const { value, table, names = [], trigger = 3, disabled = false } = props;
  const box = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLUListElement>(null);
  const [caret, setCaret] = useState(value.length);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [place, setPlace] = useState<MenuPlace | null>(null);
  const pendingCaret = useRef<number | null>(null);
  const state = useMemo(() => menuAt(value, caret, table, names, trigger), [value, caret, table, names, trigger]);
  const shown = open && !disabled && state.rows.length > 0;

  useEffect(() => setActive(0), [state.key]);

  // After a change of the wrapper's own, the new caret is set once the value is shown.
  useLayoutEffect(() => {
    if (pendingCaret.current === null) return;
    focusFieldAt(box.current, pendingCaret.current);
    pendingCaret.current = null;
  });

  useLayoutEffect(() => {
    if (!shown) return;
    const list = menu.current as (HTMLUListElement & { showPopover?: () => void; hidePopover?: () => void }) | null;
    const follow = () => {
      const rect = box.current?.getBoundingClientRect();
      if (rect) setPlace(menuPlace(rect, window.innerHeight));
    };
    follow();
    try {
      list?.showPopover?.();
    } catch {
      // Already shown.
    }
    window.addEventListener("scroll", follow, true);
    window.addEventListener("resize", follow);
    const outside = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!box.current?.contains(target) && !menu.current?.contains(target)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => {
      window.removeEventListener("scroll", follow, true);
      window.removeEventListener("resize", follow);
      document.removeEventListener("mousedown", outside);
      try {
        list?.hidePopover?.();
      } catch {
        // Already hidden.
      }
    };
  }, [shown]);

  useEffect(() => {
    if (shown) menu.current?.querySelector<HTMLElement>("[aria-selected=true]")?.scrollIntoView?.({ block: "nearest" });
  }, [shown, active]);

  const apply = (next: { value: string; caret: number } | null) => {
    if (!next) return;
    pendingCaret.current = next.caret;
    setCaret(next.caret);
    props.onChange(next.value, next.caret);
  };

  const choose = (index: number) => {
    const row = state.rows[index];
    if (!row) return;
    apply(chooseRow(row, value, caret, table));
    setOpen(false);
  };

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === "Escape") {
      if (shown) event.preventDefault();
      return setOpen(false);
    }
    if (shown && (event.key === "ArrowDown" || event.key === "ArrowUp")) {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      return setActive((i) => (i + step + state.rows.length) % state.rows.length);
    }
    if (shown && (event.key === "Enter" || event.key === "Tab") && state.rows[active]?.kind !== "none") {
      event.preventDefault();
      return choose(active);
    }
    if (event.key === " " && table && codeAtCaret(value, caret)) {
      const expanded = expandCodeAtCaret(value, table, caret);
      if (!expanded) return;
      event.preventDefault();
      const text = `${expanded.value.slice(0, expanded.caret)} ${expanded.value.slice(expanded.caret)}`;
      apply({ value: text, caret: expanded.caret + 1 });
    }
  }

  function onBlur() {
    if (table && table.size > 0) {
      const expanded = expandCodeAtCaret(value, table, caret);
      if (expanded) {
        setCaret(expanded.caret);
        props.onChange(expanded.value, expanded.caret);
      }
    }
    setOpen(false);
  }

  const field: InnerFieldProps = {
    value,
    disabled,
    onInput: (next, at) => {
      setCaret(at);
      setOpen(true);
      props.onChange(next, at);
    },
    onCaret: setCaret,
    onKeyDown,
    onFocus: () => setOpen(true),
    onBlur,
  };

  const style: Record<string, string> | undefined = place
    ? { position: "fixed", margin: "0", left: `${place.left}px`, width: `${place.width}px`, top: place.top !== undefined ? `${place.top}px` : "auto", bottom: place.bottom !== undefined ? `${place.bottom}px` : "auto" }
    : undefined;

  return (
    <div class="shorthand-field" ref={box}>
      {props.children(field)}
      {shown && (
        <ul class="shorthand-menu" role="listbox" ref={menu} {...{ popover: "manual" }} style={style}>
          {state.rows.map((row, index) => (
            <li
              key={row.label}
              role="option"
              aria-selected={index === active}
              class={row.kind === "none" ? "is-empty" : index === active ? "is-active" : undefined}
              onMouseDown={(event) => {
                event.preventDefault();
                if (row.kind !== "none") choose(index);
              }}
              onMouseEnter={() => row.kind !== "none" && setActive(index)}
            >
              {row.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
