import { describe, expect, it } from "vitest";
import { isGuestModeTemplate } from "./guestMode";

describe("isGuestModeTemplate", () => {
  it.each([
    [{ fieldKey: "caption" }, true],
    [{ fieldKey: "description" }, true],
    [{ fieldKey: "headline" }, false],
    [{ fieldKey: "caption", guestMode: false }, false],
    [{ fieldKey: "title", guestMode: true }, true],
    [{ fieldKey: "caption", guestMode: "no" }, true],
    [undefined, false],
  ])("%j -> %s", (template, on) => {
    expect(isGuestModeTemplate(template)).toBe(on);
  });
});
