// The reference photo uploader's settings kept in the webview's local storage, each read back
// with its default when missing or not one of the known values.
import type { MetadataField } from "./metadataNames";

export const referenceKeys = {
  metadataField: "caption-reference-metadata-field",
  metadataMode: "caption-reference-metadata-mode",
  metadataEnabled: "caption-reference-tool-metadata-enabled",
  documentTextEnabled: "caption-reference-tool-document-text-enabled",
  librarySettings: "caption-reference-library-settings",
  imagesPerRow: "caption-reference-images-per-row",
} as const;

export const sectionKeys = {
  ingestTools: "caption-reference-tool-ingest-tools",
  batch: "caption-reference-tool-batch",
  metadata: "caption-reference-tool-metadata",
  documentText: "caption-reference-tool-document-text",
  librarySettings: "caption-reference-tool-library-settings",
  faceFilters: "caption-reference-tool-face-filters",
} as const;

export type SectionName = keyof typeof sectionKeys;
export type NameMode = "auto" | "placeholder";

export interface LibraryChoice {
  useCustomLibrary: boolean;
  useCelebrityLibrary: boolean;
  libraryPriority: "custom_first" | "celebrity_first";
}

type Store = Pick<Storage, "getItem" | "setItem">;

function read(store: Store, key: string): string | null {
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

export function write(store: Store, key: string, value: string): void {
  try {
    store.setItem(key, value);
  } catch {
    // A full or refused storage only loses the remembered choice.
  }
}

const fields: MetadataField[] = ["personInImage", "personality", "caption", "headline"];

export function readMetadataField(store: Store): MetadataField {
  const value = read(store, referenceKeys.metadataField);
  return fields.includes(value as MetadataField) ? (value as MetadataField) : "personInImage";
}

export const readNameMode = (store: Store): NameMode => (read(store, referenceKeys.metadataMode) === "auto" ? "auto" : "placeholder");
export const readSwitch = (store: Store, key: string): boolean => read(store, key) === "1";
export const readSectionOpen = (store: Store, section: SectionName): boolean => read(store, sectionKeys[section]) === "1";

export function readImagesPerRow(store: Store): number {
  const n = Number(read(store, referenceKeys.imagesPerRow));
  return [1, 2, 3, 4].includes(n) ? n : 1;
}

/** The matching libraries the caption configuration asks for. */
export function configuredLibraries(config: Record<string, unknown> | null | undefined): LibraryChoice {
  return {
    useCustomLibrary: config?.useCustomLibrary !== false,
    useCelebrityLibrary: config?.useCelebrityLibrary === true,
    libraryPriority: config?.libraryPriority === "celebrity_first" ? "celebrity_first" : "custom_first",
  };
}

/** The stored libraries, or null when nothing usable is stored (the configuration then applies). */
export function readStoredLibraries(store: Store, fallback: LibraryChoice): LibraryChoice | null {
  const text = read(store, referenceKeys.librarySettings);
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Record<string, unknown>;
    const custom = value?.useCustomLibrary === true;
    const celebrity = value?.useCelebrityLibrary === true;
    if (!custom && !celebrity) return null;
    const priority = value.libraryPriority === "custom_first" || value.libraryPriority === "celebrity_first" ? value.libraryPriority : fallback.libraryPriority;
    return { useCustomLibrary: custom, useCelebrityLibrary: celebrity, libraryPriority: priority };
  } catch {
    return null;
  }
}
