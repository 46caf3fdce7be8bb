// Builds XMP packets from template field maps, in one fixed layout.
import type { FieldTemplate } from "../../caption/guestMode";
import {
  CONTACT_FIELDS, CUSTOM_PROPERTY, FIELD_PROPERTIES, GUEST_MODE_NAMESPACE, KNOWN_NAMESPACES, RDF_NS,
  SUPPLEMENTAL_KEYS, cleanMetadataFields, escapeXml, splitListValue, type TemplateFieldMap,
} from "./xmpFields";
import { altElement, INDENT, listElement, plainElement } from "./xmpLayout";
import { normaliseXmpPacket } from "./xmpNormalise";

export type GuestModes = Record<string, boolean | undefined>;

const CONTACT_KEYS = new Map(CONTACT_FIELDS);
const SUPPLEMENTAL = new Set<string>(SUPPLEMENTAL_KEYS);

const prefixOf = (qname: string) => qname.slice(0, qname.indexOf(":"));

class BodyBuilder {
  readonly prefixes: string[] = [];
  body = "";
  readonly contacts: [string, string][] = [];
  private supplementalWritten = false;

  declare(prefix: string): void {
    if (!this.prefixes.includes(prefix)) this.prefixes.push(prefix);
  }

  add(key: string, value: string, fields: TemplateFieldMap): void {
    if (key.startsWith("custom:")) {
      const name = key.slice("custom:".length);
      const match = CUSTOM_PROPERTY.exec(name);
      // Without a namespace URI the element could not be read back, so the entry is skipped.
      if (!match || !KNOWN_NAMESPACES.has(match[1] as string)) return;
      this.declare(match[1] as string);
      this.body += plainElement(name, escapeXml(value));
      return;
    }
    if (key === "creatorContactInfo") return;
    const contact = CONTACT_KEYS.get(key);
    if (contact) {
      this.contacts.push([contact, value]);
      return;
    }
    const field = FIELD_PROPERTIES.get(key);
    if (!field) return;
    if (SUPPLEMENTAL.has(key)) {
      this.addSupplementalCategories(fields);
      return;
    }
    const { property, form, split } = field;
    this.declare(prefixOf(property));
    if (form === "plain") this.body += plainElement(property, escapeXml(value));
    else if (form === "Alt") this.body += altElement(property, escapeXml(value));
    else {
      const items = splitListValue(key, value, split).map(escapeXml);
      this.body += listElement(property, form, items);
      if (key === "personInImage" && items.length > 0) {
        this.declare("Iptc4xmpCore");
        this.body += listElement("Iptc4xmpCore:PersonInImage", "Bag", items);
      }
    }
  }

  /** The three supplemental category keys share one Bag, since the property may appear once. */
  private addSupplementalCategories(fields: TemplateFieldMap): void {
    if (this.supplementalWritten) return;
    this.supplementalWritten = true;
    const items = SUPPLEMENTAL_KEYS.flatMap((key) => splitListValue(key, (fields[key] ?? "").trim(), true));
    if (items.length === 0) return;
    this.declare("photoshop");
    this.body += listElement("photoshop:SupplementalCategories", "Bag", items.map(escapeXml));
  }

  addContactStructure(): void {
    if (this.contacts.length === 0) return;
    this.declare("Iptc4xmpCore");
    this.body += `${INDENT}<Iptc4xmpCore:CreatorContactInfo rdf:parseType="Resource">`;
    for (const [name, value] of this.contacts) this.body += plainElement(`Iptc4xmpCore:${name}`, escapeXml(value));
    this.body += `${INDENT}</Iptc4xmpCore:CreatorContactInfo>`;
  }
}

export function buildXmpPacket(fields: TemplateFieldMap, guestModes?: GuestModes): string {
  const builder = new BodyBuilder();
  for (const [key, raw] of Object.entries(fields)) {
    const value = String(raw ?? "").trim();
    if (value) builder.add(key, value, fields);
  }
  builder.addContactStructure();

  const pairs = Object.entries(guestModes ?? {})
    .filter((entry): entry is [string, boolean] => typeof entry[1] === "boolean")
    .map(([key, on]) => `${key}=${on ? "1" : "0"}`);
  if (pairs.length > 0) builder.declare("ferrylane");
  const uriOf = (prefix: string) =>
    prefix === "ferrylane" && pairs.length > 0 ? GUEST_MODE_NAMESPACE : KNOWN_NAMESPACES.get(prefix);
  const declarations = builder.prefixes
    .filter((prefix) => uriOf(prefix))
    .map((prefix) => `xmlns:${prefix}="${uriOf(prefix)}"`);
  let attributes = declarations.join("\n           ");
  if (pairs.length > 0) {
    const guest = `ferrylane:CaptionGuestMode="${escapeXml(pairs.join(","))}"`;
    attributes = attributes ? `${attributes}\n           ${guest}` : guest;
  }
  const lines = [
    `<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>`,
    `<x:xmpmeta xmlns:x="adobe:ns:meta/">`,
    `  <rdf:RDF xmlns:rdf="${RDF_NS}">`,
    `    <rdf:Description rdf:about=""`,
    `           ${attributes}>`,
    `      ${builder.body}`,
    `    </rdf:Description>`,
    `  </rdf:RDF>`,
    `</x:xmpmeta>`,
    `<?xpacket end="w"?>`,
  ];
  return normaliseXmpPacket(lines.join("\n"));
}

export function xmpFromFields(fields: TemplateFieldMap): string {
  return buildXmpPacket(cleanMetadataFields(fields));
}

export function xmpFromTemplates(templates: ReadonlyArray<Partial<FieldTemplate>>): string {
  const fields: TemplateFieldMap = {};
  const guestModes: GuestModes = {};
  for (const template of templates) {
    const key = template.fieldKey;
    const text = typeof template.template === "string" ? template.template.trim() : "";
    if (!key || !text) continue;
    fields[key] = text;
    if (typeof template.guestMode === "boolean") guestModes[key] = template.guestMode;
  }
  return buildXmpPacket(fields, guestModes);
}
