// @vitest-environment happy-dom
// The group editor over a scripted service: which columns it shows, what typing does to the
// code, and what Save sends.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { configureCaptionClient } from "./captionRequests";
import { EditGroupDialog } from "./EditGroupDialog";

let host: HTMLElement;
let sent: { method: string; body: unknown }[];
let members: Record<string, unknown>;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  sent = [];
  configureCaptionClient({
    apiBase: "https://app.test",
    workerBase: "https://worker.test",
    transport: {
      fetch: async (_url: string, init: RequestInit) => {
        sent.push({ method: init.method ?? "GET", body: init.body ? JSON.parse(String(init.body)) : null });
        const reply = init.method === "PUT" ? { success: true } : members;
        return { status: 200, ok: true, statusText: "", text: async () => JSON.stringify(reply) };
      },
      send: async () => ({ status: 500 }),
    },
  });
});
afterEach(() => {
  render(null, host);
  host.remove();
  configureCaptionClient(null);
});

const settle = async () => {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
};
const headers = () => [...host.querySelectorAll("th")].map((th) => th.textContent);
const session = { accessToken: "t", username: "u", serverUrl: "https://s" };

async function open(textNumberAllowed: boolean) {
  await act(() => render(<EditGroupDialog session={session} groupId="g1" textNumberAllowed={textNumberAllowed} onClose={() => undefined} onSaved={() => undefined} />, host));
  await settle();
}

it("without nationality or recognition: no such columns, the stored nationality kept, no code sent", async () => {
  members = { group: { id: "g1", name: "Reds", defaultNamePrefix: "of" }, supportsNationality: false, members: [{ personId: "p1", personName: "Ada", namePrefix: "of", nationality: "AUS" }] };
  await open(false);
  expect(headers()).toEqual(["Name", "Prefix", "Suffix"]);
  expect(host.textContent).not.toContain("Shorthand code");
  await act(() => [...host.querySelectorAll("button")].find((b) => b.textContent === "Save group")!.click());
  await settle();
  expect(sent.at(-1)).toEqual({
    method: "PUT",
    body: { defaultNamePrefix: "of", defaultNameSuffix: "", members: [{ personId: "p1", personName: "Ada", namePrefix: "", nameSuffix: "", recognitionNumber: "", nationality: "AUS" }] },
  });
});

it("with recognition: the code keeps letters and digits as typed, and a renamed group sends its name", async () => {
  members = { group: { id: "g1", name: "Reds" }, supportsNationality: true, members: [{ personId: "p1", personName: "Ada" }] };
  await open(true);
  expect(headers()).toEqual(["Name", "Nationality", "Prefix", "Suffix", "Kit #"]);
  const [name, code] = [...host.querySelectorAll("input")] as HTMLInputElement[];
  await act(() => {
    code!.value = "A-1 b";
    code!.dispatchEvent(new Event("input"));
    name!.value = "Blues";
    name!.dispatchEvent(new Event("input"));
  });
  expect(code!.value).toBe("a1b");
  await act(() => [...host.querySelectorAll("button")].find((b) => b.textContent === "Save group")!.click());
  await settle();
  expect(sent.at(-1)?.body).toMatchObject({ groupName: "Blues", replacementCode: "a1b" });
});
