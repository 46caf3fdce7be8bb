import { expect, it } from "vitest";
import * as mode from "./captionMode";

it("announces a change made elsewhere once, and this page's own switch never twice", () => {
  expect(mode.shouldAnnounceMode("local")).toBe(true);
  expect(mode.shouldAnnounceMode("local")).toBe(false);
  mode.expectModeSwitch("web");
  expect(mode.shouldAnnounceMode("web")).toBe(false);
  expect(mode.shouldAnnounceMode("web")).toBe(false);
  mode.forgetAnnouncedMode("web");
  expect(mode.shouldAnnounceMode("web")).toBe(true);
  mode.expectModeSwitch("local");
  expect([mode.cancelExpectedSwitch("web"), mode.cancelExpectedSwitch("local"), mode.cancelExpectedSwitch("local")]).toEqual([false, true, false]);
  expect(mode.shouldAnnounceMode("local")).toBe(true);
  const before = mode.captionModeEpoch();
  expect(mode.bumpCaptionModeEpoch()).toBe(before + 1);
});

it.each([
  [{ enabled: true }, "web"],
  [{ enabled: true, paused: true }, "off"],
  [{ enabled: true, localCaptionActive: true }, "local"],
  [null, "off"],
])("%j is %s", (config, current) => expect(mode.captionModeOf(config)).toBe(current));
