// Browser tests of the caption workspace's Face library tab: the built web interface in Debian's
// Chromium against the shell core through the loopback host and the CTest fixture's test service
// (FL_TEST_SERVICE), signed in as the demo account, with photos made by vips and tagged by
// ExifTool, and every request body read back from the service's journal.
//
//   node face_library_browser_test.mjs CASE LOOPBACK_HOST CHROMIUM ARTEFACT_DIR
//
// CASE "library": people by sub-group, reference photos added up to the limit, group create
// and delete, the plan's group limit.
// CASE "uploader": reference photos detected two at a time, a PNG sent as JPEG, names from
// metadata added automatically, add failures and batch options; settings survive a reload.
// CASE "teams": team lists refused, parsed, imported into a group, and typed by hand.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { fixtureTestService } from "../service/client.mjs";
import { assertAccessible, launchChromium, routeSignInToService, serviceRoute, signInAsDemo, startLoopbackHost, testCases } from "./harness.mjs";

const [which, hostPath, browserPath, artefacts] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "fl-face-library-"));
const photos = join(folder, "photos");
mkdirSync(photos);
const cleanups = [];
let browser = null;

const vips = (...args) => execFileSync("vips", args, { stdio: ["ignore", "ignore", "inherit"] });
const exiftool = (...args) => execFileSync("exiftool", ["-q", "-overwrite_original", ...args], { stdio: ["ignore", "ignore", "inherit"] });
const header = (file, field) => execFileSync("vipsheader", ["-f", field, file], { encoding: "utf8" }).trim();

/** A grey photo of the given size; a JPEG comment marks it so the service's rules can tell it. */
function photo(name, { width = 320, height = 240, marker, tags = [] } = {}) {
  const file = join(photos, name);
  vips("black", file, String(width), String(height), "--bands", "3");
  if (marker || tags.length) exiftool(...(marker ? [`-Comment=${marker}`] : []), ...tags, file);
  return file;
}

const service = fixtureTestService();
// The demo session's tokens seen so far: the app renews its session while a test runs.
const tokens = new Set();
let mainPage = null;
const currentSession = () => mainPage.evaluate(async () => (await window.__FERRY_LANE__.store.load("settings.json")).get("session"));
// Requests of this session to exactly this path (or under it, for a path ending in "/").
async function journal(path, method = "POST") {
  tokens.add((await currentSession()).accessToken);
  return (await service.journal({ path })).entries.filter((e) => e.method === method && tokens.has(e.credential) && (path.endsWith("/") || e.path === path));
}

async function open() {
  const host = startLoopbackHost(hostPath, join(folder, "app"), serviceRoute(service));
  cleanups.push(() => host.stop());
  const port = await host.port;
  browser ??= await launchChromium(browserPath);
  const context = await browser.newContext();
  cleanups.push(() => context.close());
  await routeSignInToService(context, service);
  const main = await context.newPage();
  main.on("console", (message) => message.type() === "error" && console.log(`# page: ${message.text()}`));
  await main.goto(`http://127.0.0.1:${port}/index.html?label=main`);
  await main.waitForFunction(() => document.querySelector("[data-screen]") !== null);
  await signInAsDemo(main);
  mainPage = main;
  tokens.add((await currentSession()).accessToken);
  return { host, main };
}

async function toLibraryTab(main) {
  await main.getByRole("button", { name: "AI Caption", exact: true }).click();
  await main.getByRole("tab", { name: "Face library", exact: true }).click();
  await main.getByRole("region", { name: "Face library", exact: true }).waitFor({ timeout: 15000 });
}

// Answers the next file dialog a click opens with these files.
async function chooseFiles(main, button, files) {
  const [chooser] = await Promise.all([main.waitForEvent("filechooser"), button.click()]);
  await chooser.setFiles(files);
}

const untilTrue = async (main, check, what, ms = 15000) => {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await main.waitForTimeout(100);
  }
};

const resetDemo = (extra = {}) =>
  service.seedCaption("demo", { groups: [], people: [], faces: [], planAccess: { maxGroups: null, textNumberRecognition: true }, ...extra });

const tinyJpeg = () => {
  const file = photo("thumb.jpg", { width: 16, height: 16 });
  return readFileSync(file).toString("base64");
};
const refs = (prefix, n) => Array.from({ length: n }, (_, i) => ({ id: `${prefix}-${i + 1}`, thumbnailUrl: `/api/caption/thumbnail/${prefix}-${i + 1}` }));
const person = (personId, personName, references, groupIds = []) => ({ personId, personName, groupIds, namePrefix: "", nameSuffix: "", recognitionNumber: "", references });

const cases = {
  async library() {
    const thumb = tinyJpeg();
    const seeded = [person("p-ann", "Ann Lee", refs("ann", 18), ["g-hawks"]), person("p-bo", "Bo Chan", refs("bo", 20)), person("p-cy", "Cy Dow", [])];
    await resetDemo({
      groups: [{ id: "g-hawks", name: "Hawks" }, { id: "g-owls", name: "Owls" }],
      people: seeded,
      planAccess: { maxGroups: 3 },
      images: Object.fromEntries([...refs("ann", 18), ...refs("bo", 20)].map((r) => [r.id, thumb])),
    });
    await service.scriptCaptionLibrary("demo", { addFailures: [] });
    const { host, main } = await open();
    const checks = testCases();
    const panel = main.getByRole("region", { name: "Face library", exact: true });
    const line = (text) => panel.getByText(text, { exact: true }).first().waitFor({ timeout: 15000 });
    const faces = (name) => journal("/api/caption/faces").then((all) => all.filter((e) => e.json?.personName === name));
    const jpegs = Array.from({ length: 7 }, (_, i) => photo(`ref-${i + 1}.jpg`));
    const gif = join(photos, "moving.gif");
    vips("black", gif, "8", "8");
    const card = (name) => panel.getByRole("button", { name: new RegExp(`^(No image |… )?${name}`) });
    const addButton = (name) => panel.getByRole("group", { name: `Reference photos of ${name}` }).getByRole("button", { name: /^(Add photos|Replace weakest)$/ });
    try {
      await toLibraryTab(main);
      await checks.check("people show with their groups and counts, filtered by group", async () => {
        await line("18 reference(s)");
        await line("Hawks");
        await panel.getByRole("button", { name: /^Hawks/ }).click();
        await line("Selected “Hawks”.");
        assert.equal(await card("Bo Chan").count(), 0);
        await panel.getByRole("button", { name: "All people", exact: true }).click();
        await card("Bo Chan").waitFor();
        await assertAccessible(main, "the Face library tab");
      });
      await checks.check("18 references and 5 photos send the first 2", async () => {
        await card("Ann Lee").click();
        await panel.getByText("18/20 references").waitFor();
        await chooseFiles(main, addButton("Ann Lee"), [...jpegs.slice(0, 5), gif]);
        await line("Added 2 reference photos to Ann Lee");
        const sent = await faces("Ann Lee");
        assert.equal(sent.length, 2);
        assert.deepEqual(sent.map((e) => e.json.imageBase64), jpegs.slice(0, 2).map((f) => `data:image/jpeg;base64,${readFileSync(f).toString("base64")}`));
        assert.deepEqual(sent[0].json.groupIds, ["g-hawks"]);
        await panel.getByText("20/20 references").waitFor();
      });
      await checks.check("only GIFs send nothing", async () => {
        await chooseFiles(main, addButton("Ann Lee"), [gif]);
        await main.waitForTimeout(500);
        assert.equal((await faces("Ann Lee")).length, 2);
      });
      await checks.check("20 references and 7 photos send the first 5 with the replacement notice", async () => {
        await card("Bo Chan").click();
        assert.equal(await addButton("Bo Chan").textContent(), "Replace weakest");
        await service.scriptCaptionLibrary("demo", { addFailures: [{ personName: "Bo Chan", skip: 4, status: 500, body: {} }] });
        await chooseFiles(main, addButton("Bo Chan"), jpegs);
        await panel.getByRole("alert").getByText("Add face failed (500)").waitFor({ timeout: 15000 });
        await line("At 20 photos — clearer faces will replace the weakest");
        assert.equal((await faces("Bo Chan")).length, 5);
      });
      await checks.check("a failure on the third of four shows the error and refreshes", async () => {
        await card("Cy Dow").click();
        await service.scriptCaptionLibrary("demo", { addFailures: [{ personName: "Cy Dow", skip: 2, status: 500, body: { message: "The photo could not be read" } }] });
        await chooseFiles(main, addButton("Cy Dow"), jpegs.slice(0, 4));
        await panel.getByRole("alert").getByText("The photo could not be read").waitFor({ timeout: 15000 });
        await panel.getByText("2/20 references").waitFor();
        assert.equal((await faces("Cy Dow")).length, 3);
      });
      await checks.check("a new group opens its member editor, and the plan's limit disables Add", async () => {
        await panel.getByRole("textbox", { name: "New group name" }).fill("  Lions ");
        await panel.getByRole("button", { name: "Add", exact: true }).click();
        await main.getByRole("dialog").getByText("Edit group").first().waitFor({ timeout: 15000 });
        assert.deepEqual((await journal("/api/caption/groups")).at(-1).json, { name: "Lions" });
        await line("Created “Lions”");
        await main.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
        await line("Selected “Lions”.");
        await line("You’ve reached your plan’s sub-group limit.");
        assert.equal(await panel.getByRole("button", { name: "Add", exact: true }).isDisabled(), true);
        await assertAccessible(main, "the Face library tab at the group limit");
      });
      await checks.check("deleting the filtered group returns to All people", async () => {
        await panel.getByRole("button", { name: "Delete group", exact: true }).click();
        const asked = await host.nextDialog();
        assert.equal(asked.text, "Delete “Lions”? People stay in the library, ungrouped from this team.");
        host.answerDialog("Yes");
        await line("Deleted “Lions”");
        assert.equal(await panel.getByRole("button", { name: "All people", exact: true }).getAttribute("aria-pressed"), "true");
        const deleted = (await journal("/api/caption/groups/", "DELETE")).at(-1);
        assert.deepEqual(deleted.json, { deletePeople: false });
        assert.equal(await panel.getByRole("button", { name: "Add", exact: true }).isDisabled(), true, "empty name");
        await panel.getByRole("textbox", { name: "New group name" }).fill("Kites");
        assert.equal(await panel.getByRole("button", { name: "Add", exact: true }).isDisabled(), false);
      });
      await checks.check("saving membership sends the draft groups", async () => {
        await card("Cy Dow").click();
        const membership = panel.getByRole("group", { name: "Reference photos of Cy Dow" });
        await membership.getByRole("checkbox", { name: "Owls" }).check();
        await membership.getByRole("button", { name: "Save membership" }).click();
        await line("Updated groups for Cy Dow");
        assert.deepEqual((await journal("/api/caption/people", "PUT")).at(-1).json, { personName: "Cy Dow", groupIds: ["g-owls"], namePrefix: "", nameSuffix: "", recognitionNumber: "" });
      });
      mkdirSync(artefacts, { recursive: true });
      await main.screenshot({ path: join(artefacts, "face-library.png"), fullPage: true });
    } finally {
      await resetDemo();
    }
    if (checks.failed()) throw new Error(`${checks.failed()} face library checks failed`);
  },

  async uploader() {
    await resetDemo({ groups: [{ id: "g-hawks", name: "Hawks" }] });
    const face = (Left, extra = {}) => ({ boundingBox: { Left, Top: 0.25, Width: 0.25, Height: 0.5 }, confidence: 97.6, sharpness: 5, ...extra });
    await service.scriptCaptionLibrary("demo", {
      addFailures: [],
      detectRules: [
        { marker: "queue-photo", delayMs: 700, faces: [face(0.1)] },
        { marker: "auto-photo", faces: [face(0.1, { name: "Kit Moss", source: "custom" }), face(0.55)] },
        { marker: "pair-photo", faces: [face(0.1), face(0.55)] },
        {
          marker: "sheet-photo",
          faces: [face(0.1), face(0.55)],
          documentText: { detectionCount: 1, overlays: [{ text: "Jo Park", boundingBox: { Left: 0.4, Top: 0.85, Width: 0.2, Height: 0.06 }, role: "roster" }] },
        },
        { faces: [face(0.25)] },
      ],
    });
    const { main } = await open();
    const checks = testCases();
    const card = main.getByRole("region", { name: "Reference faces" });
    const upload = card.getByRole("button", { name: "Upload Reference Photos" });
    const detections = () => journal("/api/caption/faces/detect");
    const adds = () => journal("/api/caption/faces");
    const item = (name) => card.getByRole("listitem").filter({ has: main.getByText(name, { exact: true }) });
    try {
      await toLibraryTab(main);
      await checks.check("five photos never have more than two detections at once", async () => {
        const five = Array.from({ length: 5 }, (_, i) => photo(`queue-${i + 1}.jpg`, { marker: `queue-photo-${i + 1}` }));
        await chooseFiles(main, upload, five);
        await untilTrue(main, async () => (await card.getByText("Detecting faces…").count()) === 0 && (await detections()).length === 5, "five detections");
        const spans = (await service.captionLibrary("demo")).detections.filter((d) => String(d.marker).startsWith("queue"));
        const most = Math.max(...spans.map((s) => spans.filter((o) => o.start <= s.start && o.end > s.start).length));
        assert.equal(most, 2);
        const body = (await detections())[0].json;
        assert.deepEqual([body.minFaceSizePercent, body.minFaceSharpness, body.maxFacesPerImage], [0, 0, 0]);
        await assertAccessible(main, "the reference uploader with five photos");
        for (const name of ["queue-1.jpg", "queue-2.jpg", "queue-3.jpg", "queue-4.jpg", "queue-5.jpg"]) await item(name).getByRole("button", { name: `Dismiss: Remove ${name}` }).click();
      });
      await checks.check("a PNG goes as a JPEG and its face crop comes from that JPEG", async () => {
        const png = join(photos, "sheet.png");
        vips("black", png, "300", "200", "--bands", "3");
        await chooseFiles(main, upload, [png]);
        // Once detected, the item is the JPEG it was sent as.
        const entry = item("sheet.jpg");
        await entry.getByRole("textbox", { name: "Name" }).fill("Ann Lee");
        const sent = (await detections()).at(-1).json.imageBase64;
        assert.match(sent, /^data:image\/jpeg;base64,/);
        const jpeg = join(folder, "sent.jpg");
        writeFileSync(jpeg, Buffer.from(sent.split(",")[1], "base64"));
        assert.deepEqual([header(jpeg, "vips-loader"), header(jpeg, "width"), header(jpeg, "height")], ["jpegload", "300", "200"]);
        await entry.getByRole("button", { name: "Add reference" }).click();
        await card.getByText("Added Ann Lee to the library.").waitFor({ timeout: 15000 });
        const crop = join(folder, "crop.jpg");
        writeFileSync(crop, Buffer.from((await adds()).at(-1).json.imageBase64.split(",")[1], "base64"));
        // The face is 75 × 100 px at (75, 50), with a tenth of it on each side (8 and 10 px).
        assert.deepEqual([header(crop, "vips-loader"), header(crop, "width"), header(crop, "height")], ["jpegload", "91", "120"]);
        await entry.getByText("Added · Ann Lee").waitFor();
      });
      await checks.check("an add answered 500 names the person", async () => {
        await service.scriptCaptionLibrary("demo", { addFailures: [{ personName: "Alex Rowe", status: 500, body: {} }] });
        await chooseFiles(main, upload, [photo("alex.jpg")]);
        const entry = item("alex.jpg");
        await entry.getByRole("textbox", { name: "Name" }).fill("Alex Rowe");
        await entry.getByRole("button", { name: "Add reference" }).click();
        await card.getByRole("alert").getByText("Alex Rowe: Add face failed (500)").waitFor({ timeout: 15000 });
        assert.equal(await entry.getByRole("button", { name: "Add reference" }).isDisabled(), false);
      });
      await checks.check("automatic mode adds only the names from metadata", async () => {
        await card.getByText("Ingest tools", { exact: true }).click();
        await card.getByText("Name from metadata", { exact: true }).click();
        await card.getByRole("switch", { name: "Read names from photo metadata on upload" }).click();
        await card.getByRole("radio", { name: "Add to library automatically" }).check();
        const before = (await adds()).length;
        await chooseFiles(main, upload, [photo("auto.jpg", { marker: "auto-photo", tags: ["-XMP-iptcExt:PersonInImage=Sam Byrne"] })]);
        await item("auto.jpg").getByText("Added · Sam Byrne").waitFor({ timeout: 15000 });
        const sent = (await adds()).slice(before).map((e) => e.json.personName);
        assert.deepEqual(sent, ["Sam Byrne"]);
        await item("auto.jpg").getByRole("textbox", { name: "Name" }).first().waitFor();
        assert.equal(await item("auto.jpg").getByText("Metadata", { exact: true }).count(), 1);
      });
      await checks.check("changing the batch prefix rewrites every face", async () => {
        await card.getByRole("radio", { name: "Fill name field for review" }).check();
        await chooseFiles(main, upload, [photo("pair.jpg", { marker: "pair-photo" })]);
        await item("pair.jpg").getByRole("group", { name: "Face 2" }).waitFor({ timeout: 15000 });
        await card.getByText("Batch options", { exact: true }).click();
        await card.getByRole("textbox", { name: "Prefix (all uploads)" }).fill("Dr");
        await card.getByRole("checkbox", { name: "Hawks" }).check();
        const prefixes = await card.getByRole("textbox", { name: "Prefix", exact: true }).evaluateAll((inputs) => inputs.filter((i) => !i.disabled).map((i) => i.value));
        assert.ok(prefixes.length >= 3);
        assert.ok(prefixes.every((p) => p === "Dr"), JSON.stringify(prefixes));
        const pair = item("pair.jpg");
        await pair.getByRole("textbox", { name: "Name" }).first().fill("Bo Chan");
        await pair.getByRole("button", { name: "Add named faces" }).click();
        await card.getByText("Added 1 named face to the library.").waitFor({ timeout: 15000 });
        const body = (await adds()).at(-1).json;
        assert.deepEqual({ ...body, imageBase64: undefined }, { personName: "Bo Chan", imageBase64: undefined, namePrefix: "Dr", nameSuffix: "", groupIds: ["g-hawks"] });
      });
      await checks.check("a face sheet text clicked and then a face box names that face", async () => {
        await card.getByText("Read names from Face Sheet", { exact: true }).click();
        await card.getByRole("switch", { name: "Read names from a face sheet on upload" }).click();
        await chooseFiles(main, upload, [photo("sheet-team.jpg", { marker: "sheet-photo" })]);
        const entry = item("sheet-team.jpg");
        await entry.getByRole("button", { name: "Sheet text: Jo Park" }).click();
        await entry.getByText("Selected “Jo Park” — click a face box to apply.").waitFor();
        assert.equal((await detections()).at(-1).json.matchDocumentText, true);
        await entry.getByRole("button", { name: "#2 Unmatched" }).click();
        await entry.getByRole("button", { name: "#2 Jo Park" }).waitFor();
        const second = entry.getByRole("group", { name: "Face 2" });
        assert.equal(await second.getByRole("textbox", { name: "Name" }).inputValue(), "Jo Park");
        await second.getByText("Face sheet", { exact: true }).waitFor();
        await assertAccessible(main, "the reference uploader with a face sheet");
      });
      await checks.check("the uploader's settings survive a reload", async () => {
        await main.reload();
        await main.waitForSelector("[data-screen=app]", { timeout: 15000 });
        await toLibraryTab(main);
        await card.getByRole("switch", { name: "Read names from photo metadata on upload" }).waitFor();
        assert.equal(await card.getByRole("switch", { name: "Read names from photo metadata on upload" }).getAttribute("aria-checked"), "true");
        assert.equal(await card.getByRole("radio", { name: "Fill name field for review" }).isChecked(), true);
      });
      mkdirSync(artefacts, { recursive: true });
      await main.screenshot({ path: join(artefacts, "reference-uploader.png"), fullPage: true });
    } finally {
      await main.evaluate(() => localStorage.clear()).catch(() => undefined);
      await service.scriptCaptionLibrary("demo", { detectRules: [], addFailures: [] });
      await resetDemo();
    }
    if (checks.failed()) throw new Error(`${checks.failed()} uploader checks failed`);
  },

  async teams() {
    await resetDemo({ groups: [{ id: "g-lions", name: "Lions" }], people: [person("p-ann", "Ann Lee", [])] });
    const { main } = await open();
    const checks = testCases();
    const card = main.getByRole("region", { name: "Team list" });
    const choose = card.getByRole("button", { name: "Choose file" });
    const imports = () => journal("/api/caption/roster/import");
    try {
      await toLibraryTab(main);
      await checks.check("a spreadsheet is refused", async () => {
        const xlsx = join(photos, "roster.XLSX");
        writeFileSync(xlsx, "PK");
        await chooseFiles(main, choose, [xlsx]);
        await card.getByText("Use a JPEG, PNG, TXT, CSV, or TSV team list.").waitFor();
        assert.equal((await journal("/api/caption/roster/parse")).length, 0);
        await assertAccessible(main, "the team list card");
      });
      await checks.check("a CSV named like a group saves into it with every member in the body", async () => {
        const csv = join(photos, "roster.csv");
        writeFileSync(csv, "Team: lions\n7,Ann Lee\n9,Bo Chan\n");
        await chooseFiles(main, choose, [csv]);
        await card.getByText("Library: Ann Lee").waitFor({ timeout: 15000 });
        assert.deepEqual((await journal("/api/caption/roster/parse")).at(-1).json, { fileName: "roster.csv", text: "Team: lions\n7,Ann Lee\n9,Bo Chan\n" });
        await card.getByRole("checkbox", { name: "Import Bo Chan" }).uncheck();
        await card.getByRole("button", { name: "Import 1 selected" }).click();
        await card.getByText("Imported 1 roster entries.").waitFor({ timeout: 15000 });
        assert.deepEqual((await imports()).at(-1).json, {
          groupMode: "add",
          teams: [
            {
              name: "lions",
              groupId: "g-lions",
              createGroupName: "lions",
              defaultNamePrefix: "",
              defaultNameSuffix: "",
              members: [
                { name: "Ann Lee", number: "7", role: "player", selected: true, matchedPersonName: "Ann Lee", nationality: "", namePrefix: "", nameSuffix: "" },
                { name: "Bo Chan", number: "9", role: "player", selected: false, matchedPersonName: null, nationality: "", namePrefix: "", nameSuffix: "" },
              ],
            },
          ],
        });
      });
      await checks.check("a squad typed by hand is saved with the team's affixes and a player's photo", async () => {
        await card.getByRole("tab", { name: "Create team list" }).click();
        await card.getByRole("textbox", { name: "Team name" }).fill("Hawks");
        await card.getByRole("textbox", { name: "Team prefix" }).fill(" Dr ");
        await card.getByRole("textbox", { name: "Player name" }).fill("Cy Dow");
        await card.getByRole("textbox", { name: "Kit number" }).fill("11");
        await card.getByRole("button", { name: "Add player" }).click();
        await card.getByRole("textbox", { name: "Player name" }).nth(1).fill("Dee Fox");
        await card.getByRole("button", { name: "Save 2 players" }).click();
        await card.getByText("Saved 2 players to Hawks.").waitFor({ timeout: 15000 });
        const body = (await imports()).at(-1).json;
        assert.deepEqual([body.teams[0].name, body.teams[0].groupId, body.teams[0].createGroupName], ["Hawks", null, "Hawks"]);
        assert.deepEqual(body.teams[0].members.map((m) => [m.name, m.number, m.namePrefix]), [["Cy Dow", "11", "Dr"], ["Dee Fox", "", "Dr"]]);
        // The next squad saves into the existing group, with a reference photo for its player.
        await card.getByRole("textbox", { name: "Team name" }).fill("Lions");
        await card.getByRole("button", { name: /^Save to group/ }).click();
        await card.getByRole("option", { name: "Lions" }).click();
        await card.getByRole("textbox", { name: "Player name" }).fill("Eve Gray");
        await chooseFiles(main, card.getByRole("button", { name: "Add reference photo" }), [photo("eve.jpg")]);
        await card.getByText("Reference photo added for Eve Gray.").waitFor({ timeout: 15000 });
        const face = (await journal("/api/caption/faces")).at(-1).json;
        assert.deepEqual([face.personName, face.groupIds, face.namePrefix], ["Eve Gray", ["g-lions"], ""]);
        await card.getByText("Library: Eve Gray").waitFor();
      });
      mkdirSync(artefacts, { recursive: true });
      await main.screenshot({ path: join(artefacts, "team-list.png"), fullPage: true });
    } finally {
      await resetDemo();
    }
    if (checks.failed()) throw new Error(`${checks.failed()} team list checks failed`);
  },
};

try {
  if (!cases[which]) throw new Error(`unknown case ${which}`);
  await cases[which]();
} finally {
  for (const cleanup of cleanups.reverse()) await Promise.resolve(cleanup()).catch(() => undefined);
  await browser?.close().catch(() => undefined);
  rmSync(folder, { recursive: true, force: true });
}
