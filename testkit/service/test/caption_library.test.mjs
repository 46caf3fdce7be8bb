// The face library routes: team lists parsed from text, imports into groups, person counts,
// oversized reference faces and scripted add failures.
import assert from "node:assert/strict";
import { request } from "node:http";
import { after, before, test } from "node:test";
import { startTestService } from "../client.mjs";
import { parseRosterText } from "../routes/caption_library.mjs";

let service;
before(async () => (service = await startTestService()));
after(() => service.stop());

function send(path, { method = "GET", token, body } = {}) {
  const headers = { host: "app.ferrylane.localhost", "content-type": "application/json", "x-caption-dev-features": "1", ...(token ? { authorization: `Bearer ${token}` } : {}) };
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port: service.http, path, method, headers }, (res) => {
      const parts = [];
      res.on("data", (chunk) => parts.push(chunk));
      res.on("end", () => resolve({ status: res.statusCode, json: JSON.parse(Buffer.concat(parts).toString("utf8") || "null") }));
    });
    req.on("error", reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

test("text team lists become teams; lines before a heading go to a placeholder team", () => {
  const { teams, warnings } = parseRosterText("7,Ann Lee\nBo Chan\t12\n,\nTeam: Hawks\n3, Cy Dow\n");
  assert.deepEqual(teams.map((t) => [t.name, t.members.map((m) => [m.name, m.number])]), [
    ["Team 1", [["Ann Lee", "7"], ["Bo Chan", "12"]]],
    ["Hawks", [["Cy Dow", "3"]]],
  ]);
  assert.deepEqual(warnings, ["Line 3 has no name"]);
});

test("an import creates the missing group, counts memberships and shows in person counts", async () => {
  const { accessToken: token, username } = await service.addCaptionAccount();
  const parsed = await send("/api/caption/roster/parse", { method: "POST", token, body: { fileName: "r.csv", text: "Team: Lions\n7,Ann Lee\n9,Bo Chan" } });
  assert.equal(parsed.status, 200);
  const team = parsed.json.teams[0];
  team.members[1].selected = false;
  const imported = await send("/api/caption/roster/import", { method: "POST", token, body: { groupMode: "add", teams: [{ ...team, groupId: null, createGroupName: "Lions" }] } });
  assert.deepEqual([imported.json.addedMemberships, imported.json.createdGroups], [1, 1]);
  const groups = await send("/api/caption/groups", { token });
  assert.deepEqual(groups.json.groups.map((g) => [g.name, g.personCount]), [["Lions", 1]]);
  assert.equal((await service.captionLibrary(username)).rosterImports.length, 1);
  assert.equal((await send("/api/caption/roster/import", { method: "POST", token: "at_forged", body: { teams: [] } })).status, 401);
});

test("reference faces: too large answers 503, a scripted failure hits only its turn", async () => {
  const { accessToken: token, username } = await service.addCaptionAccount();
  const big = `data:image/jpeg;base64,${Buffer.alloc(5 * 1024 * 1024 + 1).toString("base64")}`;
  assert.equal((await send("/api/caption/faces", { method: "POST", token, body: { personName: "Ann", imageBase64: big } })).status, 503);
  await service.scriptCaptionLibrary(username, { addFailures: [{ skip: 1, status: 500 }] });
  const add = () => send("/api/caption/faces", { method: "POST", token, body: { personName: "Ann", imageBase64: "data:image/jpeg;base64,AAAA", groupIds: ["g1"] } });
  assert.deepEqual([(await add()).status, (await add()).status, (await add()).status], [200, 500, 200]);
  const people = await send("/api/caption/people", { token });
  assert.deepEqual(people.json.people.map((p) => [p.personName, p.references.length, p.groupIds]), [["Ann", 2, ["g1"]]]);
});
