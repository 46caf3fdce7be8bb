// Fitting a rendered name into the file system's limit, which counts UTF-8 bytes: parts are
// cut on code-point boundaries so a name never ends in half a character.

export interface FitPart {
  text: string;
  shrinkable: boolean;
}

const encoder = new TextEncoder();

export const utf8Length = (text: string): number => encoder.encode(text).length;

/** The longest prefix of `text` within `bytes` UTF-8 bytes, whole code points only. */
export function cutToBytes(text: string, bytes: number): string {
  let used = 0;
  let end = 0;
  for (const point of text) {
    const size = utf8Length(point);
    if (used + size > bytes) break;
    used += size;
    end += point.length;
  }
  return text.slice(0, end);
}

const trailingFiller = /[\s._-]+$/u;

function dropLastPoint(text: string): string {
  const points = Array.from(text);
  points.pop();
  return points.join("");
}

const maxRounds = 1000;

/** Shortens the longest shrinkable part first until the parts fit `budget` bytes, or none can shrink. */
export function fitParts(parts: FitPart[], budget: number): FitPart[] {
  const fitted = parts.map((part) => ({ ...part }));
  const total = () => fitted.reduce((sum, part) => sum + utf8Length(part.text), 0);
  for (let round = 0; round < maxRounds; round++) {
    const excess = total() - budget;
    if (excess <= 0) break;
    let longest: FitPart | null = null;
    for (const part of fitted)
      if (part.shrinkable && part.text !== "" && (!longest || utf8Length(part.text) > utf8Length(longest.text))) longest = part;
    if (!longest) break;
    const before = longest.text;
    const cut = cutToBytes(before, Math.max(0, utf8Length(before) - excess)).replace(trailingFiller, "");
    longest.text = utf8Length(cut) < utf8Length(before) ? cut : dropLastPoint(before);
  }
  return fitted;
}
