// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, expect, it } from "vitest";
import { IngestRenameBlock, insertVariable } from "./IngestRenameBlock";

const host = document.createElement("div");
document.body.append(host);
afterEach(() => render(null, host));

it.each([
  ["DSC", 3, 3, "seqn", "DSC{seqn}", 9],
  ["A_B", 1, 2, "stem", "A{stem}B", 7],
  ["", 5, 9, "ext", "{ext}", 5],
])("inserting into %j at %s..%s", (pattern, start, end, key, after, caret) => {
  expect(insertVariable(pattern, key, start, end)).toEqual({ pattern: after, caret });
});

it("shows the pattern's problem only while renaming is on, and offers no caption fields", () => {
  const saved: object[] = [];
  render(<IngestRenameBlock settings={{ tetherIngestRename: false, tetherIngestPattern: "{stem}" }} saveSettings={(p) => saved.push(p)} />, host);
  expect(host.textContent).toContain("Use {seqn} so each photo gets its own name. Sequence padding is 4 digits.");
  render(<IngestRenameBlock settings={{ tetherIngestRename: true, tetherIngestPattern: "{stem}" }} saveSettings={(p) => saved.push(p)} />, host);
  expect(host.textContent).not.toContain("Sequence padding");
  const options = [...host.querySelectorAll("option")].map((o) => o.textContent);
  expect(options).toContain("seqn · Sequence number (padded)");
  expect(options.some((o) => o?.startsWith("caption ·") || o?.startsWith("headline ·"))).toBe(false);
});
