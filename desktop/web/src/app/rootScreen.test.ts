import { describe, expect, it } from "vitest";
import { pickRootScreen } from "./rootScreen";

describe("pickRootScreen", () => {
  it.each([
    [{}, "main"],
    [{ __statusBar: true }, "status-bar"],
    [{ __tetherStage: true }, "tether-stage"],
    [{ __tetherPreview: true }, "tether-preview"],
    [{ __finderWatchNotifications: true }, "finder-watch"],
    [{ __finderSharePath: "/Storage/a" }, "finder-share"],
    [{ __statusBar: false }, "main"],
    [{ __statusBar: true, __finderSharePath: "/Storage" }, "status-bar"],
    [{ __finderSharePath: "" }, "main"],
    [{ __finderSharePath: "  " }, "main"],
    [{ __finderSharePath: true }, "main"],
    [{ __tetherStage: "false" }, "main"],
    [{ __tetherPreview: 1 }, "main"],
    [{ __statusBar: "true", __tetherPreview: true }, "tether-preview"],
    [{ __finderWatchNotifications: {} }, "main"],
    [{ __tetherStage: true, __tetherPreview: true }, "tether-stage"],
  ])("%j renders %s", (globals, screen) => {
    expect(pickRootScreen(globals)).toBe(screen);
  });
});
