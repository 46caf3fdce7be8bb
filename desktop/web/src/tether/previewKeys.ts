// What a key press in the preview window does; typing in a field is left alone.
import { markFromKey, type TetherMark } from "./marks";

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
}

export type KeyAction =
  | { kind: "upload" }
  | { kind: "close-menu" }
  | { kind: "close" }
  | { kind: "step"; delta: 1 | -1 }
  | { kind: "marks"; marks: [string, TetherMark][] };

const typingTags = new Set(["INPUT", "TEXTAREA", "SELECT"]);

/** Whether the focus is somewhere keys type into. */
export function isTypingTarget(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== "string") return false;
  return typingTags.has(element.tagName.toUpperCase()) || element.isContentEditable === true;
}

const forward = new Set(["ArrowRight", "ArrowDown"]);
const backward = new Set(["ArrowLeft", "ArrowUp"]);

/** The action of a key, or null; `targets` are the paths and shown marks it would change. */
export function keyAction(press: KeyPress, menuOpen: boolean, targets: readonly [string, TetherMark][]): KeyAction | null {
  if ((press.key === "u" || press.key === "U") && !press.metaKey && !press.ctrlKey && !press.altKey) return { kind: "upload" };
  if (press.key === "Escape" || press.key === " ") return menuOpen ? { kind: "close-menu" } : { kind: "close" };
  if (forward.has(press.key)) return { kind: "step", delta: 1 };
  if (backward.has(press.key)) return { kind: "step", delta: -1 };
  if (press.metaKey || press.altKey) return null;
  const marks = targets.flatMap(([path, mark]): [string, TetherMark][] => {
    const next = markFromKey(mark, press.key, press.ctrlKey);
    return next ? [[path, next]] : [];
  });
  return marks.length > 0 ? { kind: "marks", marks } : null;
}
