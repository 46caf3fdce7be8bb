// Cleaning caption values: unrendered placeholders, guest words, and names of faces the user
// turned down. Names and guest words are literal text, never patterns.

const escapeRegExp = (text: string): string => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const endOfWord = "(?=\\s|,|$)";

function repeat(text: string, pattern: RegExp, by: string): string {
  let previous: string;
  do {
    previous = text;
    text = text.replace(pattern, by);
  } while (text !== previous);
  return text;
}

export function cleanTemplatePlaceholders(text: string): string {
  let out = text.replace(/\[[A-Z][A-Z0-9_&,.]*\]/g, "");
  out = out.replace(/\s{2,}/g, " ").replace(/\s+,/g, ",");
  out = repeat(out, /,\s*,/g, ",");
  out = out.replace(/,\s*\band\b\s*,/gi, ",");
  out = repeat(out, /\band\s+and\b/gi, "and");
  out = out.replace(/^[\s,]+|[\s,]+$/g, "");
  out = out.replace(/^and\s+/i, "").replace(/\s+and$/i, "");
  return out.trim();
}

type Step = (word: string) => [RegExp, string];

// The removals of one word, in the order they are tried.
const steps: Record<"comma_and" | "and" | "comma" | "start_comma" | "start_and" | "start", Step> = {
  comma_and: (w) => [new RegExp(`\\s*,\\s*and\\s+${w}${endOfWord}`, "gi"), ""],
  and: (w) => [new RegExp(`\\s+and\\s+${w}${endOfWord}`, "gi"), ""],
  comma: (w) => [new RegExp(`\\s*,\\s*${w}${endOfWord}`, "gi"), ""],
  start_comma: (w) => [new RegExp(`^${w}\\s*,\\s*`, "i"), ""],
  start_and: (w) => [new RegExp(`^${w}\\s+and\\s+`, "i"), ""],
  start: (w) => [new RegExp(`^${w}${endOfWord}`, "i"), ""],
};

function finalCleanup(text: string, dropTrailingAnd: boolean): string {
  let out = text.replace(/\s{2,}/g, " ").replace(/\s+,/g, ",");
  out = repeat(out, /,\s*,/g, ",");
  out = out.replace(/,\s*\band\b\s*,/gi, ",");
  out = out.replace(/^\s*,\s*/, "").replace(/^\s*and\b\s*/i, "");
  if (dropTrailingAnd) out = out.replace(/\s*\band\s*$/i, "");
  return out.trim();
}

function removeWords(text: string, words: string[], order: (keyof typeof steps)[], dropTrailingAnd: boolean): string {
  const distinct = [...new Map(words.map((w) => w.trim()).filter(Boolean).map((w) => [w.toLowerCase(), w])).values()];
  distinct.sort((a, b) => b.length - a.length);
  let out = text;
  for (const word of distinct) {
    const literal = escapeRegExp(word);
    for (const name of order) {
      const [pattern, by] = steps[name](literal);
      out = out.replace(pattern, by);
    }
  }
  return finalCleanup(out, dropTrailingAnd);
}

export interface WordForms {
  singular?: unknown;
  plural?: unknown;
}

export function removeGuestWords(text: string, guestForms?: WordForms | null): string {
  const configured = [guestForms?.plural, guestForms?.singular].filter((w): w is string => typeof w === "string");
  return removeWords(text, [...configured, "guests", "guest"], ["comma_and", "and", "comma", "start_comma", "start_and", "start"], true);
}

export function removeNamesFromText(text: string, names: readonly string[]): string {
  return removeWords(text, [...names], ["comma_and", "comma", "and", "start_comma", "start_and", "start"], false);
}
