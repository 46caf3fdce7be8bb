// The template field keys, the XMP property behind each, and the cleaning of field values.
import { xmpGuestModeNamespace, xmpStageMarkNamespace } from "../../generated/settings";
import { FORBIDDEN_XML_CHARS } from "./xml";

/** Template field key -> text, in insertion order. */
export type TemplateFieldMap = Record<string, string>;

export type PropertyForm = "plain" | "Alt" | "Bag" | "Seq";

export interface FieldProperty {
  property: string;
  form: PropertyForm;
  split: boolean;
}

export const RDF_NS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
export const TIFF_NS = "http://ns.adobe.com/tiff/1.0/";

/** Prefixes the packet builder may declare, with their published namespace URIs. */
export const KNOWN_NAMESPACES: ReadonlyMap<string, string> = new Map([
  ["photoshop", "http://ns.adobe.com/photoshop/1.0/"],
  ["Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"],
  ["Iptc4xmpExt", "http://iptc.org/std/Iptc4xmpExt/2008-02-29/"],
  ["dc", "http://purl.org/dc/elements/1.1/"],
  ["xmp", "http://ns.adobe.com/xap/1.0/"],
  ["xmpRights", "http://ns.adobe.com/xap/1.0/rights/"],
  ["GettyImagesGIFT", "http://xmp.gettyimages.com/gift/1.0/"],
  ["photomechanic", "http://ns.camerabits.com/photomechanic/1.0/"],
  ["ferrylane", xmpStageMarkNamespace],
]);
export const GUEST_MODE_NAMESPACE = xmpGuestModeNamespace;

const p = (property: string, form: PropertyForm = "plain", split = false): FieldProperty => ({ property, form, split });

/** Keys whose value goes into one shared Bag of supplemental categories, in this order. */
export const SUPPLEMENTAL_KEYS = ["supplementalCategory1", "supplementalCategory2", "supplementalCategory3"] as const;

export const FIELD_PROPERTIES: ReadonlyMap<string, FieldProperty> = new Map([
  ["headline", p("photoshop:Headline")],
  ["caption", p("dc:description", "Alt")],
  ["description", p("dc:description", "Alt")],
  ["keywords", p("dc:subject", "Bag", true)],
  ["photographer", p("photoshop:Credit")],
  ["credit", p("photoshop:Credit")],
  ["creator", p("dc:creator", "Seq", true)],
  ["category", p("photoshop:Category")],
  ["copyright", p("dc:rights", "Alt")],
  ...SUPPLEMENTAL_KEYS.map((key) => [key, p("photoshop:SupplementalCategories", "Bag", true)] as const),
  ["title", p("dc:title", "Alt")],
  ["instructions", p("photoshop:Instructions")],
  ["transmissionReference", p("photoshop:TransmissionReference")],
  ["authorsPosition", p("photoshop:AuthorsPosition")],
  ["source", p("photoshop:Source")],
  ["event", p("Iptc4xmpCore:Event")],
  ["location", p("Iptc4xmpCore:Location")],
  ["city", p("photoshop:City")],
  ["state", p("photoshop:State")],
  ["country", p("photoshop:Country")],
  ["isoCountry", p("Iptc4xmpCore:CountryCode")],
  ["personInImage", p("Iptc4xmpExt:PersonInImage", "Bag", true)],
  ["intellectualGenre", p("Iptc4xmpCore:IntellectualGenre")],
  ["scene", p("Iptc4xmpCore:Scene", "Bag")],
  ["subjectCode", p("Iptc4xmpCore:SubjectCode", "Bag", true)],
  ["altText", p("Iptc4xmpCore:AltTextAccessibility", "Alt")],
  ["copyrightUrl", p("xmpRights:WebStatement")],
  ["rightsUsageTerms", p("xmpRights:UsageTerms", "Alt")],
  ["dateCreated", p("photoshop:DateCreated")],
  ["urgency", p("photoshop:Urgency")],
  ["rating", p("photoshop:Rating")],
  ["imageSupplierName", p("Iptc4xmpExt:ImageSupplierName")],
  ["imageSupplierImageId", p("Iptc4xmpExt:ImageSupplierImageID")],
  ["digitalSourceFileType", p("Iptc4xmpExt:DigitalSourceFileType")],
  ["colorClass", p("photomechanic:ColorClass")],
  ["tagged", p("photomechanic:Tagged")],
  ["creatorIdentity", p("photomechanic:CreatorIdentity")],
  ["editStatus", p("photomechanic:EditStatus")],
  ["personality", p("GettyImagesGIFT:Personality", "Bag", true)],
  ["imageRank", p("GettyImagesGIFT:ImageRank")],
  ["callForImage", p("GettyImagesGIFT:CallForImage")],
  ["exclusiveCoverage", p("GettyImagesGIFT:ExclusiveCoverage")],
  ["routingDestinations", p("GettyImagesGIFT:RoutingDestinations", "Bag", true)],
  ["routingExclusions", p("GettyImagesGIFT:RoutingExclusions", "Bag", true)],
]);

/** Contact keys and their `Iptc4xmpCore` field names, in the fixed contact order. */
export const CONTACT_FIELDS: ReadonlyArray<readonly [string, string]> = [
  ["contactAddress", "CiAdrExtadr"],
  ["contactCity", "CiAdrCity"],
  ["contactState", "CiAdrRegion"],
  ["contactZip", "CiAdrPcode"],
  ["contactCountry", "CiAdrCtry"],
  ["contactEmail", "CiEmailWork"],
  ["contactPhone", "CiTelWork"],
  ["contactUrl", "CiUrlWork"],
];
export const CONTACT_NAMES = CONTACT_FIELDS.map(([, name]) => name);

export const LANGUAGE_ALTERNATIVES = [
  "dc:description", "dc:title", "dc:rights", "xmpRights:UsageTerms",
  "Iptc4xmpCore:AltTextAccessibility", "Iptc4xmpCore:ExtDescrAccessibility",
];

export const LIST_PROPERTIES: ReadonlyMap<string, { form: "Bag" | "Seq"; split: boolean }> = new Map([
  ["dc:subject", { form: "Bag", split: true }],
  ["photoshop:SupplementalCategories", { form: "Bag", split: true }],
  ["Iptc4xmpExt:PersonInImage", { form: "Bag", split: true }],
  ["Iptc4xmpCore:PersonInImage", { form: "Bag", split: true }],
  ["Iptc4xmpCore:SubjectCode", { form: "Bag", split: true }],
  ["Iptc4xmpCore:Scene", { form: "Bag", split: false }],
  ["GettyImagesGIFT:Personality", { form: "Bag", split: true }],
  ["GettyImagesGIFT:RoutingDestinations", { form: "Bag", split: true }],
  ["GettyImagesGIFT:RoutingExclusions", { form: "Bag", split: true }],
  ["dc:creator", { form: "Seq", split: true }],
]);

/** "custom:" keys name a property as prefix:name. */
export const CUSTOM_PROPERTY = /^([A-Za-z0-9]+):([A-Za-z0-9._-]+)$/;

/**
 * XML-escapes a value; characters XML cannot carry at all are dropped. A carriage return is
 * written as a reference, since a reader turns a literal one into a line feed.
 */
export function escapeXml(value: unknown): string {
  if (value === undefined || value === null) return "";
  return String(value)
    .replace(FORBIDDEN_XML_CHARS, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/\r/g, "&#xD;");
}

/** An attribute value: a reader turns literal line feeds and tabs there into blanks. */
export const escapeXmlAttribute = (value: unknown): string =>
  escapeXml(value).replace(/\n/g, "&#xA;").replace(/\t/g, "&#x9;");

const UNRESOLVED_VARIABLE = /\[[A-Z0-9_&,]+\]/;

/** Trimmed values; blanks, empty keys and values with unresolved variables dropped. */
export function cleanMetadataFields(fields: TemplateFieldMap): TemplateFieldMap {
  const out: TemplateFieldMap = {};
  for (const [key, raw] of Object.entries(fields)) {
    const value = typeof raw === "string" ? raw.trim() : String(raw ?? "").trim();
    if (!key || !value || UNRESOLVED_VARIABLE.test(value)) continue;
    out[key] = value;
  }
  // People named in the photo are also its personalities, and the other way round.
  if (out.personInImage && !out.personality) out.personality = out.personInImage;
  else if (out.personality && !out.personInImage) out.personInImage = out.personality;
  return out;
}

/** List items of a value: split at commas for keys that split, else the value as one item. */
export function splitListValue(key: string, value: string, split: boolean): string[] {
  let text = value;
  if ((key === "personInImage" || key === "personality") && text.includes(", and ")) {
    text = text.replace(", and ", ", ");
  }
  if (!split || !text.includes(",")) return text.trim() ? [text.trim()] : [];
  return text.split(",").map((item) => item.trim()).filter((item) => item !== "");
}
