import { describe, expect, it } from "vitest";
import { localCaptionFailure } from "./failureRecord";

describe("local caption failure records", () => {
  it.each([
    ["Scan failed (502)", "Storage temporarily unavailable"],
    ["Service Unavailable (503)", "Storage temporarily unavailable"],
    ["", "Caption failed"],
    ["Download failed (418)", "Caption failed (418)"],
  ])("%s is titled %s", (message, title) => {
    const failure = localCaptionFailure({ name: "a.jpg", path: "/w/a.jpg", message }, 7);
    expect(failure).toMatchObject({ id: "local-caption:/w/a.jpg:7", name: "a.jpg", title, at: 7 });
    expect(failure.title.toLowerCase()).not.toContain("download");
  });

  it("names the folder's failures by name when there is no path", () => {
    expect(localCaptionFailure({ name: "Local caption folder", path: "", message: "x" }, 1).id).toBe("local-caption:Local caption folder:1");
  });
});
