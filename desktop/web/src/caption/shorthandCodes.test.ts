import { describe, expect, it } from "vitest";
import * as codes from "./shorthandCodes";

const groups = [
  { id: "g1", name: " Reds ", replacementCode: "A", defaultNamePrefix: "#[group]", defaultNameSuffix: "of [nationality]" },
  { id: "g2", name: "Long", replacementCode: "abcdefghi" },
  { id: "g3", name: "Digit", replacementCode: "1a" },
];
const people = [
  { personName: "Sam Keller", recognitionNumber: " 07 ", groupIds: ["g1", "g2", "g3", "gone"], nationality: "England" },
  { personName: "Lena Park", recognitionNumber: "10", groupIds: ["g1"], namePrefix: "Captain", nationality: "" },
  { personName: "No Number", recognitionNumber: "7a", groupIds: ["g1"] },
  { personName: "Dup", recognitionNumber: "7", groupIds: ["g1"] },
];
const kit = codes.groupKitCodes(groups, people);
const table = codes.toShorthandTable(kit);

describe("table building", () => {
  it("makes group kit codes from valid group codes and kit numbers, first one winning", () => {
    expect(kit.map((e) => [e.code, e.personName, e.teamName, e.namePrefix, e.nameSuffix])).toEqual([
      ["a7", "Sam Keller", "Reds", "#Reds", "of England"],
      ["a10", "Lena Park", "Reds", "Captain", ""],
    ]);
  });

  it("keeps entries of active sub-groups only", () => {
    const service = [{ code: "x1", personName: "X", teamName: "reds" }, { code: "y1", personName: "Y", teamName: "Blues" }];
    expect(codes.filterByActiveGroups(service, groups, [])).toHaveLength(2);
    expect(codes.filterByActiveGroups(service, groups, ["g1"]).map((e) => e.code)).toEqual(["x1"]);
    expect(codes.filterByActiveGroups([...kit, ...service], groups, ["__ungrouped__"])).toEqual([]);
    expect(codes.filterByActiveGroups(kit, groups, [" g1 ", "__ungrouped__"])).toHaveLength(2);
  });

  it("lets the later table win per code, keeping the earlier affixes where the later has none", () => {
    const file = codes.typingListShorthandTable([{ code: "a7", replacement: "Samuel K." }, { code: "zz9", replacement: "Zed" }]);
    const merged = codes.mergeShorthandTables(table, file);
    expect(merged.get("a7")).toMatchObject({ personName: "Samuel K.", teamName: "", namePrefix: "#Reds", nameSuffix: "of England" });
    expect(codes.expandAllCodes("/a7 and /zz9", merged)).toBe("Samuel K. and Zed");
  });
});

describe("tokens and expansion", () => {
  it.each([
    ["/a7", "a7", "base"], ["/a7s", "a7", "suffix"], ["/a7p", "a7", "prefix"], ["/a7+", "a7", "both"], ["/as", "as", "base"], ["/a7x", "a7x", "base"],
  ])("%s names %s in mode %s", (token, base, mode) => expect(codes.parseCodeToken(token)).toEqual({ base, mode }));

  it.each([
    ["/a7", "Sam Keller"], ["/a7s", "Sam Keller of England"], ["/a7p", "#Reds Sam Keller"], ["/a7+", "#Reds Sam Keller of England"], ["/a10s", "Lena Park"],
  ])("%s expands to %j", (typed, text) => expect(codes.expandCodeAtCaret(`Hi ${typed}`, table, typed.length + 3)).toEqual({ value: `Hi ${text}`, caret: 3 + text.length }));

  it("leaves unknown tokens and carets inside words alone", () => {
    expect(codes.expandCodeAtCaret("/a7x", table, 4)).toBeNull();
    expect(codes.expandCodeAtCaret("/", table, 1)).toBeNull();
    expect(codes.codeAtCaret("and/or", 6)).toEqual({ start: 3, end: 6, typed: "or" });
    expect(codes.codeAtCaret("x /", 99)).toEqual({ start: 2, end: 3, typed: "" });
    expect(codes.expandAllCodes("/a7, /zz and/or /a10+", codes.mergeShorthandTables(table, codes.typingListShorthandTable([{ code: "or", replacement: "OR" }])))).toBe("Sam Keller, /zz andOR Captain Lena Park");
  });

  it("ranks suggestions: exact first, then shorter, then natural order", () => {
    const many = codes.toShorthandTable(["a10", "a2", "a1", "b1", "a", "a1x"].map((code) => ({ code, personName: code.toUpperCase(), teamName: "" })));
    expect(codes.suggestCodes("", many).map((e) => e.code)).toEqual(["a", "a1", "a2", "b1", "a1x", "a10"]);
    expect(codes.suggestCodes("A1", many).map((e) => e.code)).toEqual(["a1", "a1x", "a10"]);
    expect(codes.suggestCodes("a7s", table).map((e) => e.code)).toEqual(["a7"]);
    expect(codes.suggestCodes("q1s", table)).toEqual([]);
    expect(codes.suggestCodes("", codes.toShorthandTable(Array.from({ length: 12 }, (_, i) => ({ code: `c${i}`, personName: "n", teamName: "" }))))).toHaveLength(8);
  });

  it("expands a chosen code in the mode the typed token names for it", () => {
    expect(codes.expandChosenCode("x /a7s", "a7", table, 6)).toEqual({ value: "x Sam Keller of England", caret: 23 });
    expect(codes.expandChosenCode("x /a", "a10", table, 4)).toEqual({ value: "x Lena Park", caret: 11 });
    expect(codes.codeMenuLabel(table.get("a7")!, "a7+")).toBe("/a7+ → #Reds Sam Keller of England (Reds)");
    expect(codes.codeMenuLabel(table.get("a10")!, "a")).toBe("/a10 → Lena Park (Reds)");
  });

  it("stays linear on a large table", () => {
    const big = codes.toShorthandTable(Array.from({ length: 20000 }, (_, i) => ({ code: `k${i}`, personName: `P${i}`, teamName: "" })));
    expect(codes.suggestCodes("", big).map((e) => e.code)).toEqual(["k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"]);
    const started = performance.now();
    for (let i = 0; i < 20; i++) codes.suggestCodes("", big);
    expect(performance.now() - started).toBeLessThan(2000);
  });
});

describe("mutated input", () => {
  it("expands, parses and completes any text without throwing", async () => {
    const { completeName, wordAtCaret } = await import("./nameCompletion");
    const { applyAffixTokens, nationalityCode } = await import("./peopleRules");
    let seed = 5;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const pieces = ["/", "a7", "s", "+", "p", " ", ",", "[group]", "[IOC]", "of", "é", "\u0000", "$&", "\\", "zz", "07"];
    for (let i = 0; i < 3000; i++) {
      const text = Array.from({ length: Math.floor(random() * 16) }, () => pieces[Math.floor(random() * pieces.length)]).join("");
      const caret = Math.floor(random() * (text.length + 3)) - 1;
      expect(typeof codes.expandAllCodes(text, table)).toBe("string");
      codes.expandCodeAtCaret(text, table, caret);
      codes.suggestCodes(text, table);
      codes.parseCodeToken(text);
      wordAtCaret(text, caret);
      completeName(text, "Ada Moreno", caret);
      expect(typeof applyAffixTokens(text, text, text)).toBe("string");
      expect(typeof nationalityCode(text)).toBe("string");
    }
  });
});
