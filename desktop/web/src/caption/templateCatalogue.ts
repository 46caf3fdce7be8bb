// The variable catalogue the setup panel shows as chips: each with its label, an example and a
// description, shown as a three-line tooltip; a chip inserts its token.

export interface CatalogueEntry {
  key: string;
  token?: string;
  label: string;
  example: string;
  description: string;
}

export const PERSON_VARIABLES: readonly CatalogueEntry[] = [
  { key: "PEOPLE,", label: "Comma-separated people (left to right)", example: "Ada Moreno, Lena Park", description: "All recognized names sorted left-to-right, separated by commas" },
  { key: "PEOPLE&", label: 'People with "and" before the last name', example: "Ada Moreno, Lena Park and Cleo", description: 'All recognized names left-to-right, with "and" before the final name' },
  { key: "PEOPLE,&", label: 'People with Oxford comma before "and"', example: "Ada Moreno, Lena Park, and Cleo", description: 'All recognized names left-to-right, with a comma before the final "and"' },
  { key: "PERSON1", label: "Person by position (1st from left)", example: "Ada Moreno", description: "Use [PERSON2], [PERSON3], etc. Position includes unidentified faces" },
  { key: "PREFIX_PPL", label: "People with prefix", example: "Number 9 for England Sam Keller", description: "Each person name with their library prefix, left-to-right" },
  { key: "PPL_SUFFIX", label: "People with suffix", example: "Sam Keller of England", description: "Each person name with their library suffix, left-to-right" },
  { key: "PLURAL", label: "Singular/plural word", example: "attends", description: "Uses your singular form for one person, plural form for multiple" },
  { key: "GUEST", label: "Guest / guests", example: "guests", description: "Guest singular for one unnamed face, plural for two or more. Guest mode adds this to people lists automatically." },
  { key: "ALL_NUMBERS", label: "Every number detected", example: "12850, 26", description: "All numbers read from the image, whether or not they match the library." },
  { key: "ALL_TEXT", label: "Every line of text detected", example: "GEORGIA, 12850, SYDNEY MARATHON", description: "All text read from the image, including sponsor and signage text." },
];

export const DATE_CATALOGUE: readonly CatalogueEntry[] = [
  { key: "year", token: "{year}", label: "Capture year", example: "2026", description: "Year the photo was taken. Uses today when the file has no camera date." },
  { key: "month0", token: "{month0}", label: "Capture month", example: "09", description: "Month the photo was taken, two digits." },
  { key: "day0", token: "{day0}", label: "Capture day", example: "22", description: "Day the photo was taken, two digits. {year}-{month0}-{day0} becomes 2026-09-22." },
  { key: "date", token: "{date}", label: "Capture date", example: "20260922", description: "Capture date as YYYYMMDD." },
  { key: "time", token: "{time}", label: "Capture time", example: "140509", description: "Capture time as HHMMSS." },
  { key: "todayyear", token: "{todayyear}", label: "Today's year", example: "2026", description: "Year the caption is written, not the camera date." },
  { key: "todaymonth0", token: "{todaymonth0}", label: "Today's month", example: "09", description: "Month the caption is written, two digits." },
  { key: "todayday0", token: "{todayday0}", label: "Today's day", example: "28", description: "Day the caption is written. {todayyear}-{todaymonth0}-{todayday0} becomes 2026-09-28." },
  { key: "todaydate", token: "{todaydate}", label: "Today's date", example: "20260928", description: "Processing date as YYYYMMDD." },
  { key: "todaytime", token: "{todaytime}", label: "Today's time", example: "180805", description: "Processing time as HHMMSS." },
  { key: "photographer", token: "{photographer}", label: "Photographer", example: "Lena Park", description: "Name stored in the camera. Uses the Artist field, or Copyright when Artist is empty." },
];

const field = (key: string, label: string, example: string, description = `Copies the ${label} field into this field.`): CatalogueEntry => ({ key, token: `{${key}}`, label, example, description });

export const FIELD_CATALOGUE: readonly CatalogueEntry[] = [
  field("headline", "Headline", "Match report"),
  field("caption", "Caption", "Keller scores late"),
  field("keywords", "Keywords", "football, derby"),
  field("persons", "People shown", "Lena Park, Ada Moreno", "Copies the people named in Person Shown."),
  field("credit", "Credit", "Acme Photos", "Copies the Credit field. {photographer} stays the name stored in the camera."),
  field("creator", "Creator", "Lena Park"),
  field("title", "Title", "Full time"),
  field("city", "City", "London"),
  field("copyright", "Copyright", "© Acme Photos"),
  field("category", "Category", "SPO"),
  field("source", "Source", "Acme"),
  field("event", "Event", "Derby"),
];

/** The entry's token, or its key in square brackets. */
export const variableToken = (entry: CatalogueEntry): string => entry.token ?? `[${entry.key}]`;

export const variableTooltip = (entry: CatalogueEntry): string => `${entry.label}\n${entry.description}\nExample: ${entry.example}`;
