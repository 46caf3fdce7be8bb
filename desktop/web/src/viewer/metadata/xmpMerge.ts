// Prepares a new packet for a photo: merged with the photo's earlier XMP so that properties
// this write does not set (ratings, labels, GPS, rights set at ingest) survive, and cleared of
// image properties that the pixels, not the caption, decide.
import { childElements, parseXml, XML_NS, XMLNS_NS, type XmlAttribute, type XmlElement, type XmlNode } from "./xml";
import { escapeXml, escapeXmlAttribute, RDF_NS, TIFF_NS } from "./xmpFields";
import { NamespacePrefixes } from "./xmpPrefixes";

const IMAGE_PROPERTIES = ["tiff:Orientation", "tiff:ImageWidth", "tiff:ImageLength", "exif:PixelXDimension", "exif:PixelYDimension"];
export const XMP_NOTE_NS = "http://ns.adobe.com/xmp/note/";
const EXIF_NS = "http://ns.adobe.com/exif/1.0/";
/** Never carried over: the pixels decide these, and the writer sets the extended-XMP pointer itself. */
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

/** The earlier properties of one description that the merged packet carries over. */
export interface KeptGroup {
  attributes: XmlAttribute[];
  children: XmlElement[];
}

/** A new packet and what it keeps of the photo's earlier packets, not yet put together. */
export interface XmpMerge {
  /** The new packet, its descriptions about the earlier packets' resource. */
  packet: string;
  about: string;
  prefixes: NamespacePrefixes;
  kept: KeptGroup[];
}

/** Serialises a node under the merge's prefixes, declaring only what `declared` lacks. */
function serialise(node: XmlNode, prefixes: NamespacePrefixes, declared: ReadonlyMap<string, string>): string {
  if (node.kind === "text") return escapeXml(node.value).replace(/&quot;/g, '"');
  const needed = new Map<string, string>();
  const want = (ns: string, prefix: string) => {
    if (prefix === "xml" || ns === XML_NS || ns === XMLNS_NS || declared.get(prefix) === ns) return;
    needed.set(prefix, ns);
  };
  const name = prefixes.qualify(node);
  want(node.ns, prefixes.prefixOf(node));
  const attributes = node.attributes.filter((a) => a.qname !== "xmlns" && a.prefix !== "xmlns");
  for (const a of attributes) if (a.prefix) want(a.ns, prefixes.prefixOf(a));
  const scope = needed.size > 0 ? new Map([...declared, ...needed]) : declared;
  const declarations = [...needed].map(([prefix, ns]) => (prefix ? ` xmlns:${prefix}="${escapeXml(ns)}"` : ` xmlns="${escapeXml(ns)}"`));
  const attributeText = attributes.map((a) => ` ${prefixes.qualify(a)}="${escapeXmlAttribute(a.value)}"`);
  const open = `<${name}${declarations.join("")}${attributeText.join("")}`;
  if (node.children.length === 0) return `${open}/>`;
  return `${open}>${node.children.map((c) => serialise(c, prefixes, scope)).join("")}</${name}>`;
}

/** One `rdf:Description` holding `group`, with every prefix it uses declared on it. */
export function describeGroup(merge: Pick<XmpMerge, "about" | "prefixes">, group: KeptGroup): string {
  const { prefixes } = merge;
  const scope = new Map([["rdf", RDF_NS]]);
  let declarations = "";
  const note = (ns: string, prefix: string) => {
    if (prefix === "xml" || ns === XML_NS || ns === XMLNS_NS || scope.has(prefix)) return;
    scope.set(prefix, ns);
    declarations += prefix ? ` xmlns:${prefix}="${escapeXml(ns)}"` : ` xmlns="${escapeXml(ns)}"`;
  };
  for (const a of group.attributes) if (a.prefix) note(a.ns, prefixes.prefixOf(a));
  const walk = (e: XmlElement) => {
    note(e.ns, prefixes.prefixOf(e));
    for (const a of e.attributes) if (a.prefix) note(a.ns, prefixes.prefixOf(a));
    childElements(e).forEach(walk);
  };
  group.children.forEach(walk);
  const attributeText = group.attributes.map((a) => ` ${prefixes.qualify(a)}="${escapeXmlAttribute(a.value)}"`).join("");
  const body = group.children.map((c) => `\n      ${serialise(c, prefixes, scope)}`).join("");
  const about = escapeXmlAttribute(merge.about);
  if (!body) return `    <rdf:Description rdf:about="${about}"${declarations}${attributeText}/>`;
  return `    <rdf:Description rdf:about="${about}"${declarations}${attributeText}>${body}\n    </rdf:Description>`;
}

/** The new packet with `descriptions` added as further descriptions, before `</rdf:RDF>`. */
export function withDescriptions(packet: string, descriptionTexts: string[]): string {
  const close = packet.lastIndexOf("</rdf:RDF>");
  if (descriptionTexts.length === 0 || close < 0) return packet;
  return `${packet.slice(0, close).trimEnd()}\n${descriptionTexts.join("\n")}\n  ${packet.slice(close)}`;
}

/** Every description of the new packet is made about `about`, as readers want one subject. */
function aboutEverywhere(packet: string, about: string): string {
  if (!about) return packet;
  const value = escapeXmlAttribute(about).replace(/\$/g, "$$$$");
  return packet.replace(/(<rdf:Description\b[^>]*?\brdf:about\s*=\s*)(?:"[^"]*"|'[^']*')/g, `$1"${value}"`);
}

export type MergeLog = (line: string) => void;
const defaultLog: MergeLog = (line) => console.warn(line);

function parseEarlier(earlier: ReadonlyArray<string>, log: MergeLog): XmlElement[] {
  const roots: XmlElement[] = [];
  for (const text of earlier) {
    if (!text.trim()) continue;
    try {
      roots.push(parseXml(text.replace(/[\s\u0000]+$/, "")));
    } catch {
      log("[metadata] the photo's earlier XMP could not be read, so it was replaced");
    }
  }
  return roots;
}

/**
 * What the new packet keeps of the earlier ones (in the order given; a property kept from one
 * is not taken again from a later one). Kept properties take the prefix the new packet uses for
 * their namespace, so that each namespace has one prefix. Undefined when the new packet itself
 * does not parse or nothing earlier can be read.
 */
export function planXmpMerge(earlier: ReadonlyArray<string>, packet: string, log: MergeLog = defaultLog): XmpMerge | undefined {
  const present = earlier.filter((text) => text.trim());
  if (present.length === 0) return undefined;
  let newRoot: XmlElement;
  try {
    newRoot = parseXml(packet);
  } catch {
    return undefined;
  }
  const oldRoots = parseEarlier(present, log);
  if (oldRoots.length === 0) return undefined;
  const written = writtenProperties(newRoot);
  const prefixes = new NamespacePrefixes(newRoot, [[TIFF_NS, "tiff"], [XMP_NOTE_NS, "xmpNote"]]);
  const oldDescriptions = oldRoots.flatMap(descriptions);
  const about = oldDescriptions.map((d) => d.attributes.find((a) => a.ns === RDF_NS && a.local === "about")?.value ?? "").find(Boolean) ?? "";
  const kept: KeptGroup[] = [];
  for (const root of oldRoots) {
    const taken = new Set<string>();
    for (const description of descriptions(root)) {
      const dropped = (n: { ns: string; local: string }) => written.has(keyOf(n)) || NOT_MERGED.has(keyOf(n));
      const children = childElements(description).filter((c) => !dropped(c));
      const attributes = description.attributes.filter((a) => isProperty(a) && !dropped(a));
      for (const n of [...children, ...attributes]) taken.add(keyOf(n));
      if (children.length > 0 || attributes.length > 0) kept.push({ attributes, children });
    }
    for (const name of taken) written.add(name);
  }
  for (const group of kept) prefixes.adopt(group);
  return { packet: aboutEverywhere(packet, about), about, prefixes, kept };
}

/** The merge put together in one packet. */
export const mergedPacket = (merge: XmpMerge): string =>
  withDescriptions(merge.packet, merge.kept.map((group) => describeGroup(merge, group)));

/**
 * The new packet with the earlier packets' properties that it does not write added as further
 * descriptions. An earlier packet that does not parse is replaced, with one log line.
 */
export function mergeXmpPackets(earlier: string | ReadonlyArray<string> | undefined, packet: string, log: MergeLog = defaultLog): string {
  const list = earlier === undefined ? [] : typeof earlier === "string" ? [earlier] : earlier;
  const merge = planXmpMerge(list, packet, log);
  return merge ? mergedPacket(merge) : packet;
}
