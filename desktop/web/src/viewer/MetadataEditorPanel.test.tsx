// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { shownFieldsKey } from "./editorFields";
import { MetadataEditorPanel, type MetadataEditorPanelProps } from "./MetadataEditorPanel";

vi.mock("../caption/captionLibrary", () => ({ loadCodeReplacements: async () => [{ code: "osl", replacement: "Oslo" }] }));

let shell: FakeShell;
let uninstall: () => void;
let host: HTMLElement;
let metadata: Record<string, Record<string, string>>;
const writes = () => shell.calls.filter((c) => c.command === "apply_local_image_metadata").map((c) => c.args as { path: string; fields: Record<string, string> });

beforeEach(() => {
  localStorage.clear();
  metadata = {};
  shell = createFakeShell();
  uninstall = shell.install();
  shell.handle("store.load", () => 1);
  shell.handle("store.get", () => [null, false]);
  shell.handle("read_local_rename_metadata", (a) => metadata[(a as { path: string }).path] ?? {});
  shell.handle("apply_local_image_metadata", () => "exiftool");
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
  uninstall();
});

async function show(props: Partial<MetadataEditorPanelProps>) {
  await act(async () => {
    render(<MetadataEditorPanel path="" paths={[]} user={null} {...props} />, host);
  });
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

const field = (label: string) => {
  const id = [...host.querySelectorAll("label")].find((l) => l.textContent === label)?.getAttribute("for");
  return host.querySelector<HTMLInputElement | HTMLTextAreaElement>(`#${id}`) as HTMLInputElement;
};
const type = async (label: string, value: string) =>
  act(async () => {
    const input = field(label);
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
const press = async (text: string) =>
  act(async () => {
    [...host.querySelectorAll("button")].find((b) => b.textContent === text)?.click();
    await new Promise((r) => setTimeout(r, 0));
  });
const text = () => host.textContent ?? "";

describe("the field list", () => {
  it.each<[string | null, string[]]>([
    [JSON.stringify(["city", "bogus", "city", "caption"]), ["City", "Caption"]],
    [JSON.stringify({ caption: 1 }), ["Caption", "Headline"]],
    ["not json", ["Caption", "Headline"]],
  ])("from %s", async (stored, first) => {
    if (stored !== null) localStorage.setItem(shownFieldsKey, stored);
    await show({});
    expect([...host.querySelectorAll(".metadata-field label")].slice(0, 2).map((l) => l.textContent)).toEqual(first);
  });

  it("keeps an empty stored list empty and writes every change back", async () => {
    localStorage.setItem(shownFieldsKey, "[]");
    await show({});
    expect(text()).toContain("Add a field to edit metadata.");
    await act(async () => {
      const select = host.querySelector<HTMLSelectElement>("select[aria-label='Add a metadata field']") as HTMLSelectElement;
      select.value = "source";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await press("Add");
    expect(localStorage.getItem(shownFieldsKey)).toBe(JSON.stringify(["source"]));
  });
});

describe("editing photos", () => {
  it("writes a changed caption when another photo comes on screen", async () => {
    metadata["/p/a.jpg"] = { caption: "Old", capturedAt: "2024:01:02 10:00:00" };
    await show({ path: "/p/a.jpg", paths: ["/p/a.jpg"] });
    expect(field("Caption").value).toBe("Old");
    expect(text()).toContain("Captured 2024:01:02 10:00:00");
    await type("Caption", "New caption");
    await show({ path: "/p/b.jpg", paths: ["/p/b.jpg"] });
    await vi.waitFor(() => expect(writes()).toEqual([{ path: "/p/a.jpg", fields: { caption: "New caption" } }]));
  });

  it("applies to the editable selected photos and says storage photos were left", async () => {
    await show({ path: "/p/a.jpg", paths: ["/p/a.jpg", "/p/b.jpg", "/Storage/c.jpg"] });
    expect((host.querySelector("input[type=checkbox]") as HTMLInputElement).checked).toBe(true);
    expect(text()).toContain("Edit 2 selected photos");
    await type("City", "Oslo");
    await press("Apply to 2 photos");
    await vi.waitFor(() => expect(text()).toContain("Saved metadata on 2 photos. Photos in Ferry Lane storage were left unchanged."));
    expect(writes().map((w) => [w.path, w.fields])).toEqual([["/p/a.jpg", { city: "Oslo" }], ["/p/b.jpg", { city: "Oslo" }]]);
  });

  it("loads fields from an XMP file and refuses one without usable fields", async () => {
    const packet = (body: string) => `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" ${body}/></rdf:RDF></x:xmpmeta>`;
    let file = packet(`xmp:Rating="3"`);
    shell.handle("dialog.open", () => "/p/fields.xmp");
    shell.handle("read_local_file_base64", () => btoa(file));
    await show({ path: "/p/a.jpg", paths: ["/p/a.jpg"] });
    await press("Load XMP");
    expect(text()).toContain("That XMP file has no metadata fields this editor can use.");
    file = packet(`photoshop:Source="Wire" photoshop:City="Bergen"`);
    await press("Load XMP");
    expect(text()).toContain("Loaded 2 fields from XMP. Apply writes them to the photo.");
    expect(field("Source").value).toBe("Wire");
    expect(field("City").value).toBe("Bergen");
  });

  it("proposes the storage photo's name with .xmp and saves on the Mac", async () => {
    const session = { serverUrl: "https://s.test", username: "ann", accessToken: "t" } as never;
    shell.handle("viewer_cache_dir", () => Promise.reject("not now"));
    shell.handle("dialog.save", () => "/Users/ann/Desktop/IMG_2");
    shell.handle("write_xmp_file", () => null);
    await show({ path: "/Storage/T/IMG_2.CR3", paths: ["/Storage/T/IMG_2.CR3"], user: session });
    await press("Save XMP");
    expect(shell.calls.find((c) => c.command === "dialog.save")?.args).toMatchObject({ title: "Save XMP", defaultPath: "IMG_2.xmp" });
    expect(shell.calls.find((c) => c.command === "write_xmp_file")?.args).toMatchObject({ path: "/Users/ann/Desktop/IMG_2.xmp" });
    expect(text()).toContain("Saved IMG_2.xmp.");
  });
});
