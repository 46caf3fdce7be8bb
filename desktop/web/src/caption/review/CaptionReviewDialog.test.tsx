// @vitest-environment happy-dom
// The review dialog in a page: where its photo comes from and how it falls back, zoom, face
// boxes, keys, the tab it opens on, and what Approve hands to the workspace.
import { render } from "preact";
import { useState } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PendingCaption } from "../captionClient";
import { CaptionReviewDialog } from "./CaptionReviewDialog";
import type { CaptionReviewDialogProps, FieldValues, ReviewApprovePayload } from "./reviewTypes";

const cache = vi.hoisted(() => ({ fetchCaptionImage: vi.fn(), localScanPreviewUrl: vi.fn() }));
vi.mock("../captionCache", () => cache);

const session = { accessToken: "tok", username: "ana", serverUrl: "https://files.example.test" };
const box = (Left: number, Top: number) => ({ Left, Top, Width: 0.2, Height: 0.2 });
const templates = [{ fieldKey: "caption", template: "[PEOPLE,]" }, { fieldKey: "headline", template: "" }];

let host: HTMLElement;
let approved: ReviewApprovePayload[];
let navigated: string[];
let closed: number;

function Harness(props: Partial<CaptionReviewDialogProps> & { item: PendingCaption; values?: FieldValues }) {
  const [values, setValues] = useState<FieldValues>(props.values ?? { caption: "Ana Ruiz", headline: "" });
  const navigation = props.navigation ?? [props.item];
  return (
    <CaptionReviewDialog
      session={session}
      open
      kind="pending"
      localPathFor={() => null}
      fieldValues={values}
      onFieldValuesChange={setValues}
      navigation={navigation}
      onNavigate={(n) => navigated.push(String(n.id))}
      onClose={() => closed++}
      runningAction={null}
      onApprove={(p) => approved.push(p)}
      onReject={() => undefined}
      onIdentifyFace={async () => null}
      onIgnorePerson={async () => undefined}
      onRescan={async () => undefined}
      libraryPeople={[]}
      shorthandCodes={null}
      completions={[]}
      defaultScanFilters={{ minFaceSizePercent: 0.5, minFaceSharpness: 2, maxFacesPerImage: 5 }}
      fieldTemplates={templates}
      guestForms={null}
      pluralForms={null}
      faceListFormat={null}
      {...props}
    />
  );
}

const pendingItem = (extra: Partial<PendingCaption> = {}): PendingCaption => ({
  id: "p1",
  filePath: "/Storage/game/a.jpg",
  status: "pending",
  recognizedFaces: [{ name: "Ana Ruiz", boundingBox: box(0.5, 0.3) }, { name: "Unknown", boundingBox: box(0.1, 0.05) }],
  ...extra,
});

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  approved = [];
  navigated = [];
  closed = 0;
  cache.fetchCaptionImage.mockReset().mockResolvedValue("blob:service-preview");
  cache.localScanPreviewUrl.mockReset().mockResolvedValue(null);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const show = async (node: preact.ComponentChild) => {
  await act(async () => render(node, host));
  await act(async () => undefined);
};
const image = () => host.querySelector(".review-preview img") as HTMLImageElement | null;
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const click = async (el: Element | undefined | null) => act(async () => void el?.dispatchEvent(new MouseEvent("click", { bubbles: true })));
const fail = async (img: HTMLImageElement | null) => {
  await act(async () => void img?.dispatchEvent(new Event("error")));
  await act(async () => undefined);
};

describe("preview chain", () => {
  it("loads the service preview for a camera RAW file, which has no proxy thumbnail", async () => {
    await show(<Harness item={pendingItem({ id: "n1", filePath: "/Storage/raw/shot.NEF", previewUrl: "https://worker.example.test/api/caption/preview/n1?v=2" })} />);
    expect(cache.fetchCaptionImage).toHaveBeenCalledWith(session, "/api/caption/preview/n1?v=2", "preview-n1", "previews");
    expect(image()?.getAttribute("src")).toBe("blob:service-preview");
  });

  it("falls back from a failing proxy image to the service preview, then to No image", async () => {
    await show(<Harness item={pendingItem()} />);
    expect(image()?.dataset.source).toBe("proxy");
    expect(image()?.getAttribute("src")).toMatch(/\/thumbnail\?.*filepath=%2FStorage%2Fgame%2Fa\.jpg&width=1400/);
    await fail(image());
    expect(cache.fetchCaptionImage).toHaveBeenCalledWith(session, "/api/caption/preview/p1", "preview-p1", "previews");
    expect(image()?.dataset.source).toBe("service");
    await fail(image());
    expect(image()).toBeNull();
    expect(host.querySelector(".review-preview")?.textContent).toBe("No image");
  });

  it("starts again from the local copy when another item is shown", async () => {
    cache.localScanPreviewUrl.mockResolvedValue("blob:local");
    await show(<Harness item={pendingItem()} />);
    await fail(image());
    const local = pendingItem({ id: "l1", filePath: "/Storage/.ferrylane-local-scan-b.jpg" });
    await show(<Harness item={local} />);
    expect(cache.localScanPreviewUrl).toHaveBeenCalledWith("/Storage/.ferrylane-local-scan-b.jpg", null);
    expect(image()?.dataset.source).toBe("local");
    await fail(image());
    expect(image()?.dataset.source).toBe("proxy");
  });
});

describe("zoom and face boxes", () => {
  const sized = (natural: number, shown: number) => {
    Object.defineProperty(image(), "naturalWidth", { configurable: true, value: natural });
    Object.defineProperty(image(), "clientWidth", { configurable: true, value: shown });
  };
  const preview = () => host.querySelector(".review-preview") as HTMLElement;

  it.each([
    [1000, 990, false],
    [1019, 1000, false],
    [2000, 1000, true],
  ])("a photo %i wide shown at %i zooms: %s", async (natural, shown, zooms) => {
    await show(<Harness item={pendingItem()} />);
    sized(natural, shown);
    await click(preview());
    expect(preview().getAttribute("aria-label")).toBe(zooms ? "Click to fit image in view" : "Click to zoom to 100%");
  });

  it("numbers boxes from the left, puts a label near the top below its box, and selects a face without zooming", async () => {
    await show(<Harness item={pendingItem()} />);
    sized(4000, 1000);
    const boxes = [...host.querySelectorAll(".face-box")];
    expect(boxes.map((b) => b.getAttribute("aria-label"))).toEqual(["#1 Unidentified", "#2 Ana Ruiz"]);
    expect(boxes.map((b) => b.querySelector(".face-box-label")?.classList.contains("below"))).toEqual([true, false]);
    await click(boxes[0]);
    expect(preview().classList.contains("is-zoomed")).toBe(false);
    expect(host.querySelector(".face-box.is-selected")?.getAttribute("aria-label")).toBe("#1 Unidentified");
    expect(host.textContent).toContain("Person 2 is unidentified");
    await click(button("Hide Face Boxes"));
    expect(host.querySelectorAll(".face-box")).toHaveLength(0);
  });
});

describe("keys and tabs", () => {
  const three = [pendingItem({ id: "a" }), pendingItem({ id: "b" }), pendingItem({ id: "c" })];
  const key = async (target: EventTarget, k: string) => act(async () => void target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

  it("moves with the arrows, but not while a caption field has the focus, and closes on Escape from anywhere", async () => {
    await show(<Harness item={three[1]!} navigation={three} />);
    await key(document.body, "ArrowRight");
    await key(document.body, "ArrowLeft");
    expect(navigated).toEqual(["c", "a"]);
    await click(button("Metadata"));
    const caption = host.querySelector("textarea[aria-label=Caption]") as HTMLTextAreaElement;
    await key(caption, "ArrowRight");
    expect(navigated).toEqual(["c", "a"]);
    const taken = (e: Event) => e.preventDefault();
    caption.addEventListener("keydown", taken);
    await act(async () => void caption.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(closed).toBe(0);
    caption.removeEventListener("keydown", taken);
    await key(caption, "Escape");
    expect(closed).toBe(1);
    await key(document.body, "Escape");
    expect(closed).toBe(2);
  });

  it.each([
    ["nobody named", [{ name: "Unknown", boundingBox: box(0.1, 0.1) }], 0, "Metadata"],
    ["no faces", [], 0, "Metadata"],
    ["all faces filtered", [], 3, "Faces"],
    ["someone named", [{ name: "Ana", boundingBox: box(0.1, 0.1) }], 0, "Faces"],
  ])("opens on the right tab with %s", async (_, faces, filtered, tab) => {
    await show(<Harness item={pendingItem({ recognizedFaces: faces, facesFilteredCount: filtered })} />);
    expect(host.querySelector("[role=tab][aria-selected=true]")?.textContent).toBe(tab);
  });
});

describe("approve", () => {
  it("hands over the face choices, the values and the keys the user edited", async () => {
    await show(<Harness item={pendingItem()} />);
    const skips = [...host.querySelectorAll("button")].filter((b) => b.textContent === "Skip person");
    await click(skips[skips.length - 1]);
    await click(button("Approve"));
    expect(approved).toEqual([{ acceptedFaceIndexes: [0], skippedFaceIndexes: [1], fieldValues: { caption: "Ana Ruiz", headline: "" } }]);
  });

  it("takes a rejected name out of an edited caption and keeps the rest of the user's text", async () => {
    await show(<Harness item={pendingItem()} />);
    await click(button("Metadata"));
    const caption = host.querySelector("textarea[aria-label=Caption]") as HTMLTextAreaElement;
    await act(async () => {
      caption.value = "Ana Ruiz scores the winner";
      caption.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button("Faces"));
    await click(button("Reject ID"));
    await click(button("Approve"));
    expect(approved[0]?.fieldValues.caption).toBe("scores the winner");
    expect(approved[0]?.editedFieldKeys).toEqual(["caption"]);
  });

  it("offers the quick disregard approve only without an identity conflict", async () => {
    await show(<Harness item={pendingItem()} />);
    await click(button("Disregard all unidentified and approve"));
    expect(approved).toEqual([{ acceptedFaceIndexes: [0], skippedFaceIndexes: [1], fieldValues: { caption: "Ana Ruiz", headline: "" } }]);
    await show(<Harness item={pendingItem({ id: "p2", recognizedFaces: [{ name: "Ana Ruiz", identityConflict: true, boundingBox: box(0.5, 0.3) }, { name: "Unknown", boundingBox: box(0.1, 0.1) }] })} />);
    expect(button("Disregard all unidentified and approve")).toBeUndefined();
  });
});
