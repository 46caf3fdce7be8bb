// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { XmpTemplatesPanel } from "./XmpTemplatesPanel";

const library = vi.hoisted(() => ({
  listLibraryTemplates: vi.fn(),
  readLibraryTemplate: vi.fn(),
  deleteLibraryTemplate: vi.fn(),
  writeLibraryTemplate: vi.fn(),
}));
vi.mock("./xmpTemplateLibrary", async (original) => ({ ...(await original<object>()), ...library }));

const user = { accessToken: "t", username: "ann", serverUrl: "https://s.test" };
const entry = (name: string, at: number) => ({ filename: `ann-${name}-${at}.xmp`, name, createdAt: at });
const packet = `<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/" photoshop:City="Leeds"/></rdf:RDF></x:xmpmeta>`;
let host: HTMLElement;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  for (const fn of Object.values(library)) fn.mockReset();
});
afterEach(() => {
  render(null, host);
  host.remove();
});

const buttons = () => [...host.querySelectorAll("button")];
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

it("runs one action at a time, with every button waiting, and marks the active template", async () => {
  library.listLibraryTemplates.mockResolvedValue([entry("Home", 2), entry("Away", 1)]);
  let release = (_: string) => {};
  library.readLibraryTemplate.mockImplementation(() => new Promise((resolve) => (release = resolve)));
  const onApply = vi.fn();
  const onStatus = vi.fn();
  await act(async () => {
    render(<XmpTemplatesPanel user={user} templates={[]} activeFile="ann-Away-1.xmp" onApply={onApply} onStatus={onStatus} />, host);
  });
  await settle();
  expect(host.querySelector("li:last-child")?.textContent).toContain("Active");
  await act(async () => buttons().find((b) => b.textContent === "Apply")?.click());
  expect(buttons().find((b) => b.textContent === "Applying…")).toBeTruthy();
  expect(buttons().every((b) => b.disabled)).toBe(true);
  await act(async () => release(packet));
  await settle();
  expect(onApply).toHaveBeenCalledWith([{ fieldKey: "city", template: "Leeds", guestMode: false }], "ann-Home-2.xmp");
  expect(onStatus).toHaveBeenLastCalledWith("Applied “Home”", false);
  expect(buttons().find((b) => b.textContent === "Upload XMP")?.disabled).toBe(false);
});

it("shows the list's failure, or that the library is empty", async () => {
  library.listLibraryTemplates.mockRejectedValueOnce(new Error("")).mockResolvedValueOnce([]);
  await act(async () => {
    render(<XmpTemplatesPanel user={user} templates={[]} activeFile={null} onApply={() => {}} onStatus={() => {}} />, host);
  });
  await settle();
  expect(host.textContent).toContain("Could not load XMP templates");
  await act(async () => {
    render(<XmpTemplatesPanel user={{ ...user, username: "bob" }} templates={[]} activeFile={null} onApply={() => {}} onStatus={() => {}} />, host);
  });
  await settle();
  expect(host.textContent).toContain("No saved XMP templates yet.");
});
