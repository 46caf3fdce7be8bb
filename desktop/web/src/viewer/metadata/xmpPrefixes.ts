// One prefix per namespace across a merged packet. Readers built on the common XMP toolkit
// refuse a packet that binds one namespace to two prefixes, as happens when an old packet's
// "xap:" properties are kept beside a new packet's "xmp:" ones.
import { childElements, XML_NS, XMLNS_NS, type XmlElement } from "./xml";

interface Named {
  prefix: string;
  local: string;
  ns: string;
}

export class NamespacePrefixes {
  private readonly byUri = new Map<string, string>();
  private readonly byPrefix = new Map<string, string>();

  /** The new packet's bindings first; then each default whose prefix and URI are both free. */
  constructor(packetRoot: XmlElement, defaults: ReadonlyArray<readonly [string, string]> = []) {
    const walk = (e: XmlElement) => {
      for (const [prefix, uri] of e.scope) if (prefix) this.bind(uri, prefix);
      childElements(e).forEach(walk);
    };
    walk(packetRoot);
    for (const [uri, prefix] of defaults) this.bind(uri, prefix);
  }

  private bind(uri: string, prefix: string): void {
    if (this.byUri.has(uri) || this.byPrefix.has(prefix)) return;
    this.byUri.set(uri, prefix);
    this.byPrefix.set(prefix, uri);
  }

  /** Gives each namespace the group uses a prefix: its own when free, else a numbered one. */
  adopt(group: { attributes: ReadonlyArray<Named>; children: ReadonlyArray<XmlElement> }): void {
    const take = (n: Named) => {
      if (!n.prefix || n.ns === XML_NS || n.ns === XMLNS_NS || this.byUri.has(n.ns)) return;
      let prefix = n.prefix;
      for (let i = 1; this.byPrefix.has(prefix); i += 1) prefix = `${n.prefix}${i}`;
      this.bind(n.ns, prefix);
    };
    const walk = (e: XmlElement) => {
      take(e);
      e.attributes.forEach(take);
      childElements(e).forEach(walk);
    };
    group.attributes.forEach(take);
    group.children.forEach(walk);
  }

  /** The prefix to write for a name; unprefixed names stay unprefixed. */
  prefixOf(n: Named): string {
    if (!n.prefix) return "";
    if (n.ns === XML_NS) return "xml";
    return this.byUri.get(n.ns) ?? n.prefix;
  }

  qualify(n: Named): string {
    const prefix = this.prefixOf(n);
    return prefix ? `${prefix}:${n.local}` : n.local;
  }
}
