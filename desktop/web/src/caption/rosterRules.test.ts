import { describe, expect, it } from "vitest";
import { importBody, importedText, isPlaceholderTeamName, manualBody, matchedPerson, newManualTeam, newMember, parsedTeam, savedText, teamListKind } from "./rosterRules";

const groups = [{ id: "g-lions", name: "Lions" }, { id: "g-hawks", name: "Hawks" }];

describe("parsed teams", () => {
  it.each([
    ["", true],
    ["Team 2", true],
    ["team 12", true],
    ["ENTER TEAM NAME", true],
    ["Team Two", false],
    ["Lions", false],
  ])("%j is a placeholder: %s", (name, placeholder) => expect(isPlaceholderTeamName(name)).toBe(placeholder));
  it.each([
    [{ name: "lions" }, "lions", "g-lions"],
    [{ name: "Team 2" }, "", null],
    [{ name: "Lions", targetGroupId: "g-hawks" }, "Lions", "g-hawks"],
    [{ name: "Tigers" }, "Tigers", null],
  ])("%j: name %j, target %j", (raw, name, target) => {
    const team = parsedTeam({ id: "t1", members: [{ id: "m1", name: "Ann", number: 7, selected: false }], ...raw }, groups);
    expect([team.name, team.createGroupName, team.targetGroupId]).toEqual([name, name, target]);
    expect(team.members[0]).toMatchObject({ id: "m1", name: "Ann", number: "7", role: "player", selected: false });
  });
});

describe("import bodies", () => {
  const team = { ...newManualTeam("  Lions  "), defaultNamePrefix: "", defaultNameSuffix: " of Lions " };
  team.members = [
    { ...newMember(), name: "Ann Lee", number: "7", namePrefix: "Dr", nameSuffix: "Jr", matchedPersonName: "Ann Lee" },
    { ...newMember(), name: "Bo Chan", selected: false, nationality: "NZL" },
  ];
  it("a parsed import carries every member as read", () => {
    const body = importBody("amend", [{ ...team, name: "Lions", createGroupName: "" }]);
    expect(body).toEqual({
      groupMode: "amend",
      teams: [
        {
          name: "Lions",
          groupId: null,
          createGroupName: "Lions",
          defaultNamePrefix: "",
          defaultNameSuffix: " of Lions ",
          members: [
            { name: "Ann Lee", number: "7", role: "player", selected: true, matchedPersonName: "Ann Lee", nationality: "", namePrefix: "Dr", nameSuffix: "Jr" },
            { name: "Bo Chan", number: "", role: "player", selected: false, matchedPersonName: null, nationality: "NZL", namePrefix: "", nameSuffix: "" },
          ],
        },
      ],
    });
  });
  it("a manual squad's team affix wins; an empty one keeps the player's", () => {
    const body = manualBody("add", { ...team, name: "  Lions  " });
    expect(body.teams[0]).toMatchObject({ name: "Lions", createGroupName: "Lions" });
    expect(body.teams[0]?.members.map((m) => [m.namePrefix, m.nameSuffix])).toEqual([
      ["Dr", "of Lions"],
      ["", "of Lions"],
    ]);
  });
});

describe("result texts", () => {
  it.each([
    [{ addedMemberships: 4, createdGroups: 1 }, 9, "Imported 4 roster entries (1 new group)."],
    [{ addedMemberships: 4, createdGroups: 2 }, 9, "Imported 4 roster entries (2 new groups)."],
    [{ createdGroups: 0 }, 3, "Imported 3 roster entries."],
  ])("import %j", (reply, selected, text) => expect(importedText(reply, selected)).toBe(text));
  it.each([
    [{ addedMemberships: 1 }, 2, "Saved 1 players to Lions."],
    [{}, 1, "Saved 1 player to Lions."],
    [{ addedMemberships: 3 }, 3, "Saved 3 players to Lions."],
  ])("save %j", (reply, local, text) => expect(savedText(reply, local, "Lions")).toBe(text));
});

describe("files and matches", () => {
  it.each([
    ["sheet.JPG", "image"],
    ["sheet.png", "image"],
    ["roster.CSV", "text"],
    ["roster.tsv", "text"],
    ["roster.XLSX", null],
    ["jpg", null],
  ])("%s is %s", (name, kind) => expect(teamListKind(name)).toBe(kind));
  it("matches library people by trimmed name in any case", () => {
    const people = [{ personName: "Ann Lee" }];
    expect([matchedPerson(" ann lee ", people), matchedPerson("Ann", people), matchedPerson(" ", people)]).toEqual(["Ann Lee", null, null]);
  });
});
