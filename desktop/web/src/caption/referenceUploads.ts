// The reference photo uploader's work: one item per chosen photo, at most two detections at a
// time, name drafts from the service, the metadata and the face sheet, and adds to the library.
import { signal } from "@preact/signals";
import { cropFaceImage, isJpegOrPngFile, prepareCaptionImage, readFileAsDataUrl } from "./captionImage";
import type { DetectRequest, DetectResult, LibraryFace } from "./captionLibrary";
import { suggestFaceNames, suggestKitNumbers, newUploadItemId, type DetectedFace, type KitPerson } from "./faceNaming";
import type { MetadataField } from "./metadataNames";
import type { LibraryChoice, NameMode } from "./referenceSettings";
import type { SheetOverlay } from "./sheetLabels";

export const MAX_DETECTIONS = 2;

export interface UploadItem {
  id: string;
  file: File;
  previewUrl: string;
  imageBase64: string | null;
  detectedFaces: DetectedFace[];
  documentTextScan: { overlays?: SheetOverlay[]; error?: string } | null;
  nameDrafts: string[];
  prefixDrafts: string[];
  suffixDrafts: string[];
  numberDrafts: string[];
  nationalityDrafts: string[];
  nameFromMetadata: Record<number, true>;
  nameFromDocumentText: Record<number, true>;
  skippedFaces: Record<number, true>;
  indexedNames: Record<number, string>;
  groupIds: string[];
  manualName: string;
  manualPrefix: string;
  manualSuffix: string;
  manualNationality: string;
  manualAdded: boolean;
  status: "detecting" | "ready" | "error";
  error: string;
}

export interface Batch {
  prefix: string;
  suffix: string;
  nationality: string;
  groupIds: string[];
}

export interface UploadSettings {
  metadataOn: boolean;
  documentTextOn: boolean;
  metadataField: MetadataField;
  mode: NameMode;
  libraries: LibraryChoice;
  kitNumbers: boolean;
}

export interface UploadDeps {
  detect(request: DetectRequest): Promise<DetectResult>;
  addFace(face: LibraryFace): Promise<void>;
  readNames(file: File, field: MetadataField): Promise<string[]>;
  people(): KitPerson[];
  settings(): UploadSettings;
  refresh(): Promise<unknown> | void;
  objectUrl(file: Blob): string;
  revokeUrl(url: string): void;
  prepare?: typeof prepareCaptionImage;
  crop?: typeof cropFaceImage;
  readDataUrl?: typeof readFileAsDataUrl;
}

const message = (failure: unknown, fallback: string): string => (failure instanceof Error && failure.message) || fallback;

/** An add failure, with the person's name first unless the message already names them. */
export function addFailureText(name: string, failure: unknown): string {
  const text = message(failure, "Could not add reference face");
  return text.toLowerCase().includes(name.toLowerCase()) ? text : `${name}: ${text}`;
}

export type SelectedSheetText = { itemId: string; index: number; text: string } | null;

export function createReferenceUploads(deps: UploadDeps) {
  const items = signal<UploadItem[]>([]);
  const adding = signal<string | null>(null);
  const error = signal("");
  const info = signal("");
  const batch = signal<Batch>({ prefix: "", suffix: "", nationality: "", groupIds: [] });
  const selectedFace = signal<{ itemId: string; index: number } | null>(null);
  const selectedSheet = signal<SelectedSheetText>(null);
  const queue: string[] = [];
  let running = 0;
  const prepare = deps.prepare ?? prepareCaptionImage;
  const crop = deps.crop ?? cropFaceImage;
  const readDataUrl = deps.readDataUrl ?? readFileAsDataUrl;

  const find = (id: string) => items.value.find((i) => i.id === id);
  function update(id: string, change: (item: UploadItem) => Partial<UploadItem>) {
    items.value = items.value.map((i) => (i.id === id ? { ...i, ...change(i) } : i));
  }

  function choose(chosen: File[]): void {
    const photos = chosen.filter(isJpegOrPngFile);
    if (photos.length === 0) {
      error.value = "Choose JPEG or PNG photos.";
      return;
    }
    error.value = "";
    info.value = "";
    const b = batch.value;
    const made = photos.map((file): UploadItem => ({
      id: newUploadItemId(),
      file,
      previewUrl: deps.objectUrl(file),
      imageBase64: null,
      detectedFaces: [],
      documentTextScan: null,
      nameDrafts: [],
      prefixDrafts: [],
      suffixDrafts: [],
      numberDrafts: [],
      nationalityDrafts: [],
      nameFromMetadata: {},
      nameFromDocumentText: {},
      skippedFaces: {},
      indexedNames: {},
      groupIds: [...b.groupIds],
      manualName: "",
      manualPrefix: b.prefix,
      manualSuffix: b.suffix,
      manualNationality: b.nationality,
      manualAdded: false,
      status: "detecting",
      error: "",
    }));
    items.value = [...made, ...items.value];
    queue.push(...made.map((i) => i.id));
    pump();
  }

  function pump(): void {
    while (running < MAX_DETECTIONS && queue.length > 0) {
      const id = queue.shift()!;
      if (!find(id)) continue;
      running++;
      void detect(id).finally(() => {
        running--;
        pump();
      });
    }
  }

  async function detect(id: string): Promise<void> {
    const start = find(id);
    if (!start) return;
    const s = deps.settings();
    try {
      const names = s.metadataOn ? await deps.readNames(start.file, s.metadataField) : [];
      const prepared = await prepare(start.file);
      if (prepared !== start.file && find(id)) {
        const previewUrl = deps.objectUrl(prepared);
        deps.revokeUrl(find(id)!.previewUrl);
        update(id, () => ({ previewUrl }));
      }
      const imageBase64 = await readDataUrl(prepared);
      const result = await deps.detect({
        imageBase64,
        activeGroupIds: [],
        minFaceSizePercent: 0,
        minFaceSharpness: 0,
        maxFacesPerImage: 0,
        ...s.libraries,
        matchDocumentText: s.documentTextOn,
      });
      const faces = result.faces as DetectedFace[];
      const suggestion = suggestFaceNames(faces, names);
      const b = batch.value;
      const numbers = s.kitNumbers ? suggestKitNumbers(faces, suggestion.nameDrafts, deps.people(), b.groupIds) : faces.map(() => "");
      if (!find(id)) return;
      update(id, () => ({
        file: prepared,
        imageBase64,
        detectedFaces: faces,
        documentTextScan: result.documentText as UploadItem["documentTextScan"],
        nameDrafts: suggestion.nameDrafts,
        nameFromMetadata: suggestion.nameFromMetadata,
        nameFromDocumentText: suggestion.nameFromDocumentText,
        skippedFaces: suggestion.suggestedSkippedFaces,
        indexedNames: {},
        numberDrafts: numbers,
        prefixDrafts: faces.map(() => b.prefix),
        suffixDrafts: faces.map(() => b.suffix),
        nationalityDrafts: faces.map(() => b.nationality),
        groupIds: [...b.groupIds],
        manualName: faces.length === 0 ? names[0] ?? "" : "",
        status: "ready",
        error: "",
      }));
      if (s.mode === "auto" && (s.metadataOn || s.documentTextOn)) await autoAdd(id);
    } catch (e) {
      if (find(id)) update(id, () => ({ status: "error", error: message(e, "Face detection failed") }));
    }
  }

  async function autoAdd(id: string): Promise<void> {
    const item = find(id);
    if (!item) return;
    if (item.detectedFaces.length === 0) {
      if (item.manualName.trim()) await addManual(id);
      return;
    }
    const chosen = item.detectedFaces.map((_, i) => i).filter((i) => !item.skippedFaces[i] && item.nameDrafts[i]?.trim() && (item.nameFromMetadata[i] || item.nameFromDocumentText[i]));
    const failures: string[] = [];
    for (const index of chosen) {
      const failed = await addOne(id, index);
      if (failed) failures.push(failed);
    }
    if (failures.length) error.value = failures.join("\n");
  }

  /** Adds one face; answers the failure text, or null. */
  async function addOne(id: string, index: number): Promise<string | null> {
    const item = find(id);
    const face = item?.detectedFaces[index];
    if (!item || !face) return null;
    const name = (item.nameDrafts[index] ?? "").trim();
    if (!name) return "Enter a name before adding a reference.";
    const box = face.boundingBox;
    if (!box || [box.Left, box.Top, box.Width, box.Height].some((v) => typeof v !== "number")) return "Face region missing — try detecting again.";
    adding.value = `${id}:${index}`;
    try {
      const imageBase64 = await crop(item.file, box as Required<typeof box>);
      await deps.addFace({
        personName: name,
        imageBase64,
        namePrefix: item.prefixDrafts[index] ?? "",
        nameSuffix: item.suffixDrafts[index] ?? "",
        groupIds: item.groupIds,
        recognitionNumber: item.numberDrafts[index] ?? "",
        nationality: item.nationalityDrafts[index] ?? "",
      });
      update(id, (i) => ({ indexedNames: { ...i.indexedNames, [index]: name } }));
      await deps.refresh();
      info.value = `Added ${name} to the library.`;
      return null;
    } catch (e) {
      return addFailureText(name, e);
    } finally {
      adding.value = null;
    }
  }

  async function addFace(id: string, index: number): Promise<void> {
    error.value = "";
    const failed = await addOne(id, index);
    if (failed) error.value = failed;
  }

  async function addNamed(id: string): Promise<void> {
    const item = find(id);
    if (!item) return;
    const chosen = item.detectedFaces.map((_, i) => i).filter((i) => !item.skippedFaces[i] && item.indexedNames[i] === undefined && item.nameDrafts[i]?.trim());
    error.value = "";
    if (chosen.length === 0) {
      error.value = "Name at least one face before saving.";
      return;
    }
    const failures: string[] = [];
    let added = 0;
    for (const index of chosen) {
      const failed = await addOne(id, index);
      if (failed) failures.push(failed);
      else added++;
    }
    if (failures.length) error.value = failures.join("\n");
    if (added > 0) info.value = added === 1 ? "Added 1 named face to the library." : `Added ${added} named faces to the library.`;
  }

  async function addManual(id: string): Promise<void> {
    const item = find(id);
    if (!item) return;
    const name = item.manualName.trim();
    if (!name) {
      error.value = "Enter a name before adding a reference.";
      return;
    }
    adding.value = `${id}:manual`;
    error.value = "";
    try {
      await deps.addFace({
        personName: name,
        imageBase64: item.imageBase64 ?? (await readDataUrl(item.file)),
        namePrefix: item.manualPrefix,
        nameSuffix: item.manualSuffix,
        groupIds: item.groupIds,
        nationality: item.manualNationality,
      });
      update(id, () => ({ manualAdded: true, manualName: name }));
      await deps.refresh();
      info.value = `Added ${name} to the library.`;
    } catch (e) {
      error.value = addFailureText(name, e);
    } finally {
      adding.value = null;
    }
  }

  /** A change of the batch options, written at once into every item and face. */
  function setBatch(patch: Partial<Batch>): void {
    const b = { ...batch.value, ...patch };
    batch.value = b;
    items.value = items.value.map((i) => ({
      ...i,
      prefixDrafts: i.detectedFaces.map(() => b.prefix),
      suffixDrafts: i.detectedFaces.map(() => b.suffix),
      nationalityDrafts: i.detectedFaces.map(() => b.nationality),
      manualPrefix: b.prefix,
      manualSuffix: b.suffix,
      manualNationality: b.nationality,
      groupIds: [...b.groupIds],
    }));
  }

  type DraftList = "nameDrafts" | "prefixDrafts" | "suffixDrafts" | "numberDrafts" | "nationalityDrafts";
  function setDraft(id: string, list: DraftList, index: number, value: string): void {
    update(id, (i) => {
      const next = [...i[list]];
      next[index] = value;
      return { [list]: next } as Partial<UploadItem>;
    });
  }

  function setManual(id: string, patch: Partial<Pick<UploadItem, "manualName" | "manualPrefix" | "manualSuffix" | "manualNationality">>): void {
    update(id, () => patch);
  }

  const skip = (id: string, index: number) => update(id, (i) => ({ skippedFaces: { ...i.skippedFaces, [index]: true } }));

  function selectSheetText(itemId: string, index: number, text: string): void {
    const now = selectedSheet.value;
    selectedSheet.value = now && now.itemId === itemId && now.index === index ? null : { itemId, index, text };
  }

  /** Selecting a face applies a selected sheet text of the same photo to it. */
  function selectFace(itemId: string, index: number): void {
    selectedFace.value = { itemId, index };
    const sheet = selectedSheet.value;
    if (!sheet || sheet.itemId !== itemId || !sheet.text.trim()) return;
    const text = sheet.text.trim();
    update(itemId, (i) => {
      const nameDrafts = [...i.nameDrafts];
      nameDrafts[index] = text;
      const skippedFaces = { ...i.skippedFaces };
      delete skippedFaces[index];
      const nameFromMetadata = { ...i.nameFromMetadata };
      delete nameFromMetadata[index];
      const overlays = (i.documentTextScan?.overlays ?? []).map((o, k) =>
        k === sheet.index ? { ...o, role: "matched", faceIndex: index } : o.faceIndex === index && o.role === "matched" ? { ...o, role: "roster", faceIndex: null } : o,
      );
      return { nameDrafts, skippedFaces, nameFromMetadata, nameFromDocumentText: { ...i.nameFromDocumentText, [index]: true }, documentTextScan: { ...i.documentTextScan, overlays } };
    });
    selectedSheet.value = null;
  }

  function dismiss(id: string): void {
    const item = find(id);
    if (!item) return;
    deps.revokeUrl(item.previewUrl);
    items.value = items.value.filter((i) => i.id !== id);
    if (selectedSheet.value?.itemId === id) selectedSheet.value = null;
  }

  function dispose(): void {
    for (const item of items.value) deps.revokeUrl(item.previewUrl);
    queue.length = 0;
  }

  return { items, adding, error, info, batch, selectedFace, selectedSheet, choose, addFace, addNamed, addManual, setBatch, setDraft, setManual, skip, selectSheetText, selectFace, dismiss, dispose };
}

export type ReferenceUploads = ReturnType<typeof createReferenceUploads>;
