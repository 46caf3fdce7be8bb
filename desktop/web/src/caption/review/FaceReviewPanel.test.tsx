// @vitest-environment happy-dom
// The Faces tab in a page: the ignore control and its durations, adding a face to the library,
// and the per-photo rescan options.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PendingCaption } from "../captionClient";
import { FaceReviewPanel, type FaceReviewPanelProps } from "./FaceReviewPanel";
import { RescanOptions } from "./RescanOptions";
import type { FaceApprovalPayload, IgnoreRequest } from "./reviewTypes";

const box = { Left: 0.1, Top: 0.1, Width: 0.2, Height: 0.2 };
let host: HTMLElement;
let payloads: FaceApprovalPayload[];

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  payloads = [];
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const item = (faces: Record<string, unknown>[], extra: Partial<PendingCaption> = {}): PendingCaption => ({ id: "p1", filePath: "/Storage/a.jpg", status: "pending", recognizedFaces: faces, ...extra });

async function panel(props: Partial<FaceReviewPanelProps> & { item: PendingCaption }) {
  await act(async () =>
    render(
      <FaceReviewPanel
        libraryPeople={[]}
        shorthandCodes={null}
        completions={[]}
        selectedFace={null}
        onSelectFace={() => undefined}
        onIdentifyFace={async () => null}
        onIgnorePerson={async () => undefined}
        onPayloadChange={(p) => payloads.push(p)}
        onRequestApprove={() => undefined}
        onDisregardChange={() => undefined}
        fieldValues={{ caption: "" }}
        onFieldValuesChange={() => undefined}
        fieldTemplates={[{ fieldKey: "caption", template: "[PEOPLE,]" }]}
        guestForms={null}
        pluralForms={null}
        faceListFormat={null}
        {...props}
      />,
      host,
    ),
  );
}
const buttons = (text: string) => [...host.querySelectorAll("button")].filter((b) => b.textContent === text);
const click = async (el: Element | undefined) => {
  await act(async () => void el?.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  await act(async () => undefined);
};

describe("ignore control", () => {
  it.each([
    ["2 hours", 7_200_000],
    ["Forever", null],
  ])("ignores for %s and then leaves the face out", async (label, length) => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ["Date"] });
    const asked: IgnoreRequest[] = [];
    await panel({ item: item([{ name: "Ana", boundingBox: box }, { name: "Unknown", boundingBox: box }]), onIgnorePerson: async (r) => void asked.push(r) });
    await click(buttons("Ignore")[0]);
    expect(host.querySelector(".ignore-panel h4")?.textContent).toBe("Ignore Ana");
    expect(host.querySelector(".ignore-panel [aria-pressed=true]")?.textContent).toBe("2 hours");
    await click(buttons(label)[0]);
    await click(host.querySelector(".ignore-panel .primary") ?? undefined);
    vi.useRealTimers();
    expect(asked).toEqual([{ personName: "Ana", until: length === null ? null : 1_000_000 + length, includeInReview: false, faceIndex: 0 }]);
    expect(host.textContent).toContain("Skipped people");
    expect(payloads.at(-1)).toEqual({ acceptedFaceIndexes: [1], skippedFaceIndexes: [0] });
  });

  it("leaves the face as it was when the ignore fails", async () => {
    await panel({ item: item([{ name: "Ana", boundingBox: box }, { name: "Unknown", boundingBox: box }]), onIgnorePerson: async () => Promise.reject(new Error("no")) });
    await click(buttons("Ignore")[0]);
    await click(host.querySelector(".ignore-panel .primary") ?? undefined);
    expect(host.textContent).not.toContain("Skipped people");
    expect(host.querySelector(".ignore-panel")).not.toBeNull();
  });
});

describe("adding a face to the library", () => {
  it("offers it for a library match without references, with the hint", async () => {
    await panel({ item: item([{ name: "Ana", source: "custom", boundingBox: box }]), libraryPeople: [{ personName: "Ana", references: [] }] });
    expect(buttons("Add face to library")).toHaveLength(1);
    expect(host.textContent).toContain("No reference photos yet — add this face to improve future matching.");
  });

  it("names an unidentified face, keeping the name when the service sends no faces, and shows a failure", async () => {
    const identify = vi.fn(async () => null);
    await panel({ item: item([{ name: "Unknown", boundingBox: box }, { name: "Unknown", boundingBox: box }]), onIdentifyFace: identify });
    const field = host.querySelector("input[aria-label='Person name']") as HTMLInputElement;
    await act(async () => {
      field.value = " Cy Ode ";
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(buttons("Add to library")[0]);
    expect(identify).toHaveBeenCalledWith(0, "Cy Ode");
    expect(host.querySelector(".face-row .face-summary")?.textContent).toBe("Cy Ode (100.0%)");
    identify.mockRejectedValueOnce(new Error("Library is offline"));
    const second = host.querySelector("input[aria-label='Person name']") as HTMLInputElement;
    await act(async () => {
      second.value = "Dee";
      second.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(buttons("Add to library").at(-1));
    expect(host.querySelector(".caption-error")?.textContent).toBe("Library is offline");
  });
});

describe("rescan options", () => {
  const defaults = { minFaceSizePercent: 0.5, minFaceSharpness: 2, maxFacesPerImage: 5 };
  it("opens for a photo whose faces were all filtered, says why, and shows a failed rescan", async () => {
    const filtered = item([], { facesFilteredCount: 1, scanMinFaceSizePercent: 3, scanMinFaceSharpness: 4 });
    const onRescan = vi.fn(async () => Promise.reject(new Error("Could not rescan image")));
    await act(async () => render(<RescanOptions item={filtered} defaults={defaults} onRescan={onRescan} />, host));
    expect(host.textContent).toContain("1 face detected but filtered out by the 3% size or 4 sharpness filters. Adjust filters below and rescan — changes apply to this image only.");
    await click(buttons("Rescan")[0]);
    expect(onRescan).toHaveBeenCalledWith(defaults);
    expect(host.querySelector(".caption-error")?.textContent).toBe("Could not rescan image");
  });

  it("stays closed for a photo with faces", async () => {
    await act(async () => render(<RescanOptions item={item([{ name: "Ana" }])} defaults={defaults} onRescan={async () => undefined} />, host));
    expect(buttons("Rescan")).toHaveLength(0);
    await click(buttons("Rescan options")[0]);
    expect(host.textContent).toContain("Defaults match your global scan settings.");
    expect(host.textContent).toContain("Maximum faces per image (5)");
  });
});
