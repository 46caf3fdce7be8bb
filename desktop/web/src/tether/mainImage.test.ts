import { describe, expect, it } from "vitest";
import type { Session } from "../app/session";
import { fallbackImage, loadMainImage, loadZoomedImage, type MainImageRequest } from "./mainImage";

const session = { username: "u" } as Session;
const thumb = (_s: Session | null, path: string, edge: number) => `thumb:${path}@${edge}`;

// The pictures shown, in order, for one request over a cache holding `cached` (path → edge).
async function shown(request: Partial<MainImageRequest>, cached: Record<string, number> = {}, quick = "", probeOk = true) {
  const seen: (string | null)[] = [];
  const asked: string[] = [];
  const entries = new Map(Object.entries(cached).map(([p, e]) => [p, { edge: e, src: `cache:${p}@${e}` }]));
  const deps = {
    previews: {
      cachedPreview: (p: string) => entries.get(p)?.src ?? null,
      cachedPreviewEdge: (p: string) => entries.get(p)?.edge ?? 0,
      seedPreview: (p: string, edge: number, src: string) => void entries.set(p, { edge, src }),
      photoPreview: async (p: string, edge: number) => (asked.push(`${p}@${edge}`), `preview:${p}@${edge}`),
    },
    cachedOnlyPreview: async () => quick,
    storageThumbnailUrl: thumb,
  };
  const full: MainImageRequest = { path: "/t/a.jpg", session: null, copies: {}, copiesReady: true, edge: 1920, neighbours: [], ...request };
  await loadMainImage(full, deps, (src) => seen.push(src), () => true, async () => probeOk);
  await new Promise((resolve) => setTimeout(resolve, 0));
  return { seen, asked };
}

describe("main image chain", () => {
  it.each([
    ["a local photo with a cached preview", { neighbours: ["/t/b.jpg"] }, { "/t/a.jpg": 560 }, "", ["cache:/t/a.jpg@560", "preview:/t/a.jpg@1920"], ["/t/a.jpg@1920", "/t/b.jpg@1920"]],
    ["a local photo with the back end's cached 560 only", {}, {}, "QQ", [null, "data:image/jpeg;base64,QQ", "preview:/t/a.jpg@1920"], ["/t/a.jpg@1920"]],
    ["a local photo nobody has seen", {}, {}, "", [null, "preview:/t/a.jpg@1920"], ["/t/a.jpg@1920"]],
    ["a storage photo before its copies are known", { path: "/Storage/a.jpg", session, copiesReady: false }, {}, "", [null], []],
    ["a storage photo with a local copy", { path: "/Storage/a.jpg", session, copies: { "/Storage/a.jpg": "/c/a.jpg" } }, { "/c/a.jpg": 320 }, "", ["cache:/c/a.jpg@320", "preview:/c/a.jpg@1920"], ["/c/a.jpg@1920"]],
    ["a storage photo without a copy", { path: "/Storage/a.jpg", session }, {}, "", ["thumb:/Storage/a.jpg@560", "thumb:/Storage/a.jpg@1600"], []],
    ["no shot", { path: "" }, {}, "", [null], []],
  ] as const)("%s", async (_, request, cached, quick, seen, asked) => {
    expect(await shown(request as Partial<MainImageRequest>, cached, quick)).toEqual({ seen, asked });
  });

  it("keeps the 560 thumbnail when the 1600 one does not load", async () => {
    expect((await shown({ path: "/Storage/a.jpg", session }, {}, "", false)).seen).toEqual(["thumb:/Storage/a.jpg@560"]);
  });

  it("a failed picture of a storage photo falls back to its 560 thumbnail once", () => {
    const source = { path: "/Storage/a.jpg", session, copies: {}, copiesReady: true };
    expect(fallbackImage(source, "thumb:/Storage/a.jpg@1600", { storageThumbnailUrl: thumb })).toBe("thumb:/Storage/a.jpg@560");
    expect(fallbackImage(source, "thumb:/Storage/a.jpg@560", { storageThumbnailUrl: thumb })).toBeNull();
    expect(fallbackImage({ ...source, path: "/t/a.jpg" }, "x", { storageThumbnailUrl: thumb })).toBeNull();
  });

  it("zoomed, a local file is asked at 3200 and a storage photo's thumbnail at 2400", async () => {
    const deps = { previews: { photoPreview: async (p: string, e: number) => `preview:${p}@${e}` }, storageThumbnailUrl: thumb } as never;
    expect(await loadZoomedImage({ path: "/t/a.jpg", session: null, copies: {}, copiesReady: true }, deps)).toBe("preview:/t/a.jpg@3200");
    expect(await loadZoomedImage({ path: "/Storage/a.jpg", session, copies: {}, copiesReady: true }, deps)).toBe("thumb:/Storage/a.jpg@2400");
  });
});
