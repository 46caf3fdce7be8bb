// @vitest-environment happy-dom
// What the caption image element shows, in order: a local-scan photo's own thumbnail, a direct
// address until it fails, else the cached service image, with its placeholders.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { createFakeShell } from "../shell/fakeShell";
import { configureCaptionClient } from "./captionRequests";
import { forgetCaptionImages } from "./captionCache";
import { CaptionImage, type CaptionImageProps } from "./CaptionImage";

const session = { accessToken: "t", username: "u", serverUrl: "https://s" };
const JPEG = [0xff, 0xd8, 0xff, 0xe0];
let host: HTMLElement;
let uninstall: () => void;
let fetched: string[];
let disk: Map<string, string>;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  fetched = [];
  disk = new Map();
  const shell = createFakeShell();
  shell.handle("caption_cache_root", () => "/c");
  shell.handle("ensure_directory", () => null);
  shell.handle("write_downloaded_file", () => null);
  shell.handle("read_local_file_base64", (args) => {
    const found = disk.get((args as { path: string }).path);
    if (!found) throw "missing";
    return found;
  });
  shell.handle("store.load", () => 1);
  shell.handle("store.get", () => [null, false]);
  uninstall = shell.install("main");
  configureCaptionClient({
    apiBase: "https://app.test",
    workerBase: "https://worker.test",
    transport: {
      fetch: async (url: string) => {
        fetched.push(new URL(url).pathname);
        const ok = url.includes("good");
        return { status: ok ? 200 : 404, ok, statusText: "", text: async () => "", arrayBuffer: async () => new Uint8Array(JPEG).buffer } as never;
      },
      send: async () => ({ status: 500 }),
    },
  });
  forgetCaptionImages();
});

afterEach(() => {
  render(null, host);
  host.remove();
  configureCaptionClient(null);
  uninstall();
});

const settle = async () => {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
};
const show = async (props: Partial<CaptionImageProps>) => {
  await act(() => render(<CaptionImage session={session} cacheKey="k" alt="face" className="thumb" {...props} />, host));
  await settle();
};
const shown = () => host.querySelector("img")?.getAttribute("src") ?? host.querySelector(".caption-img-fallback")?.textContent;

it.each([
  ["no service path", {}, "No image"],
  ["a failed download", { apiPath: "/api/caption/thumbnail/bad" }, "No image"],
])("shows No image for %s", async (_, props, text) => {
  await show(props);
  expect(shown()).toBe(text);
  expect(host.querySelector(".caption-img-fallback")?.className).toBe("caption-img-fallback thumb");
});

it("shows a direct address, and the service image once it fails to load", async () => {
  await show({ apiPath: "/api/caption/thumbnail/good", directUrl: "https://img.test/a.webp" });
  const img = host.querySelector("img")!;
  expect([img.getAttribute("src"), img.getAttribute("loading"), img.getAttribute("decoding")]).toEqual(["https://img.test/a.webp", "eager", "async"]);
  expect(fetched).toEqual([]);
  await act(() => void img.dispatchEvent(new Event("error")));
  await settle();
  expect(shown()).toMatch(/^blob:/);
  expect(host.querySelector("img")?.hasAttribute("loading")).toBe(false);
  expect(fetched).toEqual(["/api/caption/thumbnail/good"]);
});

it("shows a local-scan photo's cached thumbnail and never the direct address", async () => {
  disk.set("/c/thumbs/local-scan-.ferrylane-local-scan-a.jpg.jpg", btoa(String.fromCharCode(...JPEG)));
  await show({ sourcePath: "/Storage/in/.ferrylane-local-scan-a.jpg", directUrl: "https://img.test/a.webp", apiPath: "/api/caption/thumbnail/good" });
  expect(shown()).toMatch(/^blob:/);
  expect(fetched).toEqual([]);
});
