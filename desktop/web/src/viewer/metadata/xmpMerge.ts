// Prepares a new packet for a photo: merged with the photo's earlier XMP so that properties
// this write does not set (ratings, labels, GPS, rights set at ingest) survive, and cleared of
// image properties that the pixels, not the caption, decide.
import { childElements, parseXml, XML_NS, XMLNS_NS, type XmlElement, type XmlNode } from "./xml";
import { escapeXml, RDF_NS, TIFF_NS } from "./xmpFields";

const IMAGE_PROPERTIES = ["tiff:Orientation", "tiff:ImageWidth", "tiff:ImageLength", "exif:PixelXDimension", "exif:PixelYDimension"];
const XMP_NOTE_NS = "http://ns.adobe.com/xmp/note/";
const EXIF_NS = "http://ns.adobe.com/exif/1.0/";
/** Never carried over: the pixels decide these, and extended XMP segments are not kept. */
const NOT_MERGED = new Set([
  `${TIFF_NS} Orientation`, `${TIFF_NS} ImageWidth`, `${TIFF_NS} ImageLength`,
  `${EXIF_NS} PixelXDimension`, `${EXIF_NS} PixelYDimension`, `${XMP_NOTE_NS} HasExtendedXMP`,
]);

/** Removes every element and attribute carrying orientation or pixel dimensions. */
export function stripImageProperties(text: string): string {
  let out = text;
  for (const name of IMAGE_PROPERTIES) {
    out = out
      .replace(new RegExp(`(?:\\n[ \\t]*)?<${name}(?:\\s[^>]*?)?(?:/>|>[\\s\\S]*?</${name}\\s*>)`, "gi"), "")
      .replace(new RegExp(`\\s+${name}\\s*=\\s*(?:"[^"]*"|'[^']*')`, "gi"), "");
  }
  return out;
}

const keyOf = (node: { ns: string; local: string }) => `${node.ns} ${node.local}`;

function descriptions(root: XmlElement): XmlElement[] {
  const rdf = root.ns === RDF_NS && root.local === "RDF" ? root : childElements(root).find((e) => e.ns === RDF_NS && e.local === "RDF");
  return rdf ? childElements(rdf).filter((e) => e.ns === RDF_NS && e.local === "Description") : [];
}

function isProperty(attribute: { ns: string; local: string; qname: string }): boolean {
  if (attribute.ns === XMLNS_NS || attribute.qname === "xmlns") return false;
  return !(attribute.ns === RDF_NS && ["about", "ID", "nodeID", "parseType"].includes(attribute.local));
}

/** Property names (namespace and local name) a packet writes. */
function writtenProperties(root: XmlElement): Set<string> {
  const names = new Set<string>();
  for (const description of descriptions(root)) {
    for (const child of childElements(description)) names.add(keyOf(child));
    for (const attribute of description.attributes) if (isProperty(attribute)) names.add(keyOf(attribute));
  }
  return names;
}

/** Serialises an element, declaring only the prefixes its ancestors here did not. */
function serialise(node: XmlNode, declared: ReadonlyMap<string, string>): string {
  if (node.kind === "text") return escapeXml(node.value).replace(/&quot;/g, '"');
  const needed = new Map<string, string>();
  const want = (prefix: string, ns: string) => {
    if (prefix === "xml" || ns === XML_NS || ns === XMLNS_NS) return;
    if (declared.get(prefix) !== ns) needed.set(prefix, ns);
  };
  want(node.prefix, node.ns);
  const attributes = node.attributes.filter((a) => a.qname !== "xmlns" && a.prefix !== "xmlns");
  for (const a of attributes) if (a.prefix) want(a.prefix, a.ns);
  const scope = needed.size > 0 ? new Map([...declared, ...needed]) : declared;
  const declarations = [...needed].map(([prefix, ns]) => (prefix ? ` xmlns:${prefix}="${escapeXml(ns)}"` : ` xmlns="${escapeXml(ns)}"`));
  const attributeText = attributes.map((a) => ` ${a.qname}="${escapeXml(a.value)}"`);
  const open = `<${node.qname}${declarations.join("")}${attributeText.join("")}`;
  if (node.children.length === 0) return `${open}/>`;
  return `${open}>${node.children.map((c) => serialise(c, scope)).join("")}</${node.qname}>`;
}

function keptDescription(description: XmlElement, written: Set<string>): string | undefined {
  const dropped = (n: { ns: string; local: string }) => written.has(keyOf(n)) || NOT_MERGED.has(keyOf(n));
  const children = childElements(description).filter((c) => !dropped(c));
  const attributes = description.attributes.filter((a) => isProperty(a) && !dropped(a));
  if (children.length === 0 && attributes.length === 0) return undefined;
  // Prefixes used here are declared once on the description; the first binding of a prefix
  // wins and an element that binds it otherwise declares its own.
  const scope = new Map([["rdf", RDF_NS]]);
  let declarations = "";
  const note = (prefix: string, ns: string) => {
    if (prefix === "xml" || ns === XML_NS || ns === XMLNS_NS || scope.has(prefix)) return;
    scope.set(prefix, ns);
    declarations += prefix ? ` xmlns:${prefix}="${escapeXml(ns)}"` : ` xmlns="${escapeXml(ns)}"`;
  };
  for (const a of attributes) if (a.prefix) note(a.prefix, a.ns);
  const walk = (e: XmlElement) => {
    note(e.prefix, e.ns);
    for (const a of e.attributes) if (a.prefix) note(a.prefix, a.ns);
    childElements(e).forEach(walk);
  };
  children.forEach(walk);
  const attributeText = attributes.map((a) => ` ${a.qname}="${escapeXml(a.value)}"`).join("");
  const body = children.map((c) => `\n      ${serialise(c, scope)}`).join("");
  return `    <rdf:Description rdf:about=""${declarations}${attributeText}>${body}\n    </rdf:Description>`;
}

export type MergeLog = (line: string) => void;
const defaultLog: MergeLog = (line) => console.warn(line);

/**
 * The new packet with the earlier packet's properties that it does not write added as further
 * descriptions. An earlier packet that does not parse is replaced, with one log line.
 */
export function mergeXmpPackets(earlier: string | undefined, packet: string, log: MergeLog = defaultLog): string {
  if (!earlier || !earlier.trim()) return packet;
  let oldRoot: XmlElement;
  let newRoot: XmlElement;
  try {
    newRoot = parseXml(packet);
  } catch {
    return packet;
  }
  try {
    oldRoot = parseXml(earlier.replace(/[\s\u0000]+$/, ""));
  } catch {
    log("[metadata] the photo's earlier XMP could not be read, so it was replaced");
    return packet;
  }
  const written = writtenProperties(newRoot);
  const kept = descriptions(oldRoot).map((d) => keptDescription(d, written)).filter((d): d is string => d !== undefined);
  const close = packet.lastIndexOf("</rdf:RDF>");
  if (kept.length === 0 || close < 0) return packet;
  return `${packet.slice(0, close).trimEnd()}\n${kept.join("\n")}\n  ${packet.slice(close)}`;
}
