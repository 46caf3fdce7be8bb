import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { commandNames } from "./commands";

// The page's command names must be the back end's, in the same order.
describe("commandNames", () => {
  it("matches the list the back end grants and dispatches", () => {
    const header = readFileSync(new URL("../../../src/config/commands.hpp", import.meta.url), "utf8");
    const block = header.slice(header.indexOf("command_names = {"), header.indexOf("};"));
    const names = [...block.matchAll(/"([a-z0-9_]+)"/g)].map((m) => m[1]);
    expect(names).toHaveLength(61);
    expect([...commandNames]).toEqual(names);
  });
});
