// Rewrites XMP packets from other writers into the layout the packet builder uses: language
// alternatives as Alt, lists in their own container, such properties written as attributes
// turned into elements, and the creator contact fields as one resource structure.
import { elementRanges, replaceElements, replaceStartTags, startTagAttributes } from "./markupScan";
import { CONTACT_NAMES, LANGUAGE_ALTERNATIVES, LIST_PROPERTIES } from "./xmpFields";
import { altElement, INDENT, listElement, plainElement } from "./xmpLayout";

// The builder's elements start with their own line break and indent; a rewrite keeps the original's.
const INDENT_LENGTH = INDENT.length;
const CONTACT = "Iptc4xmpCore:CreatorContactInfo";
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

const LI = /<rdf:li(?:\s[^>]*?)?(?:\/>|>([^<]*(?:<(?!\/rdf:li)[^<]*)*)<\/rdf:li\s*>)/g;
const hasContainer = (content: string, form: string) => new RegExp(`<rdf:${form}[\\s>/]`).test(content);
const anyContainer = (content: string) => /<rdf:(?:Bag|Seq|Alt)[\s>/]/.test(content);

function itemTexts(content: string): string[] {
  const items: string[] = [];
  for (const match of content.matchAll(LI)) {
    const text = (match[1] ?? "").trim();
    if (text && !text.startsWith("<")) items.push(text);
  }
  return items;
}

const attributePatterns = new Map<string, RegExp>();
function attributePattern(name: string): RegExp {
  let pattern = attributePatterns.get(name);
  if (!pattern) {
    pattern = new RegExp(`\\s+${escapeRegExp(name)}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`);
    attributePatterns.set(name, pattern);
  }
  return pattern;
}

function attributeValue(attributes: string, name: string): string | undefined {
  const match = attributePattern(name).exec(attributes);
  return match ? (match[1] ?? match[2]) : undefined;
}

function splitItems(value: string, split: boolean): string[] {
  const text = value.trim();
  if (!split) return text ? [text] : [];
  return text.split(",").map((item) => item.trim()).filter((item) => item !== "");
}

function rewriteAlternatives(text: string): string {
  for (const name of LANGUAGE_ALTERNATIVES) {
    text = replaceElements(text, name, false, (whole, attributes, content = "") => {
      if (hasContainer(content, "Alt") || content.trim() === "") return whole;
      const value = hasContainer(content, "Bag") || hasContainer(content, "Seq")
        ? itemTexts(content).join(", ")
        : content.trim();
      if (value.startsWith("<")) return whole;
      return altElement(name, value, attributeValue(attributes, "xml:lang") ?? "x-default").slice(INDENT_LENGTH);
    });
  }
  return text;
}

function rewriteLists(text: string): string {
  for (const [name, { form, split }] of LIST_PROPERTIES) {
    const other = form === "Bag" ? "Seq" : "Bag";
    text = replaceElements(text, name, false, (whole, _attributes, content = "") => {
      if (hasContainer(content, form) && !hasContainer(content, other)) return whole;
      let items: string[];
      if (anyContainer(content)) items = itemTexts(content);
      else if (content.trim() === "" || content.trim().startsWith("<")) return whole;
      else items = splitItems(content, split);
      if (items.length === 0) return whole;
      return listElement(name, form, items).slice(INDENT_LENGTH);
    });
  }
  return text;
}

function convertAttributes(text: string): string {
  const converted = new Set<string>();
  const names = [...LANGUAGE_ALTERNATIVES, ...LIST_PROPERTIES.keys()];
  // Inside a contact structure a description holds contact fields, not photo properties.
  const contactRanges = elementRanges(text, CONTACT);
  const inContact = (offset: number) => contactRanges.some(([start, end]) => offset > start && offset < end);
  return replaceStartTags(text, "rdf:Description", (whole, rawAttributes, selfClosing, offset) => {
    if (inContact(offset)) return whole;
    let attributes = rawAttributes;
    let elements = "";
    for (const name of names) {
      const pattern = attributePattern(name);
      const match = pattern.exec(attributes);
      const value = match ? (match[1] ?? match[2] ?? "") : "";
      if (!match || value.trim() === "") continue;
      attributes = attributes.replace(pattern, "");
      const present = new RegExp(`<${escapeRegExp(name)}[\\s>/]`).test(text);
      if (converted.has(name) || present) continue;
      converted.add(name);
      const list = LIST_PROPERTIES.get(name);
      elements += list ? listElement(name, list.form, splitItems(value, list.split)) : altElement(name, value);
    }
    if (!elements) return attributes === rawAttributes ? whole : `<rdf:Description${attributes}${selfClosing ? "/" : ""}>`;
    if (selfClosing) return `<rdf:Description${attributes}>${elements}\n    </rdf:Description>`;
    return `<rdf:Description${attributes}>${elements}`;
  });
}

function flattenContactContainers(text: string): string {
  for (const name of CONTACT_NAMES) {
    const qname = `Iptc4xmpCore:${name}`;
    text = replaceElements(text, qname, false, (whole, attributes, content = "") =>
      anyContainer(content) ? `<${qname}${attributes}>${itemTexts(content).join(", ")}</${qname}>` : whole);
  }
  return text;
}

/** Contact fields from a structure's attributes, nested descriptions and elements. */
function contactValues(attributes: string, content: string): Map<string, string> {
  const values = new Map<string, string>();
  const nested = startTagAttributes(content, "rdf:Description");
  for (const name of CONTACT_NAMES) {
    const qname = `Iptc4xmpCore:${name}`;
    let fromElement = "";
    replaceElements(content, qname, false, (whole, _a, inner = "") => {
      if (!fromElement) fromElement = inner.trim();
      return whole;
    });
    const fromAttribute = attributeValue(attributes, qname) ?? nested.map((a) => attributeValue(a, qname)).find((v) => v !== undefined);
    const value = fromElement || fromAttribute?.trim();
    if (value) values.set(name, value);
  }
  return values;
}

const GONE = "\u0000GONE\u0000";
const PLACE = "\u0000CONTACT\u0000";

/** Every contact field, wherever it was written, ends up in one resource structure. */
function rewriteContactStructures(text: string): string {
  const fields = new Map<string, string>();
  const keep = (name: string, value: string) => {
    if (value && !fields.has(name)) fields.set(name, value);
  };
  let structures = 0;
  text = replaceElements(text, CONTACT, true, (_whole, attributes, content = "") => {
    structures += 1;
    for (const [name, value] of contactValues(attributes, content)) keep(name, value);
    return structures === 1 ? PLACE : GONE;
  });
  text = replaceStartTags(text, "rdf:Description", (whole, rawAttributes, selfClosing) => {
    let attributes = rawAttributes;
    for (const name of CONTACT_NAMES) {
      const pattern = attributePattern(`Iptc4xmpCore:${name}`);
      const match = pattern.exec(attributes);
      if (!match) continue;
      attributes = attributes.replace(pattern, "");
      keep(name, (match[1] ?? match[2] ?? "").trim());
    }
    return attributes === rawAttributes ? whole : `<rdf:Description${attributes}${selfClosing ? "/" : ""}>`;
  });
  for (const name of CONTACT_NAMES) {
    text = replaceElements(text, `Iptc4xmpCore:${name}`, true, (_whole, _a, content = "") => {
      keep(name, content.trim());
      return GONE;
    });
  }
  text = text.replace(/\n[ \t]*\u0000GONE\u0000/g, "").replaceAll(GONE, "");
  if (fields.size === 0) return text.replace(PLACE, "");
  const structure = `<${CONTACT} rdf:parseType="Resource">` +
    CONTACT_NAMES.filter((name) => fields.has(name)).map((name) => plainElement(`Iptc4xmpCore:${name}`, fields.get(name) as string)).join("") +
    `\n      </${CONTACT}>`;
  if (text.includes(PLACE)) return text.replace(PLACE, structure);
  const close = text.indexOf("</rdf:Description>");
  if (close < 0) return text;
  return `${text.slice(0, close)}  ${structure}\n    ${text.slice(close)}`;
}

export function normaliseXmpPacket(text: string): string {
  if (!text.includes("<x:xmpmeta") && !text.includes("<rdf:Description")) return text;
  let out = rewriteAlternatives(text);
  out = rewriteLists(out);
  out = convertAttributes(out);
  out = flattenContactContainers(out);
  if (/Iptc4xmpCore:Ci[A-Za-z]+/.test(out)) out = rewriteContactStructures(out);
  return out;
}
