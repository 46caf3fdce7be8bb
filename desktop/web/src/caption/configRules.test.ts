import { describe, expect, it } from "vitest";
import { autoConfirmLabel, autoConfirmMode, autoConfirmPercent, celebritySafeThreshold, encodeAutoConfirm, normalizeAutoConfirm, sliderPercent, withCelebritySafeThreshold } from "./autoConfirm";
import { folderSettingsFingerprint, scanSettingsFingerprint } from "./configFingerprints";
import * as rules from "./configRules";

describe("auto-confirm number", () => {
  it.each([
    // stored, mode, percent, normalised, label
    [175, "threshold_ignore_unidentified", 75, 175, "75% · Auto-Confirm All, Only Name People Over Threshold"],
    [120, "never", 95, 101, "Manual review only"],
    [30, "threshold", 50, 50, "50%"],
    [100, "threshold", 99, 99, "99%"],
    [0, "always", 95, 0, "Always auto-confirm"],
    [-4, "always", 95, 0, "Always auto-confirm"],
    [undefined, "threshold", 95, 95, "95%"],
    ["abc", "threshold", 95, 95, "95%"],
    [87.4, "threshold", 87, 87, "87%"],
  ])("%j is %s at %i", (stored, mode, percent, normalized, label) => {
    expect(autoConfirmMode(stored)).toBe(mode);
    expect(autoConfirmPercent(stored)).toBe(percent);
    expect(normalizeAutoConfirm(stored)).toBe(normalized);
    expect(autoConfirmLabel(stored)).toBe(label);
  });

  it.each([
    ["always", 80, 0],
    ["never", 80, 101],
    ["threshold_ignore_unidentified", 120, 199],
    ["threshold", 10, 50],
    ["other", 77, 77],
  ])("encodes %s at %i as %i", (mode, percent, value) => expect(encodeAutoConfirm(mode, percent)).toBe(value));

  it.each([
    [0, 95],
    [170, 195],
    [101, 101],
    [60, 95],
    [97, 97],
  ])("with the celebrity library %i becomes %i", (value, safe) => expect(celebritySafeThreshold(value)).toBe(safe));

  it("leaves the record alone when nothing changes and the slider at 95 outside thresholds", () => {
    const config = { useCelebrityLibrary: true, autoConfirmThreshold: 96 };
    expect(withCelebritySafeThreshold(config)).toBe(config);
    expect(withCelebritySafeThreshold({ useCelebrityLibrary: true, autoConfirmThreshold: 0 })).toEqual({ useCelebrityLibrary: true, autoConfirmThreshold: 95 });
    expect(withCelebritySafeThreshold({ autoConfirmThreshold: 0 })).toEqual({ autoConfirmThreshold: 0 });
    expect([sliderPercent(101), sliderPercent(0), sliderPercent(160)]).toEqual([95, 95, 60]);
  });
});

describe("plan gates", () => {
  it.each([
    [null, false, false, null],
    [{ hasAccess: false, maxGroups: 5 }, false, false, null],
    [{ hasAccess: true, maxGroups: 0, planKey: "pro" }, true, true, "Sub-groups are not included on your plan."],
    [{ hasAccess: true, maxGroups: 0, planKey: "basic" }, false, false, "Sub-groups are not included on your plan."],
    [{ hasAccess: true, planKey: "basic", textNumberRecognition: true }, true, true, "Unlimited sub-groups on your plan."],
    [{ hasAccess: true, maxGroups: 3, planKey: "basic" }, true, false, "Up to 3 sub-groups on your plan."],
  ])("%j", (plan, subGroups, textNumbers, text) => {
    expect(rules.canUseSubGroups(plan)).toBe(subGroups);
    expect(rules.canUseTextNumberRecognition(plan)).toBe(textNumbers);
    expect(rules.canImportTeamLists(plan)).toBe(subGroups && textNumbers);
    expect(rules.subGroupAllowanceText(plan)).toBe(text);
  });
});

describe("kit modes and tools", () => {
  it("patches the flags of each kit mode; off leaves the text and number tool alone", () => {
    expect(rules.kitRecognitionPatch("athletics")).toEqual({ kitRecognitionMode: "athletics", useTextNumberRecognition: true, useTextNumberWithoutFaces: true, actionSportMode: true, motorsportMode: false, useTextRecognition: true, useNumberRecognition: true });
    expect(rules.kitRecognitionPatch("team_sports")).toMatchObject({ useTextRecognition: false, useNumberRecognition: true, actionSportMode: false });
    expect(rules.kitRecognitionPatch("race_day")).toMatchObject({ useTextRecognition: true, actionSportMode: false });
    for (const mode of ["off", "bogus"]) {
      const patch = rules.kitRecognitionPatch(mode);
      expect(patch).not.toHaveProperty("useTextNumberRecognition");
      expect(patch).toMatchObject({ kitRecognitionMode: "off", useTextNumberWithoutFaces: false, useTextRecognition: true, useNumberRecognition: true });
    }
    expect(rules.textNumberToolPatch(false)).toMatchObject({ useTextNumberRecognition: false, kitRecognitionMode: "off", motorsportMode: false });
  });

  it.each([
    [{ kitRecognitionMode: "race_day", actionSportMode: true }, "race_day"],
    [{ kitRecognitionMode: "x", actionSportMode: true }, "athletics"],
    [{ useTextNumberWithoutFaces: true }, "team_sports"],
    [{}, "off"],
  ])("reads the kit mode of %j as %s", (config, mode) => expect(rules.kitRecognitionModeOf(config)).toBe(mode));

  it("asks before a second library or a second tool adds scans", () => {
    expect(rules.needsTwoLibraryConfirm({ useCustomLibrary: true }, { useCelebrityLibrary: true })).toBe(true);
    expect(rules.needsTwoLibraryConfirm({ useCustomLibrary: true, useCelebrityLibrary: true }, { useCelebrityLibrary: true })).toBe(false);
    expect(rules.needsTwoLibraryConfirm({}, { useCelebrityLibrary: true })).toBe(false);
    expect(rules.needsTwoToolConfirm({ useTextNumberRecognition: false }, { useTextNumberRecognition: true })).toBe(true);
    expect(rules.needsTwoToolConfirm({}, { useTextNumberRecognition: true })).toBe(false);
    expect(rules.needsTwoToolConfirm({ useFacialRecognition: false, useTextNumberRecognition: false }, { useFacialRecognition: true })).toBe(false);
    expect(rules.twoToolsText).toContain("\n• Face detection — 1 scan per image to find faces\n");
    expect(rules.anyScanningToolActive({ useFacialRecognition: false }, { textNumberRecognition: true })).toBe(true);
    expect(rules.anyScanningToolActive({ useFacialRecognition: false, useTextNumberRecognition: true }, { textNumberRecognition: false })).toBe(false);
  });

  it("judges filters and costs", () => {
    expect(rules.filterAdjustedText).toBe("If faces you need aren’t being detected after this adjustment, adjust the filters and rescan.");
    expect([rules.filtersDifferFromDefaults({ minFaceSizePercent: 0.5, minFaceSharpness: 2 }), rules.filtersDifferFromDefaults({ minFaceSizePercent: 1, minFaceSharpness: 2 })]).toEqual([false, true]);
    expect([0, 5, 6, -1, Number.NaN].map(rules.maxFacesCostWarning)).toEqual([true, false, true, false, false]);
    expect([null, 0, 1, 2.6].map(rules.scanCountLabel)).toEqual([null, null, "1 scan", "3 scans"]);
    expect([-3, Number.NaN, 4, 12].map(rules.clampSharpness)).toEqual([0, 0, 4, 10]);
  });
});

describe("folders, filename rules and fingerprints", () => {
  it.each([
    [" //Storage//captioned/ ", "/Storage/captioned"],
    ["/", ""],
    ["", ""],
  ])("normalises %j", (path, folder) => expect(rules.normalizeStorageFolder(path)).toBe(folder));

  it.each([
    ["/Storage/x", "/Storage", "/Storage/x"],
    ["/Storage/", "", "/Storage/captioned"],
    ["", "/Storage/captioned/", "/Storage/reviewed"],
    ["/Storage/captioned", "/Storage/captioned", "/Storage/reviewed"],
  ])("destination %j beside watch %j is %s", (current, watch, folder) => expect(rules.defaultReviewedDestination(current, watch)).toBe(folder));

  it("cleans filename rules and picks the longest matching prefix", () => {
    const tpl = (t: string) => [{ fieldKey: " caption ", template: t }];
    const list = rules.normalizeFilenameRules([
      { prefix: "x/y z", fieldTemplates: tpl("one") },
      { prefix: "AB", fieldTemplates: tpl("two"), label: "  " },
      { prefix: "ABC", fieldTemplates: tpl("three"), id: " r3 " },
      { prefix: "abc", fieldTemplates: tpl("dup") },
      { prefix: "\u0001/", fieldTemplates: tpl("none") },
      { prefix: "EMPTY", fieldTemplates: [{ fieldKey: " " }] },
    ]);
    expect(list.map((r) => [r.id, r.prefix])).toEqual([["fnrule-xyz", "xyz"], ["fnrule-ab", "AB"], ["r3", "ABC"], ["fnrule-empt", "EMPT"]]);
    expect(list[0]!.fieldTemplates).toEqual([{ fieldKey: "caption", template: "one" }]);
    const config: Record<string, unknown> = { filenameRules: [{ prefix: "AB", fieldTemplates: tpl("ab") }, { prefix: "ABC", fieldTemplates: tpl("abc") }, { prefix: "z", fieldTemplates: [] }] };
    expect(rules.templatesForFile(config, "/x/abcd_0012.jpg").fieldTemplates).toEqual([{ fieldKey: "caption", template: "abc" }]);
    expect(rules.templatesForFile(config, "C:\\x\\.ferrylane-local-scan-ABx.jpg").fieldTemplates).toEqual([{ fieldKey: "caption", template: "ab" }]);
    expect(rules.templatesForFile(config, "zebra.jpg")).toBe(config);
    expect(rules.normalizeFilenameRules(Array.from({ length: 30 }, (_, i) => ({ prefix: `p${i}` })))).toHaveLength(24);
  });

  it("fingerprints scan settings in a fixed order without the folders", () => {
    const base = { useCustomLibrary: true, activeGroupIds: ["b", "a"], watchFolder: "/Storage/a" };
    expect(JSON.parse(scanSettingsFingerprint(base))).toEqual([
      true, null, true, true, "off", "custom_first", ["a", "b"], null, 0, 0, 0, [], ["guest", "guests"],
      [["caption", "[PEOPLE,] [PLURAL] an event", false], ["personInImage", "[PEOPLE,]", false]], [], null,
    ]);
    expect(scanSettingsFingerprint({ ...base, activeGroupIds: ["a", "b"], watchFolder: "/x" })).toBe(scanSettingsFingerprint(base));
    expect(scanSettingsFingerprint({ ...base, kitRecognitionMode: "athletics" })).not.toBe(scanSettingsFingerprint(base));
    expect(folderSettingsFingerprint({ watchFolder: "", reviewedDestinationFolder: "/Storage/captioned/" })).toBe('["/Storage","/Storage/captioned"]');
  });
});
