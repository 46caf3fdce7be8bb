import { describe, expect, it } from "vitest";
import { previewEdge, proxyThumbnailUrl, storagePreviewUrl } from "./previewUrls";

const session = { serverUrl: "https://files.example.test/", username: "ann lee", accessToken: "tok/+=" };
const bases = { api: "https://api.example.test/", proxy: "https://img.example.test" };

describe("proxy thumbnails", () => {
  it("names the server without scheme, the user and the path, every value encoded", () => {
    expect(proxyThumbnailUrl(session, "/Storage/Trip & Co/a b.jpg", 480, bases.proxy)).toBe(
      "https://img.example.test/thumbnail?server=files.example.test&username=ann%20lee&filepath=%2FStorage%2FTrip%20%26%20Co%2Fa%20b.jpg&width=480&type=auto&format=webp&quality=68",
    );
  });

  it.each<[number, string]>([[999, "68"], [1000, "80"], [2400, "80"]])("width %d has quality %s", (width, quality) => {
    expect(proxyThumbnailUrl(session, "/Storage/a.jpg", width, bases.proxy)).toMatch(new RegExp(`quality=${quality}$`));
  });

  it.each<[string, object]>([
    ["/Storage/a.CR3", session],
    ["/Storage/a.rwl", session],
    ["", session],
    ["/Storage/a.jpg", { ...session, username: "" }],
    ["/Storage/a.jpg", { ...session, serverUrl: "https://" }],
  ])("gives none for %s", (path, who) => {
    expect(proxyThumbnailUrl(who as typeof session, path, 480, bases.proxy)).toBeNull();
  });
});

describe("storage previews", () => {
  it.each<[number, number]>([[0, 480], [Number.NaN, 480], [5000, 2400], [100, 160], [639.6, 640]])("edge %d asks %d", (edge, asked) => {
    expect(previewEdge(edge)).toBe(asked);
    expect(storagePreviewUrl(session, "/Storage/a.jpg", edge, bases)).toContain(`width=${asked}&`);
  });

  it("sends RAW files to the service's own preview with the token", () => {
    expect(storagePreviewUrl(session, "/Storage//Trip #1/IMG 2.CR3", 0, bases)).toBe(
      "https://api.example.test/api/raw-preview/files.example.test/ann%20lee/Storage/Trip%20%231/IMG%202.CR3?token=tok%2F%2B%3D",
    );
    // A .fff file is RAW for the viewer though the proxy would take it.
    expect(storagePreviewUrl(session, "/Storage/a.fff", 0, bases)).toContain("/api/raw-preview/");
  });

  it("gives none outside storage or without credentials for RAW", () => {
    expect(storagePreviewUrl(session, "/Users/ann/a.jpg", 480, bases)).toBeNull();
    expect(storagePreviewUrl({ ...session, accessToken: " " }, "/Storage/a.nef", 480, bases)).toBeNull();
  });
});
