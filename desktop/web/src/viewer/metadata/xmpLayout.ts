// The element layout every packet uses: one property per line, six blanks in, containers
// and items two more each.

export const INDENT = "\n      ";

export function plainElement(name: string, escaped: string): string {
  return `${INDENT}<${name}>${escaped}</${name}>`;
}

export function altElement(name: string, escaped: string, lang = "x-default"): string {
  return `${INDENT}<${name}>\n        <rdf:Alt>\n          <rdf:li xml:lang="${lang}">${escaped}</rdf:li>\n` +
    `        </rdf:Alt>${INDENT}</${name}>`;
}

/** A Bag or Seq of already escaped items; nothing when there is no item. */
export function listElement(name: string, form: "Bag" | "Seq", escapedItems: string[]): string {
  if (escapedItems.length === 0) return "";
  const items = escapedItems.map((item) => `\n          <rdf:li>${item}</rdf:li>`).join("");
  return `${INDENT}<${name}>\n        <rdf:${form}>${items}\n        </rdf:${form}>${INDENT}</${name}>`;
}
