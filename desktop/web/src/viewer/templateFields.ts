// The metadata fields a caption template can fill, with the labels the editors show, and the
// favourite fields the template editor offers first.
export interface FieldOption {
  value: string;
  label: string;
}

export const templateFieldOptions: readonly FieldOption[] = (
  [
    ["altText", "Alt Text"], ["callForImage", "Call for Image"], ["category", "Category"], ["city", "City"],
    ["colorClass", "Color Class"], ["contactAddress", "Contact Address"], ["contactCity", "Contact City"],
    ["contactCountry", "Contact Country"], ["contactEmail", "Contact Emails"], ["contactPhone", "Contact Phones"],
    ["contactState", "Contact State"], ["contactZip", "Contact Zip"], ["copyright", "Copyright"],
    ["copyrightUrl", "Copyright URL"], ["country", "Country"], ["creator", "Creator / Photographer"],
    ["creatorContactInfo", "Creator Contact Info"], ["creatorIdentity", "Creator's Identity"],
    ["authorsPosition", "Creator's Job Title"], ["photographer", "Credit / Photographer"], ["dateCreated", "Date"],
    ["caption", "Description / Caption"], ["digitalSourceFileType", "Digital Source File Type"],
    ["editStatus", "Edit Status"], ["event", "Event"], ["exclusiveCoverage", "Exclusive Coverage"],
    ["headline", "Headline / Assignment"], ["imageRank", "Image Rank"], ["imageSupplierName", "Image Supplier Name"],
    ["intellectualGenre", "Intellectual Genre"], ["subjectCode", "IPTC Subject Code"], ["isoCountry", "ISO Country Code"],
    ["transmissionReference", "Job ID / Trans Ref"], ["keywords", "Keywords"], ["location", "Location"],
    ["personality", "Personality"], ["personInImage", "Persons Shown"], ["rating", "Rating"],
    ["rightsUsageTerms", "Rights Usage Terms"], ["routingDestinations", "Routing Destinations"],
    ["routingExclusions", "Routing Exclusions"], ["scene", "Scene"], ["source", "Source"],
    ["instructions", "Special Instructions"], ["state", "State / Province"],
    ["supplementalCategory1", "Supplemental Category 1"], ["supplementalCategory2", "Supplemental Category 2"],
    ["supplementalCategory3", "Supplemental Category 3"], ["imageSupplierImageId", "Supplier's Image ID"],
    ["tagged", "Tag"], ["title", "Title / Object Name"], ["urgency", "Urgency"],
  ] as const
).map(([value, label]) => ({ value, label }));

const labels = new Map(templateFieldOptions.map((o) => [o.value, o.label]));

export function templateFieldLabel(key: string): string {
  return labels.get(key) ?? (key === "description" ? "Description" : key === "credit" ? "Credit / Photographer" : key.replace(/^custom:/, ""));
}

export const defaultFavouriteFields: readonly string[] = [
  "headline", "caption", "keywords", "photographer", "creator", "category", "copyright", "event", "location", "city", "state", "country",
];

/** Texts only, trimmed, known fields, each once; nothing left means the defaults. */
export function cleanFavouriteFields(value: unknown): string[] {
  const kept: string[] = [];
  for (const item of Array.isArray(value) ? value : []) {
    if (typeof item !== "string") continue;
    const key = item.trim();
    if (labels.has(key) && !kept.includes(key)) kept.push(key);
  }
  return kept.length > 0 ? kept : [...defaultFavouriteFields];
}

export function splitFieldOptions(favourites: readonly string[]): { favourites: FieldOption[]; others: FieldOption[] } {
  const chosen = new Set(favourites);
  return {
    favourites: favourites.flatMap((key) => templateFieldOptions.filter((o) => o.value === key)),
    others: templateFieldOptions.filter((o) => !chosen.has(o.value)),
  };
}
