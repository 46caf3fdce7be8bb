// The dialog's pure rules: preview paths, neighbours to preload, and names taken out of fields
// the user edited by hand.
import { describe, expect, it } from "vitest";
import type { PendingCaption } from "../captionClient";
import { mergePanelValues, neighbourPreloads } from "./dialogRules";
import { reviewPreviewPath, validFaceBox } from "./previewRules";

it.each([
  [{ id: "7", previewUrl: "/api/caption/preview/7?w=2" }, "/api/caption/preview/7?w=2"],
  [{ id: "7", previewUrl: "https://worker.example.test/x/api/caption/thumb/7?s=1" }, "/x/api/caption/thumb/7?s=1"],
  [{ id: "7", previewUrl: "https://elsewhere.test/img/7.jpg" }, "/api/caption/preview/7"],
  [{ id: "a/b" }, "/api/caption/preview/a%2Fb"],
])("the service preview of %j is %s", (item, path) => expect(reviewPreviewPath(item)).toBe(path));

it.each([
  [{ Left: 0.1, Top: 0, Width: 0.2, Height: 0.3 }, true],
  [{ left: 0.1, top: 0.2, width: 0.2, height: 0.3 }, true],
  [{ Left: 0.1, Top: 0.2, Width: 0, Height: 0.3 }, false],
  [{ Left: "0.1", Top: 0.2, Width: 0.2, Height: 0.3 }, false],
  [null, false],
])("box %j is valid: %s", (box, valid) => expect(validFaceBox(box) !== null).toBe(valid));

it("preloads up to three neighbours each side with a proxy thumbnail, the nearest two first", () => {
  const names = ["a.jpg", ".ferrylane-local-scan-b.jpg", "c.jpg", "d.jpg", "e.nef", "f.jpg", "g.jpg", "h.jpg", "i.jpg"];
  const list: PendingCaption[] = names.map((name, i) => ({ id: String(i), filePath: `/Storage/${name}` }));
  const proxy = (item: PendingCaption) => (String(item.filePath).endsWith(".nef") ? null : `proxy:${item.filePath}`);
  expect(neighbourPreloads(list, 3, proxy)).toEqual([
    { url: "proxy:/Storage/c.jpg", priority: "high" },
    { url: "proxy:/Storage/f.jpg", priority: "low" },
    { url: "proxy:/Storage/a.jpg", priority: "low" },
    { url: "proxy:/Storage/g.jpg", priority: "low" },
  ]);
});

describe("values handed over by the face panel", () => {
  const templates = [{ fieldKey: "headline", template: "[PEOPLE] win" }, { fieldKey: "city", template: "" }, { fieldKey: "guestNote", template: "x", guestMode: true }];
  const mine = { caption: "Ana Ruiz and Bo at the line", headline: "Ana Ruiz wins", city: "Ana Ruiz Town", guestNote: "Ana Ruiz and guest", title: "t" };
  const next = { caption: "Bo", headline: "Bo win", city: "", guestNote: "Bo", title: "new" };
  it("gives untouched fields the new values and takes the names out of edited people fields only", () => {
    const edited = new Set(["caption", "headline", "city", "guestNote"]);
    expect(mergePanelValues(mine, next, edited, ["Ana Ruiz"], templates)).toEqual({
      caption: "Bo at the line",
      headline: "wins",
      city: "Ana Ruiz Town",
      guestNote: "guest",
      title: "new",
    });
  });
});
