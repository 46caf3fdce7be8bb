// Rewrites XMP packets from other writers into the layout the packet builder uses: language
// alternatives as Alt, lists in their own container, such properties written as attributes
// turned into elements, and the creator contact fields as one resource structure.
import { CONTACT_NAMES, LANGUAGE_ALTERNATIVES, LIST_PROPERTIES } from "./xmpFields";
import { altElement, INDENT, listElement, plainElement } from "./xmpLayout";

// The builder's elements start with their own line break and indent; a rewrite keeps the original's.
const INDENT_LENGTH = INDENT.length;
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** Elements named `name` with content (not self-closing): groups 1 attributes, 2 content. */
const elementPattern = (name: string) =>
  new RegExp(`<${escapeRegExp(name)}((?:\\s[^>]*?)?)(?<!/)>([\\s\\S]*?)</${escapeRegExp(name)}\\s*>`, "g");

const LI = /<rdf:li(?:\s[^>]*?)?(?:\/>|>([\s\S]*?)<\/rdf:li\s*>)/g;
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

function attributeValue(attributes: string, name: string): string | undefined {
  const match = new RegExp(`\\s${escapeRegExp(name)}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`).exec(attributes);
  return match ? (match[1] ?? match[2]) : undefined;
}

function rewriteAlternatives(text: string): string {
  for (const name of LANGUAGE_ALTERNATIVES) {
    text = text.replace(elementPattern(name), (whole, attributes: string, content: string) => {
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

function splitItems(value: string, split: boolean): string[] {
  const text = value.trim();
  if (!split) return text ? [text] : [];
  return text.split(",").map((item) => item.trim()).filter((item) => item !== "");
}

function rewriteLists(text: string): string {
  for (const [name, { form, split }] of LIST_PROPERTIES) {
    const other = form === "Bag" ? "Seq" : "Bag";
    text = text.replace(elementPattern(name), (whole, _attributes: string, content: string) => {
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

const DESCRIPTION_TAG = /<rdf:Description(\s[^>]*?)?(\/?)>/g;

/** Inside a contact structure a description holds contact fields, not photo properties. */
function insideContactStructure(text: string, offset: number): boolean {
  const before = text.slice(0, offset);
  const open = before.lastIndexOf("<Iptc4xmpCore:CreatorContactInfo");
  return open >= 0 && before.indexOf("</Iptc4xmpCore:CreatorContactInfo", open) < 0;
}

function convertAttributes(text: string): string {
  const converted = new Set<string>();
  const names = [...LANGUAGE_ALTERNATIVES, ...LIST_PROPERTIES.keys()];
  return text.replace(DESCRIPTION_TAG, (whole, rawAttributes: string | undefined, slash: string, offset: number) => {
    if (insideContactStructure(text, offset)) return whole;
    let attributes = rawAttributes ?? "";
    let elements = "";
    for (const name of names) {
      const pattern = new RegExp(`\\s+${escapeRegExp(name)}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`);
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
    if (!elements) return `<rdf:Description${attributes}${slash}>`;
    if (slash) return `<rdf:Description${attributes}>${elements}\n    </rdf:Description>`;
    return `<rdf:Description${attributes}>${elements}`;
  });
}

const CONTACT_STRUCTURE = /<Iptc4xmpCore:CreatorContactInfo(\s[^>]*?)?(?:\/>|>([\s\S]*?)<\/Iptc4xmpCore:CreatorContactInfo\s*>)/g;

function flattenContactContainers(text: string): string {
  for (const name of CONTACT_NAMES) {
    text = text.replace(elementPattern(`Iptc4xmpCore:${name}`), (whole, attributes: string, content: string) =>
      anyContainer(content) ? `<Iptc4xmpCore:${name}${attributes}>${itemTexts(content).join(", ")}</Iptc4xmpCore:${name}>` : whole);
  }
  return text;
}

/** Contact fields from a structure's attributes, nested descriptions and elements, in fixed order. */
function contactValues(attributes: string, content: string): Map<string, string> {
  const values = new Map<string, string>();
  for (const name of CONTACT_NAMES) {
    const element = new RegExp(`<Iptc4xmpCore:${name}(?:\\s[^>]*?)?>([\\s\\S]*?)</Iptc4xmpCore:${name}\\s*>`).exec(content);
    const fromElement = element?.[1]?.trim();
    const fromAttribute = attributeValue(attributes, `Iptc4xmpCore:${name}`) ??
      [...content.matchAll(DESCRIPTION_TAG)].map((m) => attributeValue(m[1] ?? "", `Iptc4xmpCore:${name}`)).find((v) => v !== undefined);
    const value = fromElement || fromAttribute?.trim();
    if (value) values.set(name, value);
  }
  return values;
}

const GONE = "\u0000GONE\u0000";

function rewriteContactStructures(text: string): string {
  // Collect the contact fields written outside any structure, as attributes or loose elements.
  let loose = new Map<string, string>();
  let structures = 0;
  text = text.replace(CONTACT_STRUCTURE, (_whole, rawAttributes: string | undefined, content: string | undefined) => {
    structures += 1;
    const values = contactValues(rawAttributes ?? "", content ?? "");
    if (structures > 1) {
      for (const [name, value] of values) if (!loose.has(name)) loose.set(name, value);
      return GONE;
    }
    loose = values;
    return "\u0000CONTACT\u0000";
  });
  text = text.replace(DESCRIPTION_TAG, (whole, rawAttributes: string | undefined, slash: string) => {
    let attributes = rawAttributes ?? "";
    for (const name of CONTACT_NAMES) {
      const value = attributeValue(attributes, `Iptc4xmpCore:${name}`);
      if (value === undefined) continue;
      attributes = attributes.replace(new RegExp(`\\s+Iptc4xmpCore:${name}\\s*=\\s*(?:"[^"]*"|'[^']*')`), "");
      if (value.trim() && !loose.has(name)) loose.set(name, value.trim());
    }
    return attributes === (rawAttributes ?? "") ? whole : `<rdf:Description${attributes}${slash}>`;
  });
  for (const name of CONTACT_NAMES) {
    text = text.replace(elementPattern(`Iptc4xmpCore:${name}`), (_whole, _a: string, content: string) => {
      if (content.trim() && !loose.has(name)) loose.set(name, content.trim());
      return GONE;
    });
  }
  text = text.replace(/\n[ \t]*\u0000GONE\u0000/g, "").replaceAll(GONE, "");
  if (loose.size === 0) return text.replace("\u0000CONTACT\u0000", "");
  const ordered = CONTACT_NAMES.filter((name) => loose.has(name));
  const structure = `<Iptc4xmpCore:CreatorContactInfo rdf:parseType="Resource">` +
    ordered.map((name) => plainElement(`Iptc4xmpCore:${name}`, loose.get(name) as string)).join("") +
    `\n      </Iptc4xmpCore:CreatorContactInfo>`;
  if (text.includes("\u0000CONTACT\u0000")) return text.replace("\u0000CONTACT\u0000", structure);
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
