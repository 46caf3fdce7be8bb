// The library and favourites clients against the test service's routes.
import { describe, expect, it, vi } from "vitest";
import { loadFavouriteFields, saveFavouriteFields } from "../sync/favouriteFields";
import { liveServiceForSuite } from "../sync/testing/liveService";
import { cleanFavouriteFields, defaultFavouriteFields, splitFieldOptions, templateFieldLabel, templateFieldOptions } from "./templateFields";
import { saveLibraryTemplate } from "./templateSaving";
import { libraryTemplates, listLibraryTemplates, readLibraryTemplate, templateFileName, writeLibraryTemplate } from "./xmpTemplateLibrary";

vi.setConfig({ testTimeout: 30_000 });

describe("template file names", () => {
  it("reduces the name and places it between the user and the time", () => {
    expect(templateFileName("ann", "Team: Home  Game\t2", 1700)).toBe("ann-Team-Home-Game-2-1700.xmp");
    expect(templateFileName("ann", " ::: ", 5)).toBe("ann-template-5.xmp");
  });

  it("lists the user's own files newest first, without working copies", () => {
    const listed = libraryTemplates("ann", [
      "ann-Old-100.xmp", "ann-Team-Home-300.xmp", "bob-Theirs-400.xmp", "ann-metadata-template-500.xmp",
      "ann-browser-600.xmp", "ann-tmpapply-700.xmp", "ann-Notes.txt", "ann-x.xmp", "ann--800.xmp", "ann-Odd-soon.xmp",
    ]);
    expect(listed.map((t) => [t.name, t.createdAt])).toEqual([["Unnamed", 800], ["Team-Home", 300], ["Old", 100], ["Odd", 0]]);
  });
});

describe("template fields and favourites", () => {
  it("has 52 fields and labels the extra keys", () => {
    expect(templateFieldOptions).toHaveLength(52);
    expect([templateFieldLabel("caption"), templateFieldLabel("description"), templateFieldLabel("credit"), templateFieldLabel("custom:ns:Thing")]).toEqual([
      "Description / Caption", "Description", "Credit / Photographer", "ns:Thing",
    ]);
  });

  it.each<[unknown, string[]]>([
    [[" city ", "city", "nope", 7, "caption"], ["city", "caption"]],
    [["nope", null], [...defaultFavouriteFields]],
    ["city", [...defaultFavouriteFields]],
  ])("cleans %j", (stored, cleaned) => {
    expect(cleanFavouriteFields(stored)).toEqual(cleaned);
  });

  it("splits the options into favourites in their order and the rest in list order", () => {
    const split = splitFieldOptions(["title", "altText"]);
    expect(split.favourites.map((o) => o.value)).toEqual(["title", "altText"]);
    expect(split.others[0]?.value).toBe("callForImage");
    expect(split.others).toHaveLength(50);
  });
});

describe("against the test service", () => {
  const live = liveServiceForSuite();
  const session = () => live().session;
  const rule = (path: string, reply: Record<string, unknown>) => live().admin("POST", "/rules", { credential: session().accessToken, path, times: 1, ...reply });

  it("keeps favourites per user, cleaned both ways, with the defaults on failure", async () => {
    expect(await loadFavouriteFields(session())).toEqual([...defaultFavouriteFields]);
    expect(await saveFavouriteFields(session(), ["city", "city", "bogus", "title"])).toEqual(["city", "title"]);
    expect(await loadFavouriteFields(session())).toEqual(["city", "title"]);
    await rule("/api/sync/template-field-favourites", { status: 500, json: { message: "down" } });
    expect(await loadFavouriteFields(session())).toEqual([...defaultFavouriteFields]);
    await rule("/api/sync/template-field-favourites", { status: 409, json: { message: "Busy saving" } });
    await expect(saveFavouriteFields(session(), ["city"])).rejects.toThrow("Busy saving");
    await rule("/api/sync/template-field-favourites", { status: 502, body: "<html>" });
    await expect(saveFavouriteFields(session(), ["city"])).rejects.toThrow("Failed to save favourites (502)");
  });

  const templates = [{ fieldKey: "caption", template: "At [EVENT]", guestMode: true }];

  it("writes, lists, reads and updates a template; a failed update keeps the old file", async () => {
    const first = await saveLibraryTemplate({ session: session(), name: "Home game", templates, library: [], editing: null, now: () => 1000 });
    expect(first).toEqual({ filename: "demo-Home-game-1000.xmp".replace("demo", session().username), updated: false });
    const listed = await listLibraryTemplates(session());
    expect(listed.map((t) => t.name)).toEqual(["Home-game"]);
    expect(await readLibraryTemplate(session(), first.filename)).toContain("At [EVENT]");

    await rule("/api/xmp/library", { status: 507, json: { error: "Storage full" } });
    await expect(saveLibraryTemplate({ session: session(), name: "Home game", templates, library: listed, editing: listed[0] ?? null, now: () => 2000 })).rejects.toThrow("Storage full");
    expect((await listLibraryTemplates(session())).map((t) => t.filename)).toEqual([first.filename]);

    const renamed = await saveLibraryTemplate({ session: session(), name: "Away game", templates, library: listed, editing: listed[0] ?? null, now: () => 3000 });
    expect(renamed.updated).toBe(false);
    expect((await listLibraryTemplates(session())).map((t) => t.name)).toEqual(["Away-game"]);
  });

  it("refuses a new template at 100 but updates an edited one", async () => {
    const full = Array.from({ length: 100 }, (_, i) => ({ filename: `${session().username}-T${i}-${i}.xmp`, name: `T${i}`, createdAt: i }));
    await expect(saveLibraryTemplate({ session: session(), name: "One more", templates, library: full, editing: null })).rejects.toThrow(
      "Maximum template limit reached (100). Delete some templates first.",
    );
    await writeLibraryTemplate(session(), full[5]!.filename, "<x/>");
    const saved = await saveLibraryTemplate({ session: session(), name: "T5", templates, library: full, editing: full[5]!, now: () => 9000 });
    expect(saved.updated).toBe(true);
  });

  it("lets the answer's error win and fails a read without content", async () => {
    await rule("/api/xmp/library", { status: 200, json: { error: "Quota exceeded" } });
    await expect(listLibraryTemplates(session())).rejects.toThrow("Quota exceeded");
    await rule("/api/xmp/library", { status: 200, json: {} });
    await expect(readLibraryTemplate(session(), "x.xmp")).rejects.toThrow("Could not download XMP template");
    await rule("/api/xmp/library", { status: 500, body: "oops" });
    await expect(listLibraryTemplates(session())).rejects.toThrow("Could not list XMP templates");
  });
});
