// When an incoming photo's tile reads the local file.
import { expect, it } from "vitest";
import { showsIncomingPreview } from "./incomingEntries";

it.each([
  ["copying", 1000, false],
  ["uploading", 1000, true],
  ["uploading", 0, false],
  ["scanning", 0, true],
] as const)("a %s photo of %i bytes shows its preview: %s", (phase, size, shown) => {
  expect(showsIncomingPreview({ path: "/w/a.jpg", name: "a.jpg", size, phase })).toBe(shown);
});
