// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { memoryStore } from "../shell/keyValueStore";
import { TypingListsCard } from "./TypingListsCard";
import { createTypingLists, type TypingListService } from "./typingLists";

let host: HTMLElement;
let files: Record<string, string>;
let service: TypingListService;
let changed: (() => void)[];
const chosen: (string | null)[] = [];
const confirm = vi.fn(async () => true);

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  files = { "/u/names.txt": "Ada\nada\nBen", "/u/codes.csv": "code,text\na1,Ada\n7x,No" };
  changed = [];
  service = createTypingLists({
    store: memoryStore(),
    fileSize: async (path) => (files[path] ?? "").length,
    readBase64: async (path) => Buffer.from(files[path] ?? "").toString("base64"),
    emit: async () => changed.forEach((reload) => reload()),
    listen: async (_event, handler) => (changed.push(handler), () => undefined),
    loadCodeReplacements: async () => [],
    loadLibraryPeople: async () => [],
  });
  act(() => render(<TypingListsCard service={service} choose={async () => chosen.shift() ?? null} confirm={confirm} />, host));
});

afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));
const click = async (selector: string) => {
  act(() => (host.querySelector(selector) as HTMLButtonElement).click());
  await settle();
};
const textOf = (selector: string) => host.querySelector(selector)?.textContent;

it("imports, reloads and clears both lists with their texts", async () => {
  await settle();
  expect(textOf("[data-typing-status=names]")).toBe("No names imported");
  expect((host.querySelector("[data-typing-reload=names]") as HTMLButtonElement).disabled).toBe(true);
  chosen.push("/u/names.txt");
  await click("[data-typing-import=names]");
  expect(textOf("[data-typing-notice]")).toBe("Imported 2 names from names.txt. Skipped 1 blank or repeated lines.");
  expect(textOf("[data-typing-status=names]")).toBe("2 names from names.txt");
  chosen.push("/u/codes.csv");
  await click("[data-typing-import=codes]");
  expect(textOf("[data-typing-notice]")).toBe("Imported 1 code from codes.csv. Skipped 1 blank, repeated, or unusable codes.");
  files["/u/codes.csv"] = "";
  await click("[data-typing-reload=codes]");
  expect(textOf("[data-typing-error]")).toBe("That file has no codes. Use a code in the first column and the text in the second.");
  expect(textOf("[data-typing-status=codes]")).toBe("1 code from codes.csv");
  await click("[data-typing-clear=names]");
  expect(confirm).toHaveBeenCalledWith("Remove the autocomplete list from this Mac?");
  expect(textOf("[data-typing-notice]")).toBe("Autocomplete list removed.");
  expect(textOf("[data-typing-status=names]")).toBe("No names imported");
});

it("does nothing for a cancelled dialog and stores the chosen trigger", async () => {
  await click("[data-typing-import=names]");
  expect(host.querySelector("[data-typing-notice], [data-typing-error]")).toBeNull();
  const four = host.querySelector("input[value='4']") as HTMLInputElement;
  act(() => four.click());
  await settle();
  expect((await service.loadTypingLists()).trigger).toBe(4);
  expect((host.querySelector("input[value='4']") as HTMLInputElement).checked).toBe(true);
  expect(host.querySelector("[role=radiogroup]")?.getAttribute("aria-label")).toBe("Characters before a name is suggested");
});
