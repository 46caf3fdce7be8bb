// Finding elements and start tags in XMP text by plain scanning. Lazy regular expressions
// over unclosed tags take quadratic time, and packets come from files of any origin.

const NAME_END = new Set([" ", "\t", "\n", "\r", ">", "/"]);

interface StartTag {
  start: number;
  /** Just after its ">". */
  end: number;
  /** Everything between the name and the ">" (or "/>"). */
  attributes: string;
  selfClosing: boolean;
}

function nextStartTag(text: string, name: string, from: number): StartTag | undefined {
  const open = `<${name}`;
  for (let at = text.indexOf(open, from); at >= 0; at = text.indexOf(open, at + 1)) {
    if (!NAME_END.has(text[at + open.length] ?? "")) continue;
    const close = text.indexOf(">", at);
    if (close < 0) return undefined;
    const selfClosing = text[close - 1] === "/";
    return { start: at, end: close + 1, attributes: text.slice(at + open.length, selfClosing ? close - 1 : close), selfClosing };
  }
  return undefined;
}

/** The position just after the end tag of `name` at or after `from`, and where it starts. */
function nextEndTag(text: string, name: string, from: number): { start: number; end: number } | undefined {
  const open = `</${name}`;
  for (let at = text.indexOf(open, from); at >= 0; at = text.indexOf(open, at + 1)) {
    const close = text.indexOf(">", at);
    if (close < 0) return undefined;
    if (text.slice(at + open.length, close).trim() === "") return { start: at, end: close + 1 };
  }
  return undefined;
}

/**
 * Replaces each element `name` with what `replace` returns; `content` is undefined for a
 * self-closing element, which is only offered when `selfClosing` is set. An element's content
 * runs to the first end tag of the same name.
 */
export function replaceElements(
  text: string, name: string, selfClosing: boolean,
  replace: (whole: string, attributes: string, content: string | undefined) => string,
): string {
  let out = "";
  let copied = 0;
  let from = 0;
  for (;;) {
    const tag = nextStartTag(text, name, from);
    if (!tag) break;
    if (tag.selfClosing) {
      if (selfClosing) {
        out += text.slice(copied, tag.start) + replace(text.slice(tag.start, tag.end), tag.attributes, undefined);
        copied = tag.end;
      }
      from = tag.end;
      continue;
    }
    const end = nextEndTag(text, name, tag.end);
    // Without an end tag here, no later start tag has one either.
    if (!end) break;
    out += text.slice(copied, tag.start) + replace(text.slice(tag.start, end.end), tag.attributes, text.slice(tag.end, end.start));
    copied = from = end.end;
  }
  return out + text.slice(copied);
}

/** Replaces each start tag of `name` (self-closing ones too) with what `replace` returns. */
export function replaceStartTags(
  text: string, name: string,
  replace: (whole: string, attributes: string, selfClosing: boolean, offset: number) => string,
): string {
  let out = "";
  let copied = 0;
  for (let tag = nextStartTag(text, name, 0); tag; tag = nextStartTag(text, name, tag.end)) {
    out += text.slice(copied, tag.start) + replace(text.slice(tag.start, tag.end), tag.attributes, tag.selfClosing, tag.start);
    copied = tag.end;
  }
  return out + text.slice(copied);
}

/** Attribute strings of every start tag of `name`. */
export function startTagAttributes(text: string, name: string): string[] {
  const out: string[] = [];
  for (let tag = nextStartTag(text, name, 0); tag; tag = nextStartTag(text, name, tag.end)) out.push(tag.attributes);
  return out;
}

/** Ranges [start, end) of the elements `name` with content; an unclosed one runs to the end. */
export function elementRanges(text: string, name: string): Array<[number, number]> {
  const ranges: Array<[number, number]> = [];
  for (let tag = nextStartTag(text, name, 0); tag;) {
    if (tag.selfClosing) {
      tag = nextStartTag(text, name, tag.end);
      continue;
    }
    const end = nextEndTag(text, name, tag.end);
    ranges.push([tag.start, end ? end.end : Number.POSITIVE_INFINITY]);
    if (!end) break;
    tag = nextStartTag(text, name, end.end);
  }
  return ranges;
}
