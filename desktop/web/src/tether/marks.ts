// Photo marks: a star rating, a colour label, a "killed" flag for rejects and a "tagged" flag,
// as the viewer and the tether screens show and change them, and as a photo's metadata holds them.
export type MarkColour = "purple" | "red" | "orange" | "yellow" | "green" | "cyan" | "blue" | "gray";

export interface TetherMark {
  stars: number;
  color: MarkColour | "";
  killed: boolean;
  tagged?: boolean;
}

export interface ColourLabel {
  key: number;
  id: MarkColour;
  label: string;
}

// The position is the number key that sets the colour and the colour class written.
export const tetherColours: readonly ColourLabel[] = [
  { key: 1, id: "purple", label: "Winner" },
  { key: 2, id: "red", label: "Winner alt" },
  { key: 3, id: "orange", label: "Superior" },
  { key: 4, id: "yellow", label: "Superior alt" },
  { key: 5, id: "green", label: "Typical" },
  { key: 6, id: "cyan", label: "Typical alt" },
  { key: 7, id: "blue", label: "Extras" },
  { key: 8, id: "gray", label: "Trash" },
];

export const emptyMark = (): TetherMark => ({ stars: 0, color: "", killed: false });

export function marksEqual(a: TetherMark, b: TetherMark): boolean {
  return a.stars === b.stars && a.color === b.color && a.killed === b.killed && (a.tagged === true) === (b.tagged === true);
}

const labelColours: ReadonlyMap<string, MarkColour> = new Map([
  ...tetherColours.map((c) => [c.label.toLowerCase(), c.id] as const),
  ...tetherColours.map((c) => [c.id, c.id] as const),
  ["violet", "purple"], ["magenta", "purple"], ["pink", "red"], ["grey", "gray"],
]);

// The integer part of a metadata text, or NaN.
function wholeNumber(value: unknown): number {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value.trim()) : Number.NaN;
  return Number.isFinite(number) ? Math.trunc(number) : Number.NaN;
}

export interface MarkInfo {
  rating?: unknown;
  label?: unknown;
  colorClass?: unknown;
  tagged?: unknown;
}

function colourOf(info: MarkInfo): MarkColour | "" {
  const colourClass = wholeNumber(info.colorClass);
  const byClass = tetherColours.find((c) => c.key === colourClass);
  if (byClass) return byClass.id;
  return typeof info.label === "string" ? (labelColours.get(info.label.trim().toLowerCase()) ?? "") : "";
}

function taggedOf(value: unknown): boolean | undefined {
  if (typeof value === "boolean") return value;
  if (typeof value === "number") return value !== 0;
  if (typeof value !== "string" || value.trim() === "") return undefined;
  return ["1", "true", "yes"].includes(value.trim().toLowerCase());
}

/** The mark a photo's metadata holds, or null when it holds none. */
export function markFromInfo(info: MarkInfo): TetherMark | null {
  const rating = wholeNumber(info.rating);
  const mark: TetherMark = {
    stars: rating > 0 ? Math.min(5, rating) : 0,
    color: colourOf(info),
    killed: rating < 0,
  };
  const tagged = taggedOf(info.tagged);
  if (tagged !== undefined) mark.tagged = tagged;
  return mark.stars > 0 || mark.color !== "" || mark.killed || mark.tagged === true ? mark : null;
}

/** The mark after a key press, or null when the key changes nothing. Star mode is Control held. */
export function markFromKey(mark: TetherMark, key: string, starMode: boolean): TetherMark | null {
  if (starMode) {
    if (!/^[0-5]$/.test(key)) return null;
    const stars = Number(key);
    return stars === mark.stars ? null : { ...mark, stars };
  }
  if (key === "0") return mark.color === "" ? null : { ...mark, color: "" };
  if (!/^[1-8]$/.test(key)) return null;
  const colour = tetherColours[Number(key) - 1]?.id ?? "";
  return colour === mark.color ? null : { ...mark, color: colour };
}

/** The metadata fields that carry a mark into a photo. */
export function markFields(mark: TetherMark): Record<string, string> {
  const colour = tetherColours.find((c) => c.id === mark.color);
  const fields: Record<string, string> = {
    rating: mark.killed ? "-1" : String(Math.min(5, Math.max(0, Math.trunc(mark.stars) || 0))),
    label: colour?.label ?? "",
    colorClass: String(colour?.key ?? 0),
  };
  if (typeof mark.tagged === "boolean") fields.tagged = mark.tagged ? "1" : "0";
  return fields;
}

/** A stored mark read back: anything unreadable becomes the empty mark's part. */
export function storedMark(value: unknown): TetherMark {
  const record = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const stars = wholeNumber(record.stars);
  const colour = tetherColours.find((c) => c.id === record.color)?.id ?? "";
  const mark: TetherMark = { stars: stars > 0 ? Math.min(5, stars) : 0, color: colour, killed: record.killed === true };
  if (typeof record.tagged === "boolean") mark.tagged = record.tagged;
  return mark;
}
