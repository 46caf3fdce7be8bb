import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { cachedPreview, cachedPreviewEdge, neighbourPreviews, photoPreview, resetPreviewCache, seedPreview } from "./previewCache";

interface Asked {
  path: string;
  maxEdge: number;
  answer: (base64: string) => void;
  fail: (text: string) => void;
}

let shell: FakeShell;
let uninstall: () => void;
let asked: Asked[];
let running: number;
let mostRunning: number;

beforeEach(() => {
  resetPreviewCache();
  asked = [];
  running = 0;
  mostRunning = 0;
  shell = createFakeShell();
  shell.handle("tether_image_preview", (args) => {
    const { path, maxEdge } = args as { path: string; maxEdge: number };
    running++;
    mostRunning = Math.max(mostRunning, running);
    return new Promise<string>((resolve, reject) => {
      const done = () => void running--;
      asked.push({ path, maxEdge, answer: (b) => (done(), resolve(b)), fail: (t) => (done(), reject(t)) });
    });
  });
  uninstall = shell.install();
});

afterEach(() => uninstall());

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("photo previews", () => {
  it.each([
    [10000, 3200],
    [0, 560],
    [Number.NaN, 560],
    [50, 120],
    [799.6, 800],
  ])("asking edge %s asks the back end for %s", async (edge, sent) => {
    const preview = photoPreview("/p/a.jpg", edge);
    await settle();
    expect(asked.map((a) => a.maxEdge)).toEqual([sent]);
    asked[0]!.answer("QUJD");
    expect(await preview).toBe("data:image/jpeg;base64,QUJD");
    expect(cachedPreviewEdge("/p/a.jpg")).toBe(sent);
  });

  it("answers a smaller ask from a larger cached image without a call", async () => {
    const big = photoPreview("/p/a.jpg", 1600);
    await settle();
    asked[0]!.answer("QklH");
    await big;
    expect(await photoPreview("/p/a.jpg", 300)).toBe("data:image/jpeg;base64,QklH");
    expect(asked).toHaveLength(1);
  });

  it("asks again for a larger image and keeps it", async () => {
    seedPreview("/p/a.jpg", 560, "data:small");
    const larger = photoPreview("/p/a.jpg", 1600);
    await settle();
    expect(asked.map((a) => a.maxEdge)).toEqual([1600]);
    asked[0]!.answer("TEFSR0U=");
    expect(await larger).toBe("data:image/jpeg;base64,TEFSR0U=");
    expect(cachedPreviewEdge("/p/a.jpg")).toBe(1600);
  });

  it("shares one call between asks for the same path", async () => {
    const first = photoPreview("/p/a.jpg", 560);
    const second = photoPreview("/p/a.jpg", 400);
    await settle();
    expect(asked).toHaveLength(1);
    asked[0]!.answer("T05F");
    expect(await Promise.all([first, second])).toEqual(["data:image/jpeg;base64,T05F", "data:image/jpeg;base64,T05F"]);
  });

  it("runs at most four calls at once and starts waiting ones in order", async () => {
    const paths = Array.from({ length: 7 }, (_, i) => `/p/${i}.jpg`);
    const previews = paths.map((p) => photoPreview(p));
    await settle();
    expect(asked.map((a) => a.path)).toEqual(paths.slice(0, 4));
    asked[1]!.answer("MQ==");
    await settle();
    expect(asked.map((a) => a.path)).toEqual(paths.slice(0, 5));
    for (const a of asked.slice(0, 5)) if (a !== asked[1]) a.answer("eA==");
    await settle();
    for (const a of asked.slice(5)) a.answer("eA==");
    await Promise.all(previews);
    expect(asked.map((a) => a.path)).toEqual(paths);
    expect(mostRunning).toBe(4);
  });

  it("answers the cached image, or none, when the call fails", async () => {
    seedPreview("/p/a.jpg", 300, "data:small");
    const withCache = photoPreview("/p/a.jpg", 1600);
    const without = photoPreview("/p/b.jpg", 1600);
    await settle();
    asked[0]!.fail("decoder failed");
    asked[1]!.answer("");
    expect(await withCache).toBe("data:small");
    expect(await without).toBeNull();
    // A failure is forgotten: the next ask tries again.
    void photoPreview("/p/b.jpg", 1600);
    await settle();
    expect(asked).toHaveLength(3);
  });

  it("does not let a smaller late answer replace a larger cached image", async () => {
    const small = photoPreview("/p/a.jpg", 560);
    await settle();
    seedPreview("/p/a.jpg", 2000, "data:big");
    asked[0]!.answer("c21hbGw=");
    expect(await small).toBe("data:big");
    expect(cachedPreview("/p/a.jpg")).toBe("data:big");
  });
});

describe("seeding and neighbours", () => {
  it("seeds only real, larger previews", () => {
    seedPreview("/p/a.jpg", 0, "data:zero");
    seedPreview("", 500, "data:nopath");
    seedPreview("/p/a.jpg", 800, "data:800");
    seedPreview("/p/a.jpg", 400, "data:400");
    expect([cachedPreview("/p/a.jpg"), cachedPreviewEdge("/p/a.jpg"), cachedPreviewEdge("")]).toEqual(["data:800", 800, 0]);
  });

  it("hands over the loaded previews from six before to six after the index", () => {
    const paths = Array.from({ length: 20 }, (_, i) => `/p/${i}.jpg`);
    for (const i of [0, 3, 9, 10, 16, 17]) seedPreview(paths[i]!, 560, `data:${i}`);
    expect(neighbourPreviews(paths, 10)).toEqual({ "/p/9.jpg": "data:9", "/p/10.jpg": "data:10", "/p/16.jpg": "data:16" });
    expect(Object.keys(neighbourPreviews(paths, 0))).toEqual(["/p/0.jpg", "/p/3.jpg"]);
  });
});
