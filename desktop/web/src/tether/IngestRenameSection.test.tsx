// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { IngestRenameSection, ingestHint, ingestVariables, insertVariable, type IngestRenameSettings } from "./IngestRenameSection";

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

function show(settings: IngestRenameSettings) {
  const saves: Partial<IngestRenameSettings>[] = [];
  act(() => render(<IngestRenameSection settings={settings} onSave={(patch) => void saves.push(patch)} />, host));
  return saves;
}

describe("insertVariable", () => {
  it.each([
    ["{stem}_", 7, 7, "{stem}_{seqn}", 13],
    ["{stem}_XX", 7, 9, "{stem}_{seqn}", 13],
    ["abc", 0, 0, "{seqn}abc", 6],
    ["abc", 99, 2, "abc{seqn}", 9],
  ])("%j with the selection %i..%i", (pattern, start, end, expected, caret) => {
    expect(insertVariable(pattern, "seqn", start, end)).toEqual({ pattern: expected, caret });
  });
});

describe("the rename block", () => {
  it("lists only the variables known at ingest", () => {
    show({ tetherIngestRename: false, tetherIngestPattern: "{stem}_{seqn}" });
    const options = [...host.querySelectorAll("option")].map((o) => o.textContent);
    expect(options[0]).toBe("Select a variable…");
    expect(options).toContain("{city} · City");
    expect(options.some((o) => /^\{(headline|caption|title|keywords|persons)\}/.test(o ?? ""))).toBe(false);
    expect(options).toHaveLength(ingestVariables.length + 1);
  });

  it.each([
    [false, "{headline}", ingestHint],
    [true, "{stem}_{seqn}", ingestHint],
    [true, "{headline}_{seqn}", "Unknown variable(s): {headline}"],
    [true, "{stem}", "Without the {seqn} variable, all uploads may have the same file name which will cause errors."],
  ])("renaming %s with %j shows %j", (on, pattern, note) => {
    show({ tetherIngestRename: on, tetherIngestPattern: pattern });
    expect(host.querySelector("p")?.textContent).toBe(note);
  });

  it("saves the switch, every keystroke and a chosen variable", () => {
    const saves = show({ tetherIngestRename: false, tetherIngestPattern: "{stem}_" });
    act(() => host.querySelector<HTMLInputElement>("input[type=checkbox]")!.click());
    const field = host.querySelector<HTMLInputElement>("input[type=text]")!;
    act(() => {
      field.value = "{stem}-";
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    field.setSelectionRange(7, 7);
    const picker = host.querySelector("select")!;
    act(() => {
      picker.value = "seqn";
      picker.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(saves).toEqual([{ tetherIngestRename: true }, { tetherIngestPattern: "{stem}-" }, { tetherIngestPattern: "{stem}_{seqn}" }]);
  });
});
