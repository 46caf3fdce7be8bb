// The workspace's face library reload: the typing caches go first, then people (by the library
// search text), groups, code replacements and library names load together.
import { describe, expect, it } from "vitest";
import { createCaptionWorkspace } from "./captionWorkspace";

const session = { accessToken: "t", username: "u", serverUrl: "https://s" };

function workspace(fail = false) {
  const calls: string[] = [];
  let open = 0;
  let mostAtOnce = 0;
  const load = <T,>(name: string, value: T) => async () => {
    calls.push(name);
    open++;
    mostAtOnce = Math.max(mostAtOnce, open);
    await new Promise((r) => setTimeout(r, 5));
    open--;
    if (fail && name === "groups") throw new Error("");
    return value;
  };
  const ws = createCaptionWorkspace({
    session: () => session,
    localWatching: () => false,
    stopLocalCaption: async () => undefined,
    alert: () => undefined,
    confirm: async () => true,
    client: {
      loadFaceLibraryPeople: async (_s, query) => (calls.push(`people:${query}`), [{ personName: "Ann Lee" }]),
      loadCaptionGroups: load("groups", [{ id: "g1", name: "Lions" }]),
      loadCodeReplacements: load("codes", [{ code: "a7" }]),
    },
    typing: {
      dropAccountTypingCaches: async () => void calls.push("drop"),
      cachedLibraryNames: load("names", ["Ann Lee"]),
    },
  });
  return { ws, calls, mostAtOnce: () => mostAtOnce };
}

describe("face library reload", () => {
  it("drops the typing caches, then loads the four lists at once with the search text", async () => {
    const { ws, calls, mostAtOnce } = workspace();
    ws.librarySearch.value = "ann";
    await ws.reloadLibrary();
    expect(calls[0]).toBe("drop");
    expect(calls.slice(1).sort()).toEqual(["codes", "groups", "names", "people:ann"]);
    expect(mostAtOnce()).toBe(3);
    expect([ws.people.value, ws.groups.value, ws.codeReplacements.value, ws.libraryNames.value]).toEqual([[{ personName: "Ann Lee" }], [{ id: "g1", name: "Lions" }], [{ code: "a7" }], ["Ann Lee"]]);
  });
  it("shows the fallback text when a load fails without words", async () => {
    const { ws } = workspace(true);
    await ws.reloadLibrary();
    expect(ws.error.value).toBe("Failed to load face library");
  });
});
