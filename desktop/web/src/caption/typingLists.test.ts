import { describe, expect, it, vi } from "vitest";
import { memoryStore } from "../shell/keyValueStore";
import { completeName, mergeNameLists, suggestNames, wordAtCaret } from "./nameCompletion";
import { decodeImportFile, normalizeTypingLists, parseCodeList, parseNameList, splitDelimited } from "./typingListFiles";
import { createTypingLists, typingListsKey } from "./typingLists";

const base64 = (text: string | Uint8Array) => Buffer.from(text).toString("base64");

describe("import files", () => {
  it("reads names once each, without blanks and comments, counting the rest", () => {
    expect(parseNameList("Ada\r\nada\n\n# team\rBen\n" + "x".repeat(501))).toEqual({ names: ["Ada", "Ben"], skipped: 2 });
    expect(() => parseNameList("# only\n\n")).toThrow("That file has no names. Put one name on each line.");
  });

  it.each([
    ["Code,Text\na1,Ada", [["a1", "Ada"]], 0],
    ["a1,Ada\nb2,Ben", [["a1", "Ada"], ["b2", "Ben"]], 0],
    ["shortcut\ttext\nA1\tAda, Moreno\nb2,x\tBen", [["a1", "Ada, Moreno"]], 1],
    ['a1,"Moreno, Ada ""The Wall"""', [["a1", 'Moreno, Ada "The Wall"']], 0],
    [`7a,Digit\n${"c".repeat(33)},Long\nok,\nz1,${"t".repeat(2001)}\nq1,Q\nq1,Again`, [["q1", "Q"]], 5],
  ])("code list %#", (content, codes, skipped) => {
    const parsed = parseCodeList(content);
    expect(parsed.codes.map((c) => [c.code, c.replacement])).toEqual(codes);
    expect(parsed.skipped).toBe(skipped);
  });

  it("refuses a code list without usable codes", () => {
    expect(() => parseCodeList("code,text\n1x,No")).toThrow("That file has no codes. Use a code in the first column and the text in the second.");
    expect(splitDelimited(' a , "b,c" ,', ",")).toEqual(["a", "b,c", ""]);
  });

  it("decodes UTF-8 without its byte-order mark", () => {
    expect(decodeImportFile(base64(new Uint8Array([0xef, 0xbb, 0xbf, 0x41, 0xc3, 0xa9])))).toBe("Aé");
  });

  it("normalises a stored record from any version", () => {
    expect(normalizeTypingLists({ trigger: 5, phrases: [" Ada ", "", 7], codes: [{ code: " A1 ", replacement: " x " }, { code: "a1", replacement: "y" }, { code: "b", replacement: " " }], codePath: "/x/codes.csv" })).toEqual({
      trigger: 3, phrases: ["Ada"], phrasePath: "", phraseFile: "", codes: [{ code: "a1", replacement: "x" }], codePath: "/x/codes.csv", codeFile: "codes.csv",
    });
    expect(normalizeTypingLists(null).trigger).toBe(3);
  });

  it("never throws anything but its own texts on mutated files", () => {
    let seed = 11;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const pieces = ["a1", ",", "\t", '"', '""', "\r", "\n", "\r\n", "#", "code", " ", "Ada", "\uFEFF", "é", "7"];
    const own = new Set(["That file has no names. Put one name on each line.", "That file has no codes. Use a code in the first column and the text in the second."]);
    for (let i = 0; i < 3000; i++) {
      const content = Array.from({ length: Math.floor(random() * 30) }, () => pieces[Math.floor(random() * pieces.length)]).join("");
      for (const parse of [parseNameList, parseCodeList]) {
        try {
          parse(content);
        } catch (error) {
          expect(own.has((error as Error).message)).toBe(true);
        }
      }
    }
  });
});

describe("name completion", () => {
  const names = ["Ada Moreno", "Adam Ford", "Lena Park-Ada", "ada", "Ben"];
  it.each([
    ["Ada Mo", 6, "Mo"], ["Ada Mo", 2, null], ["x, ad", 5, "ad"], ["see /a7", 7, null], ["", 0, null], ["ab;", 3, null],
  ])("word at caret of %j at %i is %j", (value, caret, word) => expect(wordAtCaret(value, caret)).toBe(word));

  it("suggests names that start with the word before names with a part that does", () => {
    expect(suggestNames(" ada ", names)).toEqual(["Ada Moreno", "Adam Ford", "Lena Park-Ada"]);
    expect(suggestNames("", names)).toEqual([]);
    expect(suggestNames("a", Array.from({ length: 20 }, (_, i) => `a${i}`))).toHaveLength(8);
  });

  it("replaces every typed word the name completes", () => {
    expect(completeName("Hi Ada Mo, x", "Ada Moreno", 9)).toEqual({ value: "Hi Ada Moreno, x", caret: 13 });
    expect(completeName("Hi mo", "Ada Moreno", 5)).toEqual({ value: "Hi Ada Moreno", caret: 13 });
    expect(completeName("Ada Mo", "Ada Moreno", 2)).toBeNull();
    expect(mergeNameLists([" Ada ", "ben"], ["ADA", "", "Cleo"])).toEqual(["Ada", "ben", "Cleo"]);
  });
});

describe("stored lists", () => {
  function service(files: Record<string, string | Uint8Array> = {}) {
    const store = memoryStore();
    const events: string[] = [];
    const loads = vi.fn(async () => [{ code: "a7", personName: "Ada" }]);
    const lists = createTypingLists({
      store,
      fileSize: async (path) => (files[path] === undefined ? Promise.reject("No such file") : Buffer.byteLength(files[path]!)),
      readBase64: async (path) => base64(files[path]!),
      emit: async (event) => void events.push(event),
      listen: async () => () => undefined,
      loadCodeReplacements: loads,
      loadLibraryPeople: async () => [{ personName: "Ada" }, { personName: "ada" }, { personName: "Ben" }],
    });
    return { store, events, loads, lists };
  }

  it("imports, reloads and clears, telling every window each time", async () => {
    const files = { "/u/names.txt": "\uFEFFAda\rBen\rAda", "/u/codes.tsv": "code\ttext\na1\tAda" };
    const { lists, events, store } = service(files);
    expect(await lists.importNameList("/u/names.txt")).toMatchObject({ kept: 2, skipped: 1, lists: { phrases: ["Ada", "Ben"], phraseFile: "names.txt" } });
    expect((await lists.importCodeList("/u/codes.tsv")).lists.codes).toEqual([{ code: "a1", replacement: "Ada" }]);
    files["/u/names.txt"] = "Cleo";
    expect((await lists.reloadTypingList("names")).lists.phrases).toEqual(["Cleo"]);
    await lists.clearTypingList("names");
    await expect(lists.reloadTypingList("names")).rejects.toThrow("Import a file first.");
    expect(((await store.get(typingListsKey)) as { codes: unknown[] }).codes).toHaveLength(1);
    expect(events).toEqual(Array(4).fill("typing-lists-changed"));
  });

  it("leaves the lists alone when an import fails", async () => {
    const { lists } = service({ "/u/big.txt": new Uint8Array(2 * 1024 * 1024 + 1), "/u/ok.txt": "Ada", "/u/empty.csv": "# none" });
    await lists.importNameList("/u/ok.txt");
    await expect(lists.importNameList("/u/big.txt")).rejects.toThrow("Choose a file under 2 MB.");
    await expect(lists.importCodeList("/u/empty.csv")).rejects.toThrow("That file has no codes.");
    expect((await lists.loadTypingLists()).phrases).toEqual(["Ada"]);
  });

  it("serialises quick changes so none is lost", async () => {
    const { lists } = service();
    await Promise.all([lists.setCompletionTrigger(4), lists.updateTypingLists((l) => ({ ...l, phrases: [...l.phrases, "Ada"] })), lists.updateTypingLists((l) => ({ ...l, phrases: [...l.phrases, "Ben"] }))]);
    expect(await lists.loadTypingLists()).toMatchObject({ trigger: 4, phrases: ["Ada", "Ben"] });
  });

  it("caches the service's lists per account until they are dropped", async () => {
    const { lists, loads, events } = service();
    const session = { serverUrl: "https://s", username: "ann", accessToken: "t" };
    expect(await lists.cachedCodeReplacements(null)).toEqual([]);
    await lists.cachedCodeReplacements(session);
    await lists.cachedCodeReplacements(session);
    expect(loads).toHaveBeenCalledTimes(1);
    expect(await lists.cachedLibraryNames(session)).toEqual(["Ada", "Ben"]);
    await lists.dropAccountTypingCaches(session);
    await lists.cachedCodeReplacements(session);
    expect(loads).toHaveBeenCalledTimes(2);
    expect(events).toEqual(["online-typing-changed"]);
    loads.mockRejectedValueOnce(new Error("down"));
    expect(await lists.cachedCodeReplacements({ ...session, username: "bob" })).toEqual([]);
    await lists.cachedCodeReplacements({ ...session, username: "bob" });
    expect(loads).toHaveBeenCalledTimes(4);
  });
});
