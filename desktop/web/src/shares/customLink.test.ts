import { describe, expect, it } from "vitest";
import { customLinkProblem, slugifyCustomLink } from "./customLink";
import { shareLinkUrl, zipLinkUrl } from "./shareService";
import { shareIdFromBody, shareIdFromLocation } from "./shareIds";

describe("custom links", () => {
  it.each([
    ["Wedding Photos 2024!", "wedding-photos-2024"],
    ["  Ann’s  --  day's end ", "anns-days-end"],
    ["!!!", ""],
    [`${"a".repeat(63)} b`, "a".repeat(63)],
  ])("slugifyCustomLink(%j) is %j", (typed, slug) => {
    expect(slugifyCustomLink(typed)).toBe(slug);
  });

  it.each([
    ["", "demo", "Use letters and numbers for the custom link."],
    ["a--b", "demo", "Use letters, numbers, and hyphens only."],
    ["ok", "share", "A custom link is not available for this account. Leave it blank to use an automatic link."],
    ["ok", "SYNC", "A custom link is not available for this account. Leave it blank to use an automatic link."],
    ["ok", "jo smith", "A custom link is not available for this account. Leave it blank to use an automatic link."],
    ["ok", ".jo", "A custom link is not available for this account. Leave it blank to use an automatic link."],
    ["ok", "x".repeat(65), "A custom link is not available for this account. Leave it blank to use an automatic link."],
    ["ok", " jo.smith_1-a ", null],
  ])("customLinkProblem(%j, %j)", (slug, username, problem) => {
    expect(customLinkProblem(slug, username)).toBe(problem);
  });
});

describe("share links and ids", () => {
  it.each([
    ["demo/wedding", "https://app.ferrylane.localhost/demo/wedding"],
    ["/demo/wedding/", "https://app.ferrylane.localhost/demo/wedding"],
    ["wedding", "https://app.ferrylane.localhost/share/ab12"],
    ["a/b/c", "https://app.ferrylane.localhost/share/ab12"],
    ["a//b", "https://app.ferrylane.localhost/share/ab12"],
    ["", "https://app.ferrylane.localhost/share/ab12"],
  ])("shareLinkUrl with customPath %j", (customPath, url) => {
    expect(shareLinkUrl("ab12", customPath)).toBe(url);
  });

  it("builds the ZIP link on the storage server", () => {
    expect(zipLinkUrl({ serverUrl: "https://storage.ferrylane.localhost/" }, "a b")).toBe("https://storage.ferrylane.localhost/api/v2/shares/a%20b?compress=true");
  });

  it.each([
    ["/api/v2/user/shares/ab12", "ab12"],
    ["https://s/api/v2/user/shares/ab%2012/?x=1", "ab 12"],
    ["/api/v2/user/shares/", ""],
    ["/api/v2/user/SHARES", ""],
    ["/shares/%E0%A4%A", ""],
    ["", ""],
  ])("shareIdFromLocation(%j) is %j", (location, id) => {
    expect(shareIdFromLocation(location)).toBe(id);
  });

  it.each([
    ['{"share_id":" s1 ","id":"x"}', "s1"],
    ['{"shareId":"","id":"i3"}', "i3"],
    ['{"id":7}', ""],
    ["not json", ""],
  ])("shareIdFromBody(%j) is %j", (body, id) => {
    expect(shareIdFromBody(body)).toBe(id);
  });
});
