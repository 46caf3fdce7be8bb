// Completing names while typing: the word before the caret, the names that fit it, and the
// text once a name is chosen (which may replace more than one typed word).

const isBreak = (c: string | undefined): boolean => c !== undefined && (/\s/.test(c) || c === "," || c === ";");

export function wordAtCaret(value: string, caret: number): string | null {
  const at = Math.max(0, Math.min(caret, value.length));
  const after = value.charAt(at);
  if (at < value.length && !isBreak(after)) return null;
  let start = at;
  while (start > 0 && !isBreak(value.charAt(start - 1))) start--;
  const word = value.slice(start, at);
  return word === "" || word.includes("/") ? null : word;
}

export function suggestNames(word: string, names: readonly string[], limit = 8): string[] {
  const wanted = word.trim().toLowerCase();
  if (!wanted) return [];
  const starts: string[] = [];
  const parts: string[] = [];
  for (const name of names) {
    if (starts.length >= limit && parts.length >= limit) break;
    const lower = name.toLowerCase();
    if (lower === wanted) continue;
    if (lower.startsWith(wanted)) {
      if (starts.length < limit) starts.push(name);
    } else if (lower.split(/[\s-]+/).some((part) => part.startsWith(wanted))) {
      if (parts.length < limit) parts.push(name);
    }
  }
  return [...starts, ...parts].slice(0, limit);
}

export function completeName(value: string, name: string, caret: number): { value: string; caret: number } | null {
  const at = Math.max(0, Math.min(caret, value.length));
  const word = wordAtCaret(value, at);
  if (word === null) return null;
  const before = value.slice(0, at);
  const lowerName = name.toLowerCase();
  let tailLength = word.length;
  for (let length = Math.min(name.length, before.length); length > word.length; length--) {
    const start = before.length - length;
    if ((start === 0 || isBreak(before.charAt(start - 1))) && lowerName.startsWith(before.slice(start).toLowerCase())) {
      tailLength = length;
      break;
    }
  }
  const head = before.slice(0, before.length - tailLength);
  return { value: head + name + value.slice(at), caret: head.length + name.length };
}

export function mergeNameLists(...lists: (readonly string[] | null | undefined)[]): string[] {
  const seen = new Set<string>();
  const merged: string[] = [];
  for (const list of lists) {
    for (const raw of list ?? []) {
      const name = typeof raw === "string" ? raw.trim() : "";
      if (!name || seen.has(name.toLowerCase())) continue;
      seen.add(name.toLowerCase());
      merged.push(name);
    }
  }
  return merged;
}
