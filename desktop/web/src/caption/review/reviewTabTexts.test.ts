// Count-dependent texts of the Review tab and the reviewed search filter.
import { describe, expect, it } from "vitest";
import { filteredSizeText, filterReviewed, pendingEmptyText, showingText } from "./reviewTabTexts";
import { rescannedText, rescanPendingLabel } from "./rescanSettingsText";
import { bulkIntroText } from "./BulkMetadataDialog";

describe("review texts", () => {
  it("counts images in the filtered-size line, the rescan results and the bulk dialog", () => {
    expect(filteredSizeText(1)).toBe("1 selected image had faces filtered by size. Lower the threshold and rescan them together.");
    expect(filteredSizeText(3)).toBe("3 selected images had faces filtered by size. Lower the threshold and rescan them together.");
    expect(rescannedText(1, 0)).toBe("Rescanned 1 pending image");
    expect(rescannedText(4, 2)).toBe("Rescanned 4 pending images (2 failed)");
    expect(rescanPendingLabel(0)).toBe("Rescan pending");
    expect(rescanPendingLabel(7)).toBe("Rescan pending (7)");
    expect(bulkIntroText(2)).toBe("Apply the same caption and metadata to 2 selected images, then approve them. Face recognition is ignored — nothing is added to the people library.");
  });

  it.each([
    [100, 100, 250, " Showing 100 of 250."],
    [1200, 1200, 2500, " Showing 1,200 of 2,500."],
    [40, 100, 250, ""],
    [100, 100, 100, ""],
  ])("shows %i of %i loaded with %i in all: %j", (shown, loaded, total, text) => {
    expect(showingText(shown, loaded, total, "en-US")).toBe(text);
  });

  it("names why the pending grid is empty", () => {
    expect(pendingEmptyText(true, 0)).toBe("");
    expect(pendingEmptyText(false, 2)).toBe("No photos are ready to review yet.");
    expect(pendingEmptyText(false, 0)).toBe("No pending captions.");
  });

  it("finds reviewed items by face name, candidate name or field value", () => {
    const items = [
      { id: "1", recognizedFaces: [{ name: "Ada Lane" }] },
      { id: "2", recognizedFaces: [{ name: "", candidates: [{ name: "Ben Ada" }] }] },
      { id: "3", suggestedFieldValues: { caption: "At the ADA harbour" } },
      { id: "4", suggestedFieldValues: { caption: "Nobody" } },
    ];
    expect(filterReviewed(items, "  ada ").map((i) => i.id)).toEqual(["1", "2", "3"]);
    expect(filterReviewed(items, "")).toHaveLength(4);
  });
});
