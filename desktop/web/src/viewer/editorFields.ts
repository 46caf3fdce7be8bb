// The metadata editor's field list: which IPTC fields it shows (kept in the web view's local
// storage), their labels, and which take a whole row.
import { DEFAULT_IPTC_FIELDS, IPTC_KEYS, isIptcKey, type IptcFields, type IptcKey } from "./iptcFields";

export const shownFieldsKey = "ferrylane-iptc-fields";

export const iptcLabels: Readonly<Record<IptcKey, string>> = {
  caption: "Caption", headline: "Headline", keywords: "Keywords", title: "Object Name", personInImage: "Persons Shown",
  city: "City", state: "State / Province", country: "Country", location: "Location", credit: "Credit", creator: "Creator",
  copyright: "Copyright", event: "Event", instructions: "Special Instructions", transref: "Job Identifier",
  category: "Category", source: "Source", captionWriter: "Caption Writer",
};

export const wideFields: ReadonlySet<IptcKey> = new Set(["caption", "headline", "keywords", "instructions", "personInImage"]);
export const textAreaRows: Partial<Record<IptcKey, number>> = { caption: 5, instructions: 2 };
export const listFields: ReadonlySet<IptcKey> = new Set(["keywords", "personInImage"]);

/** IPTC keys in stored order, each once; an empty list stays empty; anything unreadable gives the defaults. */
export function cleanShownFields(stored: string | null): IptcKey[] {
  if (stored === null) return [...DEFAULT_IPTC_FIELDS];
  try {
    const value = JSON.parse(stored) as unknown;
    if (!Array.isArray(value)) return [...DEFAULT_IPTC_FIELDS];
    return value.filter((key, index): key is IptcKey => isIptcKey(key) && value.indexOf(key) === index);
  } catch {
    return [...DEFAULT_IPTC_FIELDS];
  }
}

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export const loadShownFields = (): IptcKey[] => cleanShownFields(pageStorage()?.getItem(shownFieldsKey) ?? null);

export function saveShownFields(fields: readonly IptcKey[]): void {
  try {
    pageStorage()?.setItem(shownFieldsKey, JSON.stringify(fields));
  } catch {
    // A full or blocked storage keeps the list for this page only.
  }
}

/** The shown fields whose current value differs from the saved one. */
export function changedFields(shown: readonly IptcKey[], current: IptcFields, saved: IptcFields): IptcKey[] {
  return shown.filter((key) => current[key] !== saved[key]);
}

/** Loaded fields not yet shown join the list in the editor's own order. */
export function withLoadedFields(shown: readonly IptcKey[], loaded: readonly IptcKey[]): IptcKey[] {
  return [...shown, ...IPTC_KEYS.filter((key) => loaded.includes(key) && !shown.includes(key))];
}

export const targetsText = (count: number): string => (count === 1 ? "this photo" : `${count} photos`);
