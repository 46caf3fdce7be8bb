// The variables of the rename pattern language, in the order the pickers list them.

export interface RenameVariable {
  key: string;
  label: string;
  example: string;
}

const metadataVariables: RenameVariable[] = [
  { key: "headline", label: "Headline", example: "Match Report" },
  { key: "caption", label: "Caption", example: "Player scores" },
  { key: "title", label: "Title / Object Name", example: "PHOTO_TITLE" },
  { key: "keywords", label: "First keyword", example: "sport" },
  { key: "persons", label: "Persons shown", example: "Robin Ashdown" },
  { key: "credit", label: "Credit", example: "Agency Name" },
  { key: "creator", label: "Creator / By-line", example: "Casey Thornbury" },
  { key: "category", label: "Category", example: "SPO" },
  { key: "city", label: "City", example: "London" },
  { key: "state", label: "State / Province", example: "NSW" },
  { key: "country", label: "Country", example: "United Kingdom" },
  { key: "location", label: "Location", example: "Stadium" },
  { key: "event", label: "Event", example: "Final" },
  { key: "instructions", label: "Instructions", example: "Embargo" },
  { key: "transref", label: "Transmission reference", example: "JOB123" },
];

/** The caption fields, which do not exist yet when a file is renamed at ingest. */
export const captionKeys: ReadonlySet<string> = new Set(["headline", "caption", "title", "keywords", "persons"]);

/** The metadata keys read from a photo (the table's metadata rows plus camera make and model). */
export const metadataKeys: readonly string[] = [...metadataVariables.map((v) => v.key), "make", "model"];

const dateTokens: [string, string, string][] = [
  ["year", "year (4 digit)", "2026"],
  ["month", "month (1–12)", "9"],
  ["month0", "month (zero-padded)", "09"],
  ["day", "day (1–31)", "22"],
  ["day0", "day (zero-padded)", "22"],
  ["hour", "hour (0–23)", "14"],
  ["hour0", "hour (zero-padded)", "14"],
  ["minute", "minute", "5"],
  ["minute0", "minute (zero-padded)", "05"],
  ["second", "second", "9"],
  ["second0", "second (zero-padded)", "09"],
  ["date", "date YYYYMMDD", "20260922"],
  ["time", "time HHMMSS", "140509"],
];

/** The date and time token names without a prefix. */
export const dateTokenNames: readonly string[] = dateTokens.map(([name]) => name);

export const datePrefixes = ["", "capture", "today"] as const;

const dateNotes: Record<(typeof datePrefixes)[number], [string, string]> = {
  "": ["Capture", "Camera date. Uses today if the file has no camera date."],
  capture: ["Capture", "Camera date. Same as the token without a prefix. Uses today if the file has no camera date."],
  today: ["Today", "The day the file is renamed."],
};

const dateVariables: RenameVariable[] = datePrefixes.flatMap((prefix) =>
  dateTokens.map(([name, label, example]) => {
    const [word, note] = dateNotes[prefix];
    return { key: prefix + name, label: `${word} ${label}. ${note}`, example };
  }),
);

const fileVariables: RenameVariable[] = [
  { key: "ext", label: "Extension (no dot)", example: "jpg" },
  { key: "extupper", label: "Extension uppercase", example: "JPG" },
  { key: "stem", label: "Original filename (no ext)", example: "DSC_1234" },
  { key: "filename", label: "Original filename", example: "DSC_1234.jpg" },
  { key: "seqn", label: "Sequence number (padded)", example: "0001" },
  { key: "make", label: "Camera make", example: "Canon" },
  { key: "model", label: "Camera model", example: "EOS R5" },
];

export const renameVariables: readonly RenameVariable[] = [...metadataVariables, ...dateVariables, ...fileVariables];

export const allKeys: ReadonlySet<string> = new Set(renameVariables.map((v) => v.key));

/** Every key but the caption fields: the set a rename at ingest may use. */
export const ingestKeys: ReadonlySet<string> = new Set([...allKeys].filter((key) => !captionKeys.has(key)));

/** Values that are never shortened to fit a name: the sequence, the extension, dates and times. */
export const fixedKeys: ReadonlySet<string> = new Set([
  "seqn",
  "ext",
  "extupper",
  ...datePrefixes.flatMap((prefix) => dateTokenNames.map((name) => prefix + name)),
]);

export const exampleOf = (key: string): string => renameVariables.find((v) => v.key === key)?.example ?? "";
