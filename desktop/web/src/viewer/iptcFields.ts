// The IPTC fields the viewer's metadata editor shows and writes, the sidecar path beside a
// photo, the fields of an XMP packet, and which download failures mean "no sidecar there".
import { readXmpTemplateFields } from "./metadata";

export const IPTC_KEYS = [
  "caption", "headline", "keywords", "title", "personInImage", "city", "state", "country", "location",
  "credit", "creator", "copyright", "event", "instructions", "transref", "category", "source", "captionWriter",
] as const;

export type IptcKey = (typeof IPTC_KEYS)[number];
export type IptcFields = Record<IptcKey | "capturedAt", string>;

export const DEFAULT_IPTC_FIELDS: readonly IptcKey[] = [
  "caption", "headline", "keywords", "title", "city", "state", "country", "location",
  "credit", "creator", "copyright", "event", "instructions", "transref",
];

export const EMPTY_IPTC: Readonly<IptcFields> = Object.freeze(
  Object.fromEntries([...IPTC_KEYS, "capturedAt"].map((key) => [key, ""])) as IptcFields,
);

export const emptyIptc = (): IptcFields => ({ ...EMPTY_IPTC });

const iptcKeySet: ReadonlySet<string> = new Set(IPTC_KEYS);
export const isIptcKey = (key: unknown): key is IptcKey => typeof key === "string" && iptcKeySet.has(key);

// Template keys of an XMP packet and the IPTC key each fills.
const fromTemplateKey: ReadonlyMap<string, IptcKey> = new Map<string, IptcKey>([
  ["caption", "caption"], ["description", "caption"],
  ["personInImage", "personInImage"], ["personality", "personInImage"],
  ["credit", "credit"], ["photographer", "credit"],
  ["transmissionReference", "transref"], ["custom:photoshop:CaptionWriter", "captionWriter"],
  ...(["headline", "keywords", "title", "city", "state", "country", "location", "creator", "copyright", "event", "instructions", "category", "source"] as const).map(
    (key) => [key, key] as [string, IptcKey],
  ),
]);

/** The IPTC fields of a packet: the first value for each key; keys without a value are absent. */
export function iptcFieldsFromXmp(text: string): Partial<Record<IptcKey, string>> {
  const fields: Partial<Record<IptcKey, string>> = {};
  for (const template of readXmpTemplateFields(text)) {
    const key = fromTemplateKey.get(template.fieldKey);
    const value = template.template;
    if (key && fields[key] === undefined && typeof value === "string" && value !== "") fields[key] = value;
  }
  return fields;
}

/** The sidecar beside a photo: its name without the last extension, plus ".xmp". */
export function xmpSidecarPath(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1;
  const name = path.slice(cut);
  const dot = name.lastIndexOf(".");
  return `${path.slice(0, cut)}${dot > 0 ? name.slice(0, dot) : name}.xmp`;
}

const notMissing = [/\b(401|403|408|413|429|500|502|503|504)\b/, /network error|quota|allowance|timed out|timeout/];
const missing = [/\b404\b/, /not found|does not exist|no such/];

/** Whether a failed sidecar download says the sidecar is not there (rather than unreachable). */
export function isMissingSidecarError(message: string): boolean {
  const text = message.toLowerCase();
  return !notMissing.some((rule) => rule.test(text)) && missing.some((rule) => rule.test(text));
}
