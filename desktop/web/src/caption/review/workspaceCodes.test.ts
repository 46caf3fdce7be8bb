// The review fields' shorthand table: kit codes of the active groups, the service's codes over
// them, and the user's own code file over everything.
import { expect, it } from "vitest";
import { emptyTypingLists } from "../typingListFiles";
import { workspaceNames, workspaceShorthandTable } from "./workspaceCodes";

const groups = [
  { id: "g1", name: "Arrows", replacementCode: "a", defaultNamePrefix: "Capt." },
  { id: "g2", name: "Barons", replacementCode: "b" },
];
const people = [
  { personName: "Ava Stone", groupIds: ["g1"], recognitionNumber: "7" },
  { personName: "Bo Hale", groupIds: ["g2"], recognitionNumber: "9" },
  { personName: "Cy Moor", groupIds: ["g1"], recognitionNumber: "8" },
];
const serviceCodes = [{ code: "a8", personName: "Cyrus Moor", teamName: "Arrows", groupId: "g1" }];

it("builds the table from the active groups, the service winning over kit codes and the user's file over all", () => {
  const lists = { ...emptyTypingLists(), codes: [{ code: "a7", replacement: "Ava S." }] };
  const table = workspaceShorthandTable({ config: { activeGroupIds: ["g1"] }, groups, people, serviceCodes, libraryNames: [], lists });
  expect([...table.keys()].sort()).toEqual(["a7", "a8"]);
  expect(table.get("a8")).toMatchObject({ personName: "Cyrus Moor", namePrefix: "Capt." });
  expect(table.get("a7")).toEqual({ code: "a7", personName: "Ava S.", teamName: "" });
  const all = workspaceShorthandTable({ config: null, groups, people, serviceCodes: [], libraryNames: [], lists: emptyTypingLists() });
  expect([...all.keys()].sort()).toEqual(["a7", "a8", "b9"]);
});

it("completes names from the typing list first, then the library, each once", () => {
  const lists = { ...emptyTypingLists(), phrases: ["Ava Stone", "Dee Rowe"] };
  expect(workspaceNames({ lists, libraryNames: ["ava stone", "Bo Hale"] })).toEqual(["Ava Stone", "Dee Rowe", "Bo Hale"]);
});
