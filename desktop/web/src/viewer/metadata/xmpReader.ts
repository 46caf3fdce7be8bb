// Reads an XMP packet back into caption field templates.
import { isGuestModeTemplate, type FieldTemplate } from "../../caption/guestMode";
import { childElements, parseXml, textContent, XML_NS, XmlError, type XmlElement } from "./xml";
import { CONTACT_FIELDS, FIELD_PROPERTIES, RDF_NS, SUPPLEMENTAL_KEYS } from "./xmpFields";

const PREFERRED: Record<string, string> = {
  "dc:description": "caption",
  "photoshop:Credit": "photographer",
  "photoshop:SupplementalCategories": "supplementalCategory1",
  "Iptc4xmpCore:CreatorContactInfo": "creatorContactInfo",
  "Iptc4xmpCore:PersonInImage": "personInImage",
  "xmp:CreateDate": "dateCreated",
  "xmp:Rating": "rating",
};
const PHOTO_MECHANIC = ["ColorClass", "Tagged", "CreatorIdentity", "EditStatus"];

/** Property name (lower case) -> template key: the builder's table read backwards. */
const REVERSE: ReadonlyMap<string, string> = (() => {
  const table = new Map<string, string>();
  for (const [key, { property }] of FIELD_PROPERTIES) {
    if (!table.has(property.toLowerCase())) table.set(property.toLowerCase(), key);
  }
  for (const [key, name] of CONTACT_FIELDS) table.set(`iptc4xmpcore:${name.toLowerCase()}`, key);
  for (const [property, key] of Object.entries(PREFERRED)) table.set(property.toLowerCase(), key);
  for (const name of PHOTO_MECHANIC) {
    const key = table.get(`photomechanic:${name.toLowerCase()}`) as string;
    table.set(`photomech:${name.toLowerCase()}`, key);
  }
  return table;
})();

const IGNORED = new Set([
  ...["FieldsToApply", "FieldsToMerge", "ColorClassEval", "ColorClassApply", "RatingEval", "RatingApply",
    "TagEval", "TagApply", "CaptionMergeStyle", "ApplyDateType"]
    .flatMap((name) => [`photomechanic:${name}`, `photomech:${name}`]),
  "ferrylane:CaptionGuestMode",
].map((name) => name.toLowerCase()));

const STRUCTURAL = new Set(["Description", "RDF", "xmpmeta", "Bag", "Seq", "Alt", "li"]);

function listItems(element: XmlElement): string[] {
  const items: string[] = [];
  const walk = (e: XmlElement) => {
    for (const child of childElements(e)) {
      if (child.local === "li") {
        const text = textContent(child).trim();
        if (text) items.push(text);
      } else walk(child);
    }
  };
  walk(element);
  return items;
}

function hasForeignChild(element: XmlElement): boolean {
  return childElements(element).some((child) => !STRUCTURAL.has(child.local) || hasForeignChild(child));
}

class FieldCollector {
  readonly values = new Map<string, string>();
  readonly guestModes = new Map<string, boolean>();

  keyOf(name: string): string | undefined {
    const lower = name.toLowerCase();
    if (lower.startsWith("xmlns") || IGNORED.has(lower)) return undefined;
    const known = REVERSE.get(lower);
    if (known) return known;
    const last = name.slice(name.lastIndexOf(":") + 1);
    return STRUCTURAL.has(last) ? undefined : `custom:${name}`;
  }

  store(name: string, value: string, items?: string[]): void {
    const key = this.keyOf(name);
    if (!key) return;
    if (key === "supplementalCategory1" && items && items.length > 1) {
      // One Bag holds all three categories; the last key takes any items beyond three.
      const parts = [items[0], items[1], items.slice(2).join(", ")];
      SUPPLEMENTAL_KEYS.forEach((k, i) => this.storeKey(k, parts[i] ?? ""));
      return;
    }
    this.storeKey(key, value);
  }

  private storeKey(key: string, value: string): void {
    if (value && !this.values.has(key)) this.values.set(key, value);
  }

  readHolder(holder: XmlElement): void {
    for (const child of childElements(holder)) {
      const items = listItems(child);
      let value = items.join(", ");
      if (items.length === 0) value = hasForeignChild(child) ? "" : textContent(child).trim();
      if (value) this.store(child.qname, value, items);
      else if (child.local === "Description" || childElements(child).length > 0) this.readHolder(child);
    }
    for (const attribute of holder.attributes) {
      // RDF syntax (about, parseType, resource…) and xml:lang describe the markup, not the photo.
      if (attribute.ns === RDF_NS || attribute.ns === XML_NS || attribute.qname === "xmlns" || attribute.prefix === "xmlns") continue;
      if (attribute.qname === "ferrylane:CaptionGuestMode") this.readGuestModes(attribute.value);
      const value = attribute.value.trim();
      if (value) this.store(attribute.qname, value);
    }
  }

  readGuestModes(text: string): void {
    for (const pair of text.split(",")) {
      const [key, value] = pair.split("=").map((part) => part.trim());
      if (!key) continue;
      if (value === "1") this.guestModes.set(key, true);
      else if (value === "0") this.guestModes.set(key, false);
    }
  }
}

export function readXmpTemplateFields(text: string): FieldTemplate[] {
  let root: XmlElement;
  try {
    root = parseXml(text);
  } catch (error) {
    if (error instanceof XmlError) throw new Error("Invalid XMP file format");
    throw error;
  }
  const all: XmlElement[] = [];
  const walk = (e: XmlElement) => {
    if (e.local === "Description") all.push(e);
    childElements(e).forEach(walk);
  };
  walk(root);
  const holders = [...all.filter((e) => e.ns === RDF_NS), ...all.filter((e) => e.ns !== RDF_NS)];
  const collector = new FieldCollector();
  for (const holder of holders) collector.readHolder(holder);
  return [...collector.values].map(([fieldKey, template]) => ({
    fieldKey,
    template,
    guestMode: collector.guestModes.get(fieldKey) ?? isGuestModeTemplate({ fieldKey }),
  }));
}
