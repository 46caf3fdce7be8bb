// Where a press may start a drag selection: inside the grid and its scroll box, and not on
// anything that takes the press itself.

const takesThePress = [
  "button",
  "a",
  "input",
  "textarea",
  "select",
  '[role="button"]',
  '[role="checkbox"]',
  "[data-checkbox]",
  '[contenteditable=""]',
  '[contenteditable="true"]',
  ".review-tile-check",
  "aside",
  '[role="dialog"]',
  "dialog",
].join(",");

export function scrollBoxOf(element: Element | null): HTMLElement | null {
  for (let at = element?.parentElement ?? null; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return null;
}

export function canStartMarquee(target: EventTarget | null, grid: Element, scrollBox: Element | null): boolean {
  if (!(target instanceof Element) || !grid.contains(target)) return false;
  if (scrollBox && !scrollBox.contains(target)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return false;
  return target.closest(takesThePress) === null;
}
