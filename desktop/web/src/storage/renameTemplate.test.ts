import { describe, expect, it } from "vitest";
import { utf8Length } from "./nameFit";
import { followsPattern } from "./renameMatch";
import { cleanNamePart, padSequence, parseSequenceStart } from "./renamePattern";
import { previewPattern, renderFileName, seqnMissingWarning, validateIngestPattern, validatePattern } from "./renameTemplate";
import { renameVariables } from "./renameVariables";
import { stageMarkFields } from "./stageMarks";

const now = new Date(2026, 8, 22, 14, 5, 9);
const render = (pattern: string, name: string, metadata: Record<string, unknown> = {}, sequence = 1, width = 4) =>
  renderFileName(pattern, name, metadata, sequence, width, now);

describe("pattern checks", () => {
  it.each([
    ["", "Enter a filename pattern"],
    ["   ", "Enter a filename pattern"],
    ["x".repeat(201), "Pattern must be 200 characters or fewer"],
    ["a/{seqn}", "Pattern cannot include / or \\"],
    ["a\\{seqn}", "Pattern cannot include / or \\"],
    ["{foo}_{seqn}", "Unknown variable(s): {foo}"],
    ["{Foo}_{bar}_{foo}_{seqn}", "Unknown variable(s): {foo}, {bar}"],
    ["{headline}", seqnMissingWarning],
    ["{Headline}_{SEQN}", null],
    ["{todayyear}-{capturedate}-{month0}_{seqn}", null],
  ])("validatePattern(%j)", (pattern, expected) => {
    expect(validatePattern(pattern)).toBe(expected);
  });

  it("keeps the caption fields out of ingest patterns", () => {
    expect(validateIngestPattern("{headline}_{persons}_{seqn}")).toBe("Unknown variable(s): {headline}, {persons}");
    expect(validateIngestPattern("{event}_{make}_{seqn}")).toBeNull();
  });

  it("lists the variables in table order with their labels", () => {
    const keys = renameVariables.map((v) => v.key);
    expect(keys.slice(0, 3)).toEqual(["headline", "caption", "title"]);
    expect(keys.slice(15, 17)).toEqual(["year", "month"]);
    expect(keys.slice(-7)).toEqual(["ext", "extupper", "stem", "filename", "seqn", "make", "model"]);
    expect(renameVariables.find((v) => v.key === "todaymonth0")?.label).toBe("Today month (zero-padded). The day the file is renamed.");
    expect(renameVariables.find((v) => v.key === "year")?.label).toBe(
      "Capture year (4 digit). Camera date. Uses today if the file has no camera date.",
    );
  });
});

describe("sequence numbers", () => {
  it.each([
    [7, 4, "0007"],
    [7.9, 0, "7"],
    [-3, 3, "000"],
    [123456789, 12, "123456789"],
    [5, 12, "00000005"],
  ])("padSequence(%d, %d)", (value, width, expected) => {
    expect(padSequence(value, width)).toBe(expected);
  });

  it.each([
    ["", { value: 1, padWidth: 4 }],
    ["0007", { value: 7, padWidth: 4 }],
    ["000", { value: 1, padWidth: 3 }],
    ["0000000000012", { value: 12, padWidth: 8 }],
    ["12.7", { value: 12, padWidth: 4 }],
    ["abc", { value: 1, padWidth: 4 }],
    ["12abc", { value: 12, padWidth: 4 }],
    ["-5", { value: 1, padWidth: 4 }],
  ])("parseSequenceStart(%j)", (text, expected) => {
    expect(parseSequenceStart(text)).toEqual(expected);
  });
});

describe("previews and cleaning", () => {
  it("cleans names", () => {
    expect(cleanNamePart(' a/b\\c:d*e?f"g<h>i|j\u0000k \t\n l ')).toBe("a_b_c_d_e_f_g_h_i_j_k l");
  });

  it("shows examples for empty values and pads the sequence", () => {
    expect(previewPattern("{headline}_{seqn}", { headline: "" })).toBe("Match Report_0001");
    expect(previewPattern("{HEADLINE}_{seqn}_{foo}", { headline: "Cup: Final", seqn: 42 }, 3)).toBe("Cup_ Final_042_{foo}");
  });
});

describe("renderFileName", () => {
  it.each([
    ["{Headline}_{SEQN}", "IMG_1.jpg", { headline: "Derby" }, "Derby_0001.jpg"],
    ["{headline}_{seqn}", "IMG_1.jpg", { headline: "Win/Loss: Cup" }, "Win_Loss_ Cup_0001.jpg"],
    ["{headline}", "IMG_1.jpg", {}, "IMG_1.jpg"],
    ["{stem}-{extupper}-{seqn}", "C:\\shots\\DSC_9.nef", {}, "DSC_9-NEF-0001.nef"],
    ["{date}_{time}_{todaydate}", "a.jpg", { capturedAt: "2024:05:01 07:08:09" }, "20240501_070809_20260922.jpg"],
    ["{year}{month}{day0}", "a.jpg", { capturedAt: "not a date" }, "2026922.jpg"],
    ["{foo}_{seqn}", ".hidden", {}, "{foo}_0001"],
    ["{keywords}_{seqn}", "a.jpg", { keywords: ["", "sport", "cup"] }, "sport_0001.jpg"],
  ])("%s on %s", (pattern, name, metadata, expected) => {
    expect(render(pattern, name, metadata)).toBe(expected);
  });

  it("shortens a long headline and keeps the sequence and extension", () => {
    const name = render("{headline}_{seqn}", "IMG_1.jpg", { headline: "h".repeat(300) }, 12);
    expect(name).toHaveLength(255);
    expect(name.endsWith("_0012.jpg")).toBe(true);
  });

  it("shortens the longest part first and never a fixed token", () => {
    const name = render("{caption}-{headline}-{date}", "a.jpg", { headline: "H".repeat(200), caption: "C".repeat(100) });
    expect(name).toBe(`${"C".repeat(100)}-${"H".repeat(141)}-20260922.jpg`);
    const fixedOnly = render("{date}{seqn}", "a.jpg", {}, 1, 8);
    expect(fixedOnly).toBe("2026092200000001.jpg");
  });

  it("fits 255 UTF-8 bytes and never splits a character", () => {
    const cjk = render("{headline}_{seqn}", "a.jpg", { headline: "漢".repeat(300) });
    expect(utf8Length(cjk)).toBeLessThanOrEqual(255);
    expect(cjk).toBe(`${"漢".repeat(82)}_0001.jpg`);
    const emoji = render("{headline}_{seqn}", "a.jpg", { headline: "😀".repeat(100) });
    expect(emoji).toBe(`${"😀".repeat(61)}_0001.jpg`);
  });
});

// A small seeded generator, so that a failing case can be replayed.
function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const alphabet = ["a", "Z", "7", " ", ".", "(", ")", "[", "*", "+", "?", "$", "^", "\\", "/", ":", "|", "😀", "漢", "Ж", "é", "\u0000", "{", "}", "_", "-"];
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const keys = ["headline", "caption", "event", "city", "credit", "title", "keywords"];

describe("rendering random metadata", () => {
  it("stays within 255 bytes of valid text and never throws", () => {
    const random = seeded(20260922);
    const pick = <T,>(items: readonly T[]): T => items[Math.floor(random() * items.length)]!;
    const text = (length: number) => Array.from({ length }, () => pick(alphabet)).join("");
    for (let round = 0; round < 400; round++) {
      const metadata: Record<string, string> = {};
      for (const key of keys) metadata[key] = random() < 0.2 ? "漢字".repeat(150) : text(Math.floor(random() * 120));
      const pattern = `${Array.from({ length: 1 + Math.floor(random() * 4) }, () => `{${pick(keys)}}`).join(pick(["_", " ", "-"]))}_{seqn}`;
      const name = render(pattern, `IMG_${round}.${pick(["jpg", "nef", "heic"])}`, metadata, round);
      expect(utf8Length(name), pattern).toBeLessThanOrEqual(255);
      expect(name, pattern).not.toMatch(loneSurrogate);
      expect(name).not.toMatch(/[/\\:*?"<>|\u0000]/);
      expect(() => followsPattern(pattern, name, metadata)).not.toThrow();
    }
  });
});

describe("followsPattern", () => {
  it.each([
    ["{event}_{seqn}", "Final_0042.jpg", { event: "Final" }, true],
    ["{event}_{seqn}", "final_0042.JPG", { event: "Final" }, true],
    ["{event}_{seqn}", "Semi_0042.jpg", { event: "Final" }, false],
    ["{headline}", "IMG_1234.jpg", {}, false],
    ["{headline}_{seqn}", "IMG_1234.jpg", {}, false],
    ["{headline}_{seqn}", "Derby_0001.jpg", {}, true],
    ["{date}-{headline}", "20240501-anything.jpg", {}, true],
    ["{stem}_{seqn}", "DSC_0001_0007.jpg", {}, true],
    ["{headline}_{seqn}", "a.jpg", { headline: "a" }, false],
    ["", "Final_0042.jpg", { event: "Final" }, false],
    ["{event}_{seqn}", ".jpg", {}, false],
    // Metadata holding expression characters matches itself only.
    ["{headline}_{seqn}", "Cup (final)_0001.jpg", { headline: "Cup (final)" }, true],
    ["{headline}_{seqn}", "CupXfinal_0001.jpg", { headline: "Cup.final" }, false],
    ["{headline}_{seqn}", "a+b_0001.jpg", { headline: "a+b" }, true],
  ])("%s against %s", (pattern, name, metadata, expected) => {
    expect(followsPattern(pattern, name, metadata)).toBe(expected);
  });

  it("agrees with the renderer on its own output", () => {
    const metadata = { headline: "Cup [final] (2-1) *", event: "Final?" };
    const name = render("{headline}_{event}_{seqn}", "IMG_1.jpg", metadata, 7);
    expect(followsPattern("{headline}_{event}_{seqn}", name, metadata)).toBe(true);
  });
});

describe("stage marks", () => {
  it.each([
    [{ stages: "Rename, caption,bogus", by: " Ann ", at: "" }, { "custom:ferrylane:LocalApply": "caption,rename", "custom:ferrylane:LocalApplyBy": "Ann" }],
    [{ stages: ["template", "TEMPLATE"], at: "2026-01-01" }, { "custom:ferrylane:LocalApply": "template", "custom:ferrylane:LocalApplyAt": "2026-01-01" }],
    [{ stages: "other", by: "Ann" }, {}],
    [{ stages: null }, {}],
  ])("%j", (mark, expected) => {
    expect(stageMarkFields(mark)).toEqual(expected);
  });
});
