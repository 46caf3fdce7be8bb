// The caption template editor: a text area over a highlight layer that marks valid and invalid
// variables, a tooltip on each invalid one, and token insertion for the catalogue's chips.
import type { Ref } from "preact";
import { useImperativeHandle, useLayoutEffect, useRef, useState } from "preact/hooks";
import { templatePieces } from "./templateLanguage";

export const INVALID_VARIABLE_TEXT = "this variable is invalid";

export interface CaptionTemplateInputHandle {
  insertToken(token: string): void;
  focus(): void;
}

export interface CaptionTemplateInputProps {
  value: string;
  onChange(value: string, caret: number): void;
  onCaret?(caret: number): void;
  onFocus?(): void;
  onBlur?(): void;
  onKeyDown?(event: KeyboardEvent): void;
  id?: string;
  placeholder?: string;
  class?: string;
  rows?: number;
  disabled?: boolean;
  handle?: Ref<CaptionTemplateInputHandle>;
}

/** The text with the token put in place of the selection (or at the caret, else at the end). */
export function insertedToken(value: string, token: string, start: number | null, end: number | null): { value: string; caret: number } {
  const from = start === null ? value.length : Math.max(0, Math.min(start, value.length));
  const to = end === null ? from : Math.max(from, Math.min(end, value.length));
  return { value: value.slice(0, from) + token + value.slice(to), caret: from + token.length };
}

interface Tip {
  key: number;
  left: number;
  top: number;
}

export function CaptionTemplateInput(props: CaptionTemplateInputProps) {
  const area = useRef<HTMLTextAreaElement>(null);
  const layer = useRef<HTMLDivElement>(null);
  const [tips, setTips] = useState<Tip[]>([]);
  const pieces = templatePieces(props.value);

  const place = (next: { value: string; caret: number }) => {
    props.onChange(next.value, next.caret);
    requestAnimationFrame(() => {
      area.current?.focus();
      area.current?.setSelectionRange(next.caret, next.caret);
    });
  };

  const insertAtSelection = (token: string) => {
    if (props.disabled) return;
    const field = area.current;
    place(insertedToken(props.value, token, field ? field.selectionStart : null, field ? field.selectionEnd : null));
  };

  useImperativeHandle(props.handle, () => ({ insertToken: insertAtSelection, focus: () => area.current?.focus() }));

  // The tooltips sit at each invalid piece's top-left corner and follow scrolling and resizing.
  useLayoutEffect(() => {
    const measure = () => {
      const marks = [...(layer.current?.querySelectorAll<HTMLElement>("[data-invalid]") ?? [])];
      setTips(
        marks.flatMap((mark, key) => {
          const rect = mark.getBoundingClientRect();
          return rect.width > 0 && rect.height > 0 ? [{ key, left: rect.left, top: rect.top }] : [];
        }),
      );
    };
    measure();
    window.addEventListener("scroll", measure, true);
    window.addEventListener("resize", measure);
    return () => {
      window.removeEventListener("scroll", measure, true);
      window.removeEventListener("resize", measure);
    };
  }, [props.value]);

  const syncScroll = () => {
    if (layer.current && area.current) {
      layer.current.scrollTop = area.current.scrollTop;
      layer.current.scrollLeft = area.current.scrollLeft;
    }
  };

  const caretOf = (field: HTMLTextAreaElement) => field.selectionStart ?? field.value.length;

  return (
    <div class={`caption-template-input${props.class ? ` ${props.class}` : ""}`}>
      <div class="cti-layer" ref={layer} aria-hidden="true">
        {pieces.map((piece, i) =>
          piece.status === "text" ? (
            <span key={i}>{piece.text}</span>
          ) : (
            <mark key={i} class={piece.status === "valid" ? "cti-valid" : "cti-invalid"} data-invalid={piece.status === "invalid" ? "" : undefined}>
              {piece.text}
            </mark>
          ),
        )}
        {"\n"}
      </div>
      <textarea
        ref={area}
        id={props.id}
        class="cti-area"
        rows={props.rows ?? 2}
        placeholder={props.placeholder}
        disabled={props.disabled}
        spellcheck={false}
        value={props.value}
        onInput={(e) => props.onChange(e.currentTarget.value, caretOf(e.currentTarget))}
        onKeyUp={(e) => props.onCaret?.(caretOf(e.currentTarget))}
        onClick={(e) => props.onCaret?.(caretOf(e.currentTarget))}
        onKeyDown={(e) => props.onKeyDown?.(e)}
        onFocus={() => props.onFocus?.()}
        onBlur={() => props.onBlur?.()}
        onScroll={syncScroll}
        onDragOver={(e) => {
          if (props.disabled) return;
          e.preventDefault();
          if (e.dataTransfer) e.dataTransfer.dropEffect = "copy";
        }}
        onDrop={(e) => {
          const text = e.dataTransfer?.getData("text/plain") ?? "";
          e.preventDefault();
          if (text) insertAtSelection(text);
        }}
      />
      {tips.map((tip) => (
        <span key={tip.key} class="cti-tip" role="tooltip" style={{ position: "fixed", left: `${tip.left}px`, top: `${tip.top}px` }}>
          {INVALID_VARIABLE_TEXT}
        </span>
      ))}
    </div>
  );
}
