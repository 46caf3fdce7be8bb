// Browser tests load this into a page of the built interface, so that the caption client and
// the image preparation run in the real page against the real shell.
import { createCaptionGroup, deleteCaptionGroup } from "../captionLibrary";
import { configureCaptionClient, type CaptionSession } from "../captionRequests";
import { cropFaceImage, encodeAsJpegFile, prepareCaptionImage, type FaceBox } from "../captionImage";
import { h, render } from "preact";
import { CaptionImage } from "../CaptionImage";

const fromBase64 = (text: string): Uint8Array<ArrayBuffer> => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

async function toBase64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

interface Described {
  same: boolean;
  name: string;
  type: string;
  size: number;
  lastModified: number;
  base64: string;
}

async function describe(source: File, result: File): Promise<Described> {
  return { same: result === source, name: result.name, type: result.type, size: result.size, lastModified: result.lastModified, base64: await toBase64(result) };
}

const fileOf = (base64: string, name: string, type: string) => new File([fromBase64(base64)], name, { type, lastModified: 1_700_000_000_000 });

const probe = {
  configure: (apiBase: string, workerBase: string) => configureCaptionClient({ apiBase, workerBase }),
  async groupRoundTrip(session: CaptionSession, deletePeople: boolean): Promise<string> {
    const group = await createCaptionGroup(session, "Probe group");
    await deleteCaptionGroup(session, String(group.id), deletePeople);
    return String(group.id);
  },
  async prepare(base64: string, name: string, type: string, forceEncode: boolean): Promise<Described> {
    const file = fileOf(base64, name, type);
    return describe(file, await prepareCaptionImage(file, { forceEncode }));
  },
  async encode(base64: string, name: string, type: string): Promise<Described> {
    const file = fileOf(base64, name, type);
    return describe(file, await encodeAsJpegFile(file));
  },
  crop: (base64: string, name: string, type: string, box: FaceBox): Promise<string> => cropFaceImage(fileOf(base64, name, type), box).catch((e: Error) => `error: ${e.message}`),
  async timePrepare(base64: string, name: string, runs: number): Promise<number> {
    const file = fileOf(base64, name, "image/jpeg");
    const started = performance.now();
    for (let i = 0; i < runs; i++) await prepareCaptionImage(file, { forceEncode: true });
    return (performance.now() - started) / runs;
  },
  /** A grid of service images through the cache, and one lazy image `gap` pixels below the viewport. */
  showImages(session: CaptionSession, ids: string[], lazyId: string, gap: number): void {
    const host = document.getElementById("probe-images") ?? document.body.appendChild(Object.assign(document.createElement("div"), { id: "probe-images" }));
    const image = (id: string, lazy: boolean) => h(CaptionImage, { key: id, session, apiPath: `/api/caption/thumbnail/${id}`, cacheKey: `probe-${id}`, alt: `face ${id}`, className: "probe-img", lazy });
    // The page itself scrolls, so that the lazy image meets the viewport as it would in a list.
    document.getElementById("root")?.style.setProperty("display", "none");
    render(null, host);
    render(
      h("div", {}, [
        h("div", { style: "display:flex;flex-wrap:wrap;gap:4px;height:100vh;align-content:flex-start" }, ids.map((id) => image(id, false))),
        h("div", { style: `height:${gap}px` }),
        h("div", { id: "probe-lazy" }, image(lazyId, true)),
      ]),
      host,
    );
  },
};

(globalThis as { captionProbe?: typeof probe }).captionProbe = probe;
