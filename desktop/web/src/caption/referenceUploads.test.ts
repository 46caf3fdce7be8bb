// The uploader's work against scripted service answers: the detection queue, automatic adds,
// add failures and batch options.
import { describe, expect, it } from "vitest";
import type { DetectRequest, DetectResult, LibraryFace } from "./captionLibrary";
import type { DetectedFace } from "./faceNaming";
import { addFailureText, createReferenceUploads, type UploadSettings } from "./referenceUploads";

const box = (Left: number) => ({ Left, Top: 0.2, Width: 0.1, Height: 0.1 });
const photo = (name: string, type = "image/jpeg") => new File(["x"], name, { type });
const settle = () => new Promise((r) => setTimeout(r, 0));

function harness(options: { settings?: Partial<UploadSettings>; faces?: (request: DetectRequest) => DetectedFace[]; names?: string[]; addFails?: (face: LibraryFace) => Error | null } = {}) {
  const pending: (() => void)[] = [];
  const detections: DetectRequest[] = [];
  const added: LibraryFace[] = [];
  let running = 0;
  let mostAtOnce = 0;
  const revoked: string[] = [];
  let urls = 0;
  const uploads = createReferenceUploads({
    detect: (request) => {
      detections.push(request);
      running++;
      mostAtOnce = Math.max(mostAtOnce, running);
      return new Promise<DetectResult>((resolve) =>
        pending.push(() => {
          running--;
          resolve({ faces: (options.faces?.(request) ?? []) as DetectResult["faces"], documentText: null });
        }),
      );
    },
    addFace: async (face) => {
      const failure = options.addFails?.(face);
      if (failure) throw failure;
      added.push(face);
    },
    readNames: async () => options.names ?? [],
    people: () => [],
    settings: () => ({ metadataOn: false, documentTextOn: false, metadataField: "personInImage", mode: "placeholder", libraries: { useCustomLibrary: true, useCelebrityLibrary: false, libraryPriority: "custom_first" }, kitNumbers: true, ...options.settings }),
    refresh: () => undefined,
    objectUrl: () => `blob:${++urls}`,
    revokeUrl: (url) => void revoked.push(url),
    prepare: async (file) => file,
    crop: async (_file, b) => `data:image/jpeg;base64,crop-${b.Left}`,
    readDataUrl: async (file) => `data:${file.type};base64,${(file as File).name}`,
  });
  const finishOne = async () => {
    pending.shift()?.();
    for (let i = 0; i < 5; i++) await settle();
  };
  return { uploads, detections, added, revoked, finishOne, mostAtOnce: () => mostAtOnce };
}

describe("reference uploads", () => {
  it("runs two detections at a time and starts the next when one ends", async () => {
    const h = harness();
    h.uploads.choose(["a", "b", "c", "d", "e"].map((n) => photo(`${n}.jpg`)));
    await settle();
    expect(h.detections.length).toBe(2);
    await h.finishOne();
    expect(h.detections.length).toBe(3);
    for (let i = 0; i < 4; i++) await h.finishOne();
    expect(h.detections.length).toBe(5);
    expect(h.mostAtOnce()).toBe(2);
    expect(h.uploads.items.value.every((i) => i.status === "ready")).toBe(true);
    expect(h.detections[0]).toMatchObject({ minFaceSizePercent: 0, minFaceSharpness: 0, maxFacesPerImage: 0, matchDocumentText: false });
  });

  it("ignores a GIF and says so when nothing is left", () => {
    const h = harness();
    h.uploads.choose([photo("a.gif", "image/gif")]);
    expect(h.uploads.error.value).toBe("Choose JPEG or PNG photos.");
    expect(h.uploads.items.value).toEqual([]);
  });

  it.each([
    { what: "auto with both switches off adds nothing", settings: { mode: "auto" as const }, added: [] },
    { what: "auto adds metadata names but not the service's own matches", settings: { mode: "auto" as const, metadataOn: true }, added: ["Sam Byrne"] },
    { what: "fill mode adds nothing by itself", settings: { metadataOn: true }, added: [] },
  ])("$what", async ({ settings, added }) => {
    const h = harness({ settings, names: ["Sam Byrne"], faces: () => [{ boundingBox: box(0.1), name: "Kit Moss", source: "custom", confidence: 99 }, { boundingBox: box(0.5) }] });
    h.uploads.choose([photo("a.jpg")]);
    await settle();
    await h.finishOne();
    expect(h.added.map((f) => f.personName)).toEqual(added);
  });

  it("puts the person's name before an add failure that does not name them", async () => {
    const h = harness({ faces: () => [{ boundingBox: box(0.1) }], addFails: () => new Error("Add face failed (500)") });
    h.uploads.choose([photo("a.jpg")]);
    await settle();
    await h.finishOne();
    const id = h.uploads.items.value[0]!.id;
    h.uploads.setDraft(id, "nameDrafts", 0, " Alex Rowe ");
    await h.uploads.addFace(id, 0);
    expect(h.uploads.error.value).toBe("Alex Rowe: Add face failed (500)");
    expect(addFailureText("Alex Rowe", new Error("alex rowe is already in the library"))).toBe("alex rowe is already in the library");
  });

  it("writes a batch change into every face of every photo and sends it with the crop", async () => {
    const h = harness({ faces: () => [{ boundingBox: box(0.1) }, { boundingBox: box(0.5) }] });
    h.uploads.choose([photo("a.jpg"), photo("b.jpg")]);
    await settle();
    await h.finishOne();
    await h.finishOne();
    h.uploads.setBatch({ prefix: "Dr", groupIds: ["g1"] });
    expect(h.uploads.items.value.map((i) => i.prefixDrafts)).toEqual([["Dr", "Dr"], ["Dr", "Dr"]]);
    const id = h.uploads.items.value[0]!.id;
    h.uploads.setDraft(id, "nameDrafts", 1, "Ann Lee");
    await h.uploads.addNamed(id);
    expect(h.added).toEqual([{ personName: "Ann Lee", imageBase64: "data:image/jpeg;base64,crop-0.5", namePrefix: "Dr", nameSuffix: "", groupIds: ["g1"], recognitionNumber: "", nationality: "" }]);
    expect(h.uploads.info.value).toBe("Added 1 named face to the library.");
  });

  it("applies a selected sheet text to the face clicked next", async () => {
    const h = harness({ faces: () => [{ boundingBox: box(0.1) }, { boundingBox: box(0.5) }] });
    h.uploads.choose([photo("a.jpg")]);
    await settle();
    await h.finishOne();
    const id = h.uploads.items.value[0]!.id;
    h.uploads.items.value = h.uploads.items.value.map((i) => ({ ...i, documentTextScan: { overlays: [{ text: "Jo Park", role: "roster" }, { text: "Old", role: "matched", faceIndex: 1 }] } }));
    h.uploads.selectSheetText(id, 0, "Jo Park");
    h.uploads.selectFace(id, 1);
    const item = h.uploads.items.value[0]!;
    expect(item.nameDrafts[1]).toBe("Jo Park");
    expect(item.nameFromDocumentText).toEqual({ 1: true });
    expect(item.documentTextScan?.overlays?.map((o) => [o.role, o.faceIndex])).toEqual([["matched", 1], ["roster", null]]);
    expect(h.uploads.selectedSheet.value).toBeNull();
  });

  it("revokes preview URLs on dismiss and when the card goes", async () => {
    const h = harness();
    h.uploads.choose([photo("a.jpg"), photo("b.jpg")]);
    const [first, second] = h.uploads.items.value;
    h.uploads.dismiss(first!.id);
    h.uploads.dispose();
    expect(h.revoked.sort()).toEqual([first!.previewUrl, second!.previewUrl].sort());
  });
});
