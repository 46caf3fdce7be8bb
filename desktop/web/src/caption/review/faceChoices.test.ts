// The face panel's choices as the service receives them, the names a change takes out of the
// caption, and when the quick "disregard" approve is offered.
import { describe, expect, it } from "vitest";
import * as choose from "./faceChoices";
import { faceSummaryLabel } from "./faceLabels";

const box = { Left: 0.1, Top: 0.1, Width: 0.1, Height: 0.1 };
const named = (name: string, extra: Record<string, unknown> = {}) => ({ name, boundingBox: box, ...extra });
const unknown = (extra: Record<string, unknown> = {}) => ({ name: "Unknown", boundingBox: box, ...extra });

describe("approval payload", () => {
  const faces = [named("Ana Ruiz"), unknown()];
  const start = choose.initialChoices(faces);
  it.each([
    ["both faces in: nothing beyond the defaults", start, {}],
    ["the unidentified face skipped", choose.skipPerson(start, 1), { acceptedFaceIndexes: [0], skippedFaceIndexes: [1] }],
    ["the named face rejected with a correction", choose.setEntry(choose.rejectId(start, 0), 0, " Bea Lind "), { identifiedFaces: [{ faceIndex: 0, personName: "Bea Lind" }], acceptedFaceIndexes: [0, 1] }],
    ["the rejected face accepted again", choose.acceptId(choose.setEntry(choose.rejectId(start, 0), 0, "Bea Lind"), 0), {}],
    ["the unidentified face named", choose.setEntry(start, 1, "Cy"), { identifiedFaces: [{ faceIndex: 1, personName: "Cy" }] }],
    ["the named face skipped, then included", choose.includePerson(choose.skipPerson(start, 0), faces, 0), {}],
  ])("%s", (_, choices, payload) => expect(choose.approvalPayload(faces, choices)).toEqual(payload));

  it("counts a rejected face without a correction as left out", () => {
    expect(choose.approvalPayload(faces, choose.rejectId(start, 0))).toEqual({ acceptedFaceIndexes: [1] });
  });

  it("starts ignored faces skipped and conflicting identities not accepted", () => {
    const list = [named("A", { identityConflict: true }), named("B", { ignored: true }), unknown()];
    expect(choose.initialChoices(list).map((c) => [c.accepted, c.skipped])).toEqual([[false, false], [false, true], [false, false]]);
  });
});

describe("disregard all unidentified", () => {
  it.each([
    ["an unidentified face in the caption", [named("A"), unknown()], [false, false], true],
    ["every unidentified face skipped", [named("A"), unknown()], [false, true], false],
    ["an identity conflict", [named("A", { identityConflict: true }), unknown()], [false, false], false],
  ])("%s", (_, faces, skipped, available) => {
    const choices = choose.initialChoices(faces).map((c, i) => ({ ...c, skipped: skipped[i] === true }));
    expect(choose.canDisregardUnidentified(faces, choices, true)).toBe(available);
  });

  it("skips the unidentified faces when someone named is accepted", () => {
    const faces = [named("Ana"), unknown()];
    const result = choose.disregardUnidentified({ caption: "" }, faces, choose.initialChoices(faces), { fieldTemplates: [{ fieldKey: "caption", template: "[PEOPLE,]" }] });
    expect(result.payload).toEqual({ acceptedFaceIndexes: [0], skippedFaceIndexes: [1] });
    expect(result.fieldValues.caption).toBe("Ana");
  });
});

it("names the accepted people a change takes out of the caption", () => {
  const faces = [named("Ana"), named("Bo")];
  const before = choose.initialChoices(faces);
  const after = choose.rejectId(choose.skipPerson(before, 1), 0);
  const { values, removedNames } = choose.rerenderFields({ caption: "Ana, Bo" }, faces, before, after, { fieldTemplates: [{ fieldKey: "caption", template: "[PEOPLE,]" }] });
  expect(removedNames).toEqual(["Ana", "Bo"]);
  expect(values.caption).toBe("");
});

describe("after a face was added to the library", () => {
  const faces = [unknown(), named("Bo")];
  const choices = choose.skipPerson(choose.setEntry(choose.initialChoices(faces), 0, "Cy"), 1);
  it("takes the service's faces, keeping earlier choices and accepting new named faces", () => {
    const answered = [named("Cy"), named("Bo"), named("Dee")];
    const next = choose.afterIdentify(faces, choices, 0, "Cy", answered);
    expect(next.faces).toEqual(answered);
    expect(next.choices).toEqual([
      { entry: "", accepted: true, rejected: false, skipped: false },
      { entry: "", accepted: false, rejected: false, skipped: true },
      { entry: "", accepted: true, rejected: false, skipped: false },
    ]);
  });
  it("keeps the name on the face when the service sends no faces", () => {
    const next = choose.afterIdentify(faces, choices, 0, "Cy", []);
    expect(next.faces[0]).toMatchObject({ name: "Cy", source: "custom", confidence: 100 });
    expect(next.choices[0]).toEqual({ entry: "", accepted: true, rejected: false, skipped: false });
  });
});

it.each([
  [{ name: "Ana", confidence: 97.25 }, "Ana (97.3%)"],
  [{ name: "Ana" }, "Ana"],
  [{ name: "Unknown", detectedNumber: 12 }, "#12"],
  [{ name: "" }, "Unidentified"],
])("summarises %j as %s", (face, label) => expect(faceSummaryLabel(face)).toBe(label));
