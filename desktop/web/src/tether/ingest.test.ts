import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { normalizeAppSettings, type AppSettings } from "../app/appSettings";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { memoryStore } from "../shell/keyValueStore";
import { createTetherIngest, type TetherFile } from "./ingest";
import { createIngestSequence, ingestSequenceKey } from "./ingestSequence";

let shell: FakeShell;
let restore: () => void;
beforeEach(() => {
  shell = createFakeShell();
  restore = shell.install("main");
});
afterEach(() => restore());

const folder = "/Users/ann/Tether";
const file = (name: string, at?: unknown): TetherFile => ({ name, path: `${folder}/${name}`, size: 10, at });

// A folder that already holds `taken`; `refuse` makes every rename fail with that text.
function setup(stored: Partial<AppSettings>, sequence: unknown, { taken = [] as string[], refuse = "", metadata = {} as unknown } = {}) {
  const store = memoryStore(sequence === undefined ? {} : { [ingestSequenceKey]: sequence });
  const names = new Set(taken);
  shell.handle("read_local_rename_metadata", () => {
    if (metadata instanceof Error) throw metadata;
    return metadata;
  });
  shell.handle("rename_local_file_to", (args) => {
    const { sourcePath, fileName } = args as { sourcePath: string; fileName: string };
    if (refuse) throw refuse;
    if (names.has(fileName)) throw "A file with that name is already in the folder";
    names.delete(sourcePath.slice(folder.length + 1));
    names.add(fileName);
    return `${folder}/${fileName}`;
  });
  shell.handle("play_notification_sound", () => null);
  shell.handle("present_status_alert", () => null);
  let loads = 0;
  const ingest = createTetherIngest({
    loadSettings: async () => {
      loads += 1;
      if ((stored as { failLoad?: number }).failLoad === loads) throw new Error("store unreadable");
      return normalizeAppSettings(stored);
    },
    sequence: createIngestSequence(store),
    now: () => 1_700_000_000_000,
  });
  return { ingest, stored: () => store.values.get(ingestSequenceKey), renames: () => shell.calls.filter((c) => c.command === "rename_local_file_to").map((c) => (c.args as { fileName: string }).fileName) };
}

const renaming = { tetherIngestRename: true, tetherIngestPattern: "{stem}_{seqn}" };

describe("rename on ingest", () => {
  it.each([
    ["renaming off", { tetherIngestRename: false }, 7, {}, "DSC_0001.JPG", 7, []],
    ["the default pattern from sequence 7", renaming, 7, {}, "DSC_0001_0007.JPG", 8, ["DSC_0001_0007.JPG"]],
    ["nothing stored starts at 1", renaming, undefined, {}, "DSC_0001_0001.JPG", 2, ["DSC_0001_0001.JPG"]],
    ["a stored number below 1 reads as 1", renaming, -4, {}, "DSC_0001_0001.JPG", 2, ["DSC_0001_0001.JPG"]],
    ["a taken name takes the next number", renaming, 7, { taken: ["DSC_0001_0007.JPG"] }, "DSC_0001_0008.JPG", 9, ["DSC_0001_0007.JPG", "DSC_0001_0008.JPG"]],
    ["another failure gives the number back", renaming, 7, { refuse: "Source file is no longer on disk" }, "DSC_0001.JPG", 7, ["DSC_0001_0007.JPG"]],
    ["a pattern without {seqn} never renames", { tetherIngestRename: true, tetherIngestPattern: "{stem}_x" }, 7, {}, "DSC_0001.JPG", 7, []],
    ["a caption variable is outside the ingest set", { tetherIngestRename: true, tetherIngestPattern: "{headline}_{seqn}" }, 7, {}, "DSC_0001.JPG", 7, []],
    ["a failed metadata read renames with empty metadata", { tetherIngestRename: true, tetherIngestPattern: "{city}{stem}-{seqn}" }, 3, { metadata: new Error("Local file was not found") }, "DSC_0001-0003.JPG", 4, ["DSC_0001-0003.JPG"]],
    ["metadata fills its variables", { tetherIngestRename: true, tetherIngestPattern: "{city}_{seqn}" }, 12345, { metadata: { city: "Oslo" } }, "Oslo_12345.JPG", 12346, ["Oslo_12345.JPG"]],
  ])("%s", async (_case, stored, sequence, options, name, next, tried) => {
    const { ingest, stored: storedSequence, renames } = setup(stored, sequence, options);
    const shot = await ingest(file("DSC_0001.JPG"));
    expect(shot).toEqual({ id: `${folder}/${name}`, name, path: `${folder}/${name}`, at: 1_700_000_000_000 });
    expect(storedSequence() ?? 7).toBe(next);
    expect(renames()).toEqual(tried);
  });

  it("gives up after 20 taken names and keeps the delivered name", async () => {
    const taken = Array.from({ length: 20 }, (_, i) => `DSC_0001_${String(7 + i).padStart(4, "0")}.JPG`);
    const { ingest, stored, renames } = setup(renaming, 7, { taken });
    expect((await ingest(file("DSC_0001.JPG"))).name).toBe("DSC_0001.JPG");
    expect(renames()).toEqual(taken);
    expect(stored()).toBe(28);
  });

  it("takes numbers in arrival order in a burst, and a failed ingest does not stop the next", async () => {
    const { ingest, renames } = setup({ ...renaming, failLoad: 3 } as Partial<AppSettings>, 1);
    const names = ["A.JPG", "B.JPG", "C.JPG", "D.JPG"];
    const results = await Promise.allSettled(names.map((name) => ingest(file(name))));
    // The third load is the second photo's: that ingest fails before it takes a number.
    expect(results.map((r) => (r.status === "fulfilled" ? r.value.name : "failed"))).toEqual(["A_0001.JPG", "failed", "C_0002.JPG", "D_0003.JPG"]);
    expect(renames()).toEqual(["A_0001.JPG", "C_0002.JPG", "D_0003.JPG"]);
  });
});

describe("the shot and its notices", () => {
  it.each([
    [1_600_000_000_000, 1_600_000_000_000],
    [0, 1_700_000_000_000],
    ["soon", 1_700_000_000_000],
    [undefined, 1_700_000_000_000],
  ])("the event's at %j gives the shot's at %j", async (at, expected) => {
    const { ingest } = setup({}, 1);
    expect((await ingest(file("A.JPG", at))).at).toBe(expected);
  });

  it.each([
    [{}, []],
    [{ tetherPlaySound: true }, ["sound"]],
    [{ tetherShowAlert: true }, [{ title: "Photo received", body: "A_0001.JPG" }]],
    [{ tetherPlaySound: true, tetherShowAlert: true }, ["sound", { title: "Photo received", body: "A_0001.JPG" }]],
  ])("switches %j announce the final name with %j", async (switches, notices) => {
    const { ingest } = setup({ ...renaming, ...switches }, 1);
    await ingest(file("A.JPG"));
    const sent = shell.calls
      .filter((c) => c.command === "play_notification_sound" || c.command === "present_status_alert")
      .map((c) => (c.command === "play_notification_sound" ? "sound" : c.args));
    expect(sent).toEqual(notices);
  });

  it("a failing sound or alert does not fail the ingest", async () => {
    const { ingest } = setup({ tetherPlaySound: true, tetherShowAlert: true }, 1);
    shell.handle("play_notification_sound", () => {
      throw "no sound";
    });
    shell.handle("present_status_alert", () => {
      throw "no panel";
    });
    expect((await ingest(file("A.JPG"))).name).toBe("A.JPG");
  });
});

describe("the ingest sequence", () => {
  it.each([
    [undefined, 1],
    ["12", 1],
    [0.5, 1],
    [9.7, 9],
  ])("stored %j is taken as %j", async (stored, taken) => {
    const store = memoryStore(stored === undefined ? {} : { [ingestSequenceKey]: stored });
    const sequence = createIngestSequence(store);
    expect(await sequence.nextIngestSequence()).toBe(taken);
    expect(store.values.get(ingestSequenceKey)).toBe(taken + 1);
  });

  it("set keeps a whole number from 1", async () => {
    const store = memoryStore();
    const sequence = createIngestSequence(store);
    await sequence.setIngestSequence(-3);
    expect(store.values.get(ingestSequenceKey)).toBe(1);
    await sequence.setIngestSequence(41.9);
    expect(store.values.get(ingestSequenceKey)).toBe(41);
  });
});
