import { describe, expect, it } from "vitest";
import { cleanTemplatePlaceholders, removeGuestWords, removeNamesFromText } from "./templateCleanup";
import { applyDateVariables, captionDateValues, fieldLabel, fieldVariableKey, resolveCompleteFieldReferences, resolveFieldReferences, templatePieces, templateTokenStatus } from "./templateLanguage";
import { acceptAllFaces, bulkApproveFieldValues, initialReviewFieldValues, joinNames, joinNamesWithGuests, renderCaptionFields } from "./templateRender";

describe("variables", () => {
  it.each([
    ["[PEOPLE,]", "valid"], ["[people,]", "invalid"], ["[PERSON0]", "invalid"], ["[PERSON12]", "valid"], ["[PERSON]", "valid"],
    ["[PEOPLE,&]", "valid"], ["[FOO]", "invalid"], ["{Year}", "valid"], ["{TODAYDATE}", "valid"], ["{capturehour0}", "valid"],
    ["{foo}", "invalid"], ["{Credit}", "valid"], ["{photographer}", "valid"], ["[A B]", "text"], ["plain", "text"],
  ])("%s is %s", (piece, status) => expect(templateTokenStatus(piece)).toBe(status));

  it("cuts a template into its pieces, leaving bracket groups with blanks as text", () => {
    expect(templatePieces("[PEOPLE,] at [A B] {year}{nope}").map((p) => [p.text, p.status])).toEqual([
      ["[PEOPLE,]", "valid"], [" at [A B] ", "text"], ["{year}", "valid"], ["{nope}", "invalid"],
    ]);
  });

  it("maps aliases to field keys, never date names", () => {
    expect([fieldVariableKey("Caption-Abstract"), fieldVariableKey("credit"), fieldVariableKey("photographer"), fieldVariableKey("year"), fieldVariableKey("countrycode")]).toEqual(["caption", "photographer", undefined, undefined, "isoCountry"]);
    expect([fieldLabel("dateCreated"), fieldLabel("personInImage"), fieldLabel("headline")]).toEqual(["Date Created", "Person in image", "Headline"]);
  });
});

describe("field references", () => {
  it("gives a cycle the empty text without failing", () => {
    expect(resolveFieldReferences({ caption: "{headline}", headline: "{caption}" })).toEqual({ caption: "", headline: "" });
  });

  it("fills what exists and leaves out keys that refer to missing fields", () => {
    const values = { caption: "Photo by {creator}", headline: "{Title} {unknown}", title: "Final", source: "{credit}", credit: "Acme" };
    expect(resolveFieldReferences(values)).toMatchObject({ caption: "Photo by ", headline: "Final {unknown}", source: "Acme" });
    expect(resolveCompleteFieldReferences(values)).toEqual({ headline: "Final {unknown}", title: "Final", source: "Acme", credit: "Acme" });
  });

  it("reads dates in local time, ignoring a zone", () => {
    const clock = { capturedAt: "2026-09-22T14:05:09Z", today: "2026-09-28 18:08:05", photographer: " Lena " };
    expect(applyDateVariables("{date} {TIME} {Month} {todaydate}-{todaytime} {photographer} {nope}", clock)).toBe("20260922 140509 9 20260928-180805 Lena {nope}");
    expect(captionDateValues({}).year).toBe(String(new Date().getFullYear()));
  });
});

describe("clean-ups", () => {
  it.each([
    ["[PERSON2] and Ada", "Ada"],
    ["Ada, [PEOPLE,], and , Ben", "Ada, Ben"],
    ["  [ALL_TEXT] ,, Ada and and Ben ,", "Ada and Ben"],
    ["Ada and [GUEST]", "Ada"],
  ])("placeholders: %j gives %j", (text, result) => expect(cleanTemplatePlaceholders(text)).toBe(result));

  it.each([
    ["Ada, Ben and guests", "Ada, Ben"],
    ["Ada, Ben, and guests attend", "Ada, Ben attend"],
    ["guests, Ada", "Ada"],
    ["guest and Ada", "Ada"],
    ["Guests attend", "attend"],
    ["Ada, guestbook", "Ada, guestbook"],
    ["Ada and visitors", "Ada"],
  ])("guest words: %j gives %j", (text, result) => expect(removeGuestWords(text, { singular: "visitor", plural: "visitors" })).toBe(result));

  it.each([
    ["Ada (Reds), Ben+1 and Cleo", ["Ben+1", "Ada (Reds)"], "Cleo"],
    ["Ada, Ben and Cleo", ["Ben"], "Ada and Cleo"],
    ["Cleo and Ada", ["Ada"], "Cleo"],
    ["Ada and", ["Nobody"], "Ada and"],
    ["A.a, Aba", ["A.a"], "Aba"],
  ])("names: %j without %j gives %j", (text, names, result) => expect(removeNamesFromText(text, names)).toBe(result));

  it("never throws on mutated inputs", () => {
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const alphabet = ["[", "]", "{", "}", ",", " ", "and", "guest", "(", "+", "*", "\\", "$", "PEOPLE,", "Ada", "\u0000", "é", "\n"];
    for (let i = 0; i < 3000; i++) {
      const text = Array.from({ length: Math.floor(random() * 20) }, () => alphabet[Math.floor(random() * alphabet.length)]).join("");
      expect(typeof cleanTemplatePlaceholders(text)).toBe("string");
      expect(typeof removeGuestWords(text, { singular: text.slice(0, 3) })).toBe("string");
      expect(typeof removeNamesFromText(text, [text.slice(0, 4), "(", "+"])).toBe("string");
      expect(typeof resolveFieldReferences({ caption: text, headline: `{caption}${text}` }).headline).toBe("string");
      templatePieces(text);
    }
  });
});

describe("rendering", () => {
  const box = { Left: 0, Top: 0, Width: 0.1, Height: 0.1 };
  const faces = [{ name: "Ada", boundingBox: box }, { name: "", boundingBox: box }, { name: "Ben", boundingBox: box }];
  const base = { faces, accepted: [true, false, false], skipped: [false, false, false], pluralForms: { singular: "attends", plural: "attend" } };

  it("renders a guest-mode caption with the counted guests", () => {
    const values = renderCaptionFields({ ...base, values: {}, fieldTemplates: [{ fieldKey: "caption", template: "[PEOPLE,] [PLURAL] an event", guestMode: true }] });
    expect(values.caption).toBe("Ada and guest attend an event");
  });

  it("keeps only names in a field that is not in guest mode", () => {
    const values = renderCaptionFields({ ...base, values: { personInImage: "Ada, Ben and guests" }, fieldTemplates: [{ fieldKey: "personInImage", template: "[PEOPLE,]", guestMode: false }] });
    expect(values.personInImage).toBe("Ada, Ben");
  });

  it("accepts every face it can and skips unnamed ones once a name is accepted", () => {
    const result = acceptAllFaces({ ...base, values: {}, fieldTemplates: [{ fieldKey: "caption", template: "[PEOPLE,]", guestMode: true }] });
    expect([result.acceptedFaceIndexes, result.skippedFaceIndexes, result.fieldValues.caption]).toEqual([[0], [1], "Ada"]);
    const none = acceptAllFaces({ ...base, accepted: [false, false, false], values: {}, fieldTemplates: [{ fieldKey: "caption", template: "[PEOPLE,]", guestMode: true }] });
    expect([none.acceptedFaceIndexes, none.fieldValues.caption]).toEqual([[1], "guest"]);
  });

  it("joins names by format", () => {
    expect([joinNames(["Ada", "Ben", "Cleo"]), joinNames(["Ada", "Ben"], "comma_and"), joinNames(["Ada", "Ben", "Cleo"], "x")]).toEqual(["Ada, Ben, Cleo", "Ada and Ben", "Ada, Ben, and Cleo"]);
    expect([joinNamesWithGuests(["Ada", "Ben"], "comma_and", "guests"), joinNamesWithGuests(["Ada", "Ben"], "comma", "guests"), joinNamesWithGuests([], "comma", "guest")]).toEqual(["Ada, Ben, and guests", "Ada, Ben and guests", "guest"]);
  });

  it("starts a review from the suggestions and approves in bulk without raw templates", () => {
    const templates = [{ fieldKey: "caption", template: "[PEOPLE,] [PLURAL] an event" }, { fieldKey: "headline", template: "" }];
    expect(initialReviewFieldValues({ caption: "Ada and guests", headline: "", extra: "x" }, templates)).toEqual({ caption: "Ada and guests", headline: "", extra: "x" });
    expect(bulkApproveFieldValues({ caption: "[PEOPLE,] [PLURAL] an event", headline: "Final [ALL_TEXT]", note: "  " }, templates)).toEqual({ headline: "Final", note: "" });
  });
});

describe("catalogue", () => {
  it("offers only tokens the editor counts as valid", async () => {
    const { DATE_CATALOGUE, FIELD_CATALOGUE, PERSON_VARIABLES, variableToken, variableTooltip } = await import("./templateCatalogue");
    for (const entry of [...PERSON_VARIABLES, ...DATE_CATALOGUE, ...FIELD_CATALOGUE]) expect(templateTokenStatus(variableToken(entry))).toBe("valid");
    expect(variableTooltip(FIELD_CATALOGUE[0]!)).toBe("Headline\nCopies the Headline field into this field.\nExample: Match report");
  });
});
