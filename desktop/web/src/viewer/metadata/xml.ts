// A small namespace-aware XML reader for XMP packets. The packets are short, and the writers
// need the same answer in the page and under Node, so this does not lean on DOMParser.
// It checks well-formedness (one root, matching tags, quoted and unique attributes, known
// entities, declared prefixes).

export const XML_NS = "http://www.w3.org/XML/1998/namespace";
export const XMLNS_NS = "http://www.w3.org/2000/xmlns/";

export interface XmlAttribute {
  qname: string;
  prefix: string;
  local: string;
  ns: string;
  value: string;
}

export interface XmlText {
  kind: "text";
  value: string;
}

export interface XmlElement {
  kind: "element";
  qname: string;
  prefix: string;
  local: string;
  ns: string;
  attributes: XmlAttribute[];
  children: XmlNode[];
  /** Prefix -> URI for every namespace in scope at this element. */
  scope: ReadonlyMap<string, string>;
}

export type XmlNode = XmlElement | XmlText;

export class XmlError extends Error {
  constructor(message: string, offset: number) {
    super(`${message} at offset ${offset}`);
    this.name = "XmlError";
  }
}

const NAME = /[A-Za-z_\u00C0-\uFFFF][\w.\-\u00B7\u00C0-\uFFFF]*(?::[A-Za-z_\u00C0-\uFFFF][\w.\-\u00B7\u00C0-\uFFFF]*)?/y;
const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
// Characters XML 1.0 forbids anywhere in a document.
export const FORBIDDEN_XML_CHARS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

interface RawAttribute {
  qname: string;
  value: string;
}

class Reader {
  pos = 0;
  constructor(readonly text: string) {}

  fail(message: string): never {
    throw new XmlError(message, this.pos);
  }

  startsWith(token: string): boolean {
    return this.text.startsWith(token, this.pos);
  }

  skipSpace(): void {
    while (this.pos < this.text.length && " \t\r\n".includes(this.text[this.pos] as string)) this.pos += 1;
  }

  expect(token: string): void {
    if (!this.startsWith(token)) this.fail(`expected "${token}"`);
    this.pos += token.length;
  }

  skipPast(token: string, what: string): void {
    const at = this.text.indexOf(token, this.pos);
    if (at < 0) this.fail(`unterminated ${what}`);
    this.pos = at + token.length;
  }

  name(): string {
    NAME.lastIndex = this.pos;
    const match = NAME.exec(this.text);
    if (!match) this.fail("expected a name");
    this.pos += match[0].length;
    return match[0];
  }

  decode(raw: string, offset: number): string {
    if (!raw.includes("&")) return raw;
    return raw.replace(/&([^;]*);?/g, (whole, body: string) => {
      if (!whole.endsWith(";")) throw new XmlError("unterminated entity", offset);
      if (body.startsWith("#x") && /^#x[0-9a-fA-F]+$/.test(body)) return fromCode(parseInt(body.slice(2), 16), offset);
      if (body.startsWith("#") && /^#[0-9]+$/.test(body)) return fromCode(parseInt(body.slice(1), 10), offset);
      const value = ENTITIES[body];
      if (value === undefined) throw new XmlError(`unknown entity "${body}"`, offset);
      return value;
    });
  }

  /** Comments, processing instructions and white space between markup outside the root. */
  skipMisc(allowDoctype: boolean): void {
    for (;;) {
      this.skipSpace();
      if (this.startsWith("<!--")) this.skipPast("-->", "comment");
      else if (this.startsWith("<?")) this.skipPast("?>", "processing instruction");
      else if (allowDoctype && this.startsWith("<!DOCTYPE")) this.skipDoctype();
      else return;
    }
  }

  skipDoctype(): void {
    // An internal subset could define entities; packets never carry one, so refuse it.
    const close = this.text.indexOf(">", this.pos);
    const bracket = this.text.indexOf("[", this.pos);
    if (close < 0) this.fail("unterminated DOCTYPE");
    if (bracket >= 0 && bracket < close) this.fail("DOCTYPE internal subsets are not supported");
    this.pos = close + 1;
  }
}

function fromCode(code: number, offset: number): string {
  const ok = code === 0x9 || code === 0xa || code === 0xd || (code >= 0x20 && code <= 0xd7ff) ||
    (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
  if (!ok) throw new XmlError("character reference to a forbidden character", offset);
  return String.fromCodePoint(code);
}

function splitName(qname: string): [string, string] {
  const colon = qname.indexOf(":");
  return colon < 0 ? ["", qname] : [qname.slice(0, colon), qname.slice(colon + 1)];
}

function resolveScope(raw: RawAttribute[], parent: ReadonlyMap<string, string>, reader: Reader): Map<string, string> {
  let scope: Map<string, string> | undefined;
  for (const { qname, value } of raw) {
    let prefix: string | undefined;
    if (qname === "xmlns") prefix = "";
    else if (qname.startsWith("xmlns:")) prefix = qname.slice(6);
    if (prefix === undefined) continue;
    if (prefix !== "" && value === "") reader.fail(`empty namespace for prefix "${prefix}"`);
    scope ??= new Map(parent);
    scope.set(prefix, value);
  }
  return scope ?? (parent as Map<string, string>);
}

function lookup(scope: ReadonlyMap<string, string>, prefix: string, reader: Reader, attribute: boolean): string {
  if (prefix === "xml") return XML_NS;
  if (prefix === "xmlns") return XMLNS_NS;
  if (prefix === "" && attribute) return "";
  const ns = scope.get(prefix);
  if (ns === undefined) {
    if (prefix === "") return "";
    reader.fail(`undeclared namespace prefix "${prefix}"`);
  }
  return ns;
}

function readStartTag(reader: Reader, parentScope: ReadonlyMap<string, string>): { element: XmlElement; selfClosing: boolean } {
  reader.expect("<");
  const qname = reader.name();
  const raw: RawAttribute[] = [];
  for (;;) {
    const before = reader.pos;
    reader.skipSpace();
    if (reader.startsWith("/>") || reader.startsWith(">")) break;
    if (reader.pos === before) reader.fail("expected white space before an attribute");
    const attrName = reader.name();
    reader.skipSpace();
    reader.expect("=");
    reader.skipSpace();
    const quote = reader.text[reader.pos];
    if (quote !== '"' && quote !== "'") reader.fail("attribute value is not quoted");
    const close = reader.text.indexOf(quote, reader.pos + 1);
    if (close < 0) reader.fail("unterminated attribute value");
    const body = reader.text.slice(reader.pos + 1, close);
    if (body.includes("<")) reader.fail("\"<\" in an attribute value");
    // A line end is one blank, as is any literal tab or line feed; references keep what they name.
    const value = reader.decode(body.replace(/\r\n?/g, "\n").replace(/[\t\n]/g, " "), reader.pos);
    if (raw.some((a) => a.qname === attrName)) reader.fail(`duplicate attribute "${attrName}"`);
    raw.push({ qname: attrName, value });
    reader.pos = close + 1;
  }
  const selfClosing = reader.startsWith("/>");
  reader.pos += selfClosing ? 2 : 1;
  const scope = resolveScope(raw, parentScope, reader);
  const [prefix, local] = splitName(qname);
  const attributes: XmlAttribute[] = raw.map(({ qname: name, value }) => {
    const [p, l] = splitName(name);
    return { qname: name, prefix: p, local: l, ns: name === "xmlns" ? XMLNS_NS : lookup(scope, p, reader, true), value };
  });
  const seen = new Set<string>();
  for (const a of attributes) {
    if (a.prefix === "" || a.ns === XMLNS_NS) continue;
    const key = `${a.ns} ${a.local}`;
    if (seen.has(key)) reader.fail(`duplicate attribute "${a.qname}"`);
    seen.add(key);
  }
  const ns = lookup(scope, prefix, reader, false);
  return { element: { kind: "element", qname, prefix, local, ns, attributes, children: [], scope }, selfClosing };
}

function readContent(reader: Reader, root: XmlElement): void {
  const stack: XmlElement[] = [root];
  while (stack.length > 0) {
    const current = stack[stack.length - 1] as XmlElement;
    const textStart = reader.pos;
    const lt = reader.text.indexOf("<", reader.pos);
    if (lt < 0) reader.fail(`element "${current.qname}" is not closed`);
    if (lt > textStart) {
      const raw = reader.text.slice(textStart, lt);
      if (raw.includes("]]>")) reader.fail("\"]]>\" in text");
      // Line ends normalise before references are decoded, so "&#xD;" keeps its carriage return.
      current.children.push({ kind: "text", value: reader.decode(raw.replace(/\r\n?/g, "\n"), textStart) });
      reader.pos = lt;
    }
    if (reader.startsWith("</")) {
      reader.pos += 2;
      const name = reader.name();
      if (name !== current.qname) reader.fail(`end tag "${name}" does not match "${current.qname}"`);
      reader.skipSpace();
      reader.expect(">");
      stack.pop();
    } else if (reader.startsWith("<!--")) {
      reader.skipPast("-->", "comment");
    } else if (reader.startsWith("<![CDATA[")) {
      const close = reader.text.indexOf("]]>", reader.pos);
      if (close < 0) reader.fail("unterminated CDATA section");
      current.children.push({ kind: "text", value: reader.text.slice(reader.pos + 9, close) });
      reader.pos = close + 3;
    } else if (reader.startsWith("<?")) {
      reader.skipPast("?>", "processing instruction");
    } else {
      const { element, selfClosing } = readStartTag(reader, current.scope);
      current.children.push(element);
      if (!selfClosing) stack.push(element);
    }
  }
}

/** Parses a whole document; throws XmlError when it is not namespace-well-formed. */
export function parseXml(text: string): XmlElement {
  const reader = new Reader(text.startsWith("\uFEFF") ? text.slice(1) : text);
  if (FORBIDDEN_XML_CHARS.test(reader.text)) {
    FORBIDDEN_XML_CHARS.lastIndex = 0;
    reader.fail("forbidden character");
  }
  FORBIDDEN_XML_CHARS.lastIndex = 0;
  reader.skipMisc(true);
  if (!reader.startsWith("<")) reader.fail("no root element");
  const { element, selfClosing } = readStartTag(reader, new Map());
  if (!selfClosing) readContent(reader, element);
  reader.skipMisc(false);
  if (reader.pos < reader.text.length) reader.fail("content after the root element");
  return element;
}

export function childElements(element: XmlElement): XmlElement[] {
  return element.children.filter((c): c is XmlElement => c.kind === "element");
}

export function textContent(node: XmlNode): string {
  return node.kind === "text" ? node.value : node.children.map(textContent).join("");
}
