// @vitest-environment happy-dom
// The Review tab's cards in a page: selection bars and their texts, the filtered-size rescan,
// the processing band, the drop target or its off notice, and the reviewed history's lines.
import { signal } from "@preact/signals";
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PendingCaption } from "../captionClient";
import type { IncomingEntry } from "../local/incoming";
import { PendingCard } from "./PendingCard";
import { ReviewedCard } from "./ReviewedCard";
import type { ReviewTabActions } from "./reviewTabActions";
import { createReviewTab } from "./reviewTabState";

const session = { accessToken: "t", username: "u", serverUrl: "https://s", email: "" } as never;
let host: HTMLElement;
const actions: ReviewTabActions = { approveSelected: vi.fn(), editMetadataForSelected: vi.fn(), applyBulkMetadata: vi.fn(), rejectSelected: vi.fn(), rescanSelected: vi.fn(), reopenSelected: vi.fn(), clearSelected: vi.fn(), clearHistory: vi.fn() };

const item = (id: string, extra: Partial<PendingCaption> = {}): PendingCaption => ({ id, filePath: `/Storage/in/${id}.NEF`, status: "pending", recognizedFaces: [], ...extra });
const filtered = (id: string, scanned: number) => item(id, { facesFilteredCount: 2, scanMinFaceSizePercent: scanned });

function reviewState(pending: PendingCaption[], reviewed: PendingCaption[] = []) {
  return createReviewTab({ session: () => null, pending: signal(pending), reviewed: signal(reviewed), config: signal({ minFaceSizePercent: 1 }), refresh: async () => undefined, sendDropped: async () => "", chooseFiles: async () => [], isFolder: async () => false });
}

function pendingCard(pending: PendingCaption[], { processing = [] as IncomingEntry[], webActive = true, busy = null as string | null } = {}) {
  const review = reviewState(pending);
  const draw = () => render(<PendingCard session={session} pending={pending} processing={processing} config={{ minFaceSizePercent: 1 }} review={review} actions={actions} busy={busy} webActive={webActive} minTileWidth={160} localPathFor={() => null} headerSlot={() => undefined} cardRef={() => undefined} />, host);
  act(draw);
  return { review, draw: () => act(draw) };
}

const text = () => host.textContent ?? "";
const buttons = () => [...host.querySelectorAll("button")].map((b) => b.textContent);

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
});

describe("pending card", () => {
  it("offers the drop target on an empty queue, or says AI-Caption is off", () => {
    pendingCard([]);
    expect(text()).toContain("Drag and drop images hereor click to choose photos to scan");
    expect(buttons()).toContain("Add photos");
    pendingCard([], { webActive: false });
    expect(text()).toContain("AI-Caption is off, turn it on to upload images for scanning");
    expect(buttons()).not.toContain("Add photos");
  });

  it("shows the selection bar with its counts, and Select all only while not all are selected", () => {
    const card = pendingCard([item("a"), item("b"), item("c")]);
    expect(text()).not.toContain("selected");
    card.review.selectedPending.value = new Set(["a", "b"]);
    card.draw();
    expect(text()).toContain("2 selected");
    expect(buttons().filter((b) => b === "Select all")).toHaveLength(2);
    for (const name of ["Approve selected", "Edit metadata for selected", "Reject selected", "Clear selection"]) expect(buttons()).toContain(name);
    card.review.selectedPending.value = new Set(["a", "b", "c"]);
    card.draw();
    expect(buttons().filter((b) => b === "Select all")).toHaveLength(1);
  });

  it("offers to rescan selected photos whose faces were all filtered, below the largest scanned size", () => {
    const card = pendingCard([filtered("a", 2), filtered("b", 3), item("c")]);
    card.review.selectedPending.value = new Set(["a", "b", "c"]);
    card.draw();
    expect(text()).toContain("2 selected images had faces filtered by size. Lower the threshold and rescan them together.");
    expect(text()).toContain("Rescan minimum face size (2.5% of image)");
    const rescan = [...host.querySelectorAll("button")].find((b) => b.textContent === "Rescan selected (2)")!;
    expect(rescan.disabled).toBe(false);
    card.review.rescanMinFaceSize.value = 3;
    card.draw();
    expect(rescan.disabled).toBe(true);
  });

  it("shows photos still processing in their band, before the ready ones", () => {
    pendingCard([], { processing: [{ path: "/w/a.jpg", name: "a.jpg", size: 10, phase: "copying" }] });
    expect(text()).toContain("Processing 1Still being copied, sent, or scanned. These are not ready to approve or reject.");
    expect(text()).toContain("Ready to review 0");
    expect(text()).toContain("No photos are ready to review yet.");
    expect(host.querySelector('[aria-label="a.jpg, processing, Copying…"]')).not.toBeNull();
    expect(text()).not.toContain("Drag and drop images here");
  });
});

describe("reviewed card", () => {
  const reviewedCard = (reviewed: PendingCaption[], { search = "", total = reviewed.length, hasMore = false } = {}) => {
    const review = reviewState([], reviewed);
    act(() =>
      render(
        <ReviewedCard session={session} reviewed={reviewed} total={total} search={search} onSearch={() => undefined} hasMore={hasMore} loadingMore={false} onLoadMore={() => undefined} review={review} actions={actions} busy={null} minTileWidth={160} localPathFor={() => null} />,
        host,
      ),
    );
    return review;
  };

  it("names how many of the total are shown, and the empty history with and without a search", () => {
    reviewedCard([item("r1", { status: "approved" }), item("r2", { status: "applied" })], { total: 1250, hasMore: true });
    expect(text()).toContain("Tick images to reopen them for review or remove them from history. Scroll to load older ones. Showing 2 of 1,250.");
    expect(text()).toContain("Scroll to load more");
    expect(text()).toContain("Caption-Applied");
    reviewedCard([item("r1", { status: "approved" })], { search: "zed" });
    expect(text()).toContain("No reviewed images for that person.");
    expect(text()).not.toContain("Showing");
    reviewedCard([]);
    expect(text()).toContain("No reviewed captions yet.");
    expect(buttons()).not.toContain("Clear all");
  });
});
