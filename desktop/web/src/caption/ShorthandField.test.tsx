// @vitest-environment happy-dom
import { render } from "preact";
import { useState } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CaptionTemplateInput, insertedToken } from "./CaptionTemplateInput";
import { ShorthandField } from "./ShorthandField";
import { menuPlace } from "./shorthandMenu";
import { toShorthandTable } from "./shorthandCodes";

const table = toShorthandTable([
  { code: "a7", personName: "Sam Keller", teamName: "Reds", nameSuffix: "of Reds" },
  { code: "a10", personName: "Lena Park", teamName: "Reds" },
]);

let host: HTMLElement;
let changes: string[];

function Harness(props: { initial: string; names?: string[] }) {
  const [value, setValue] = useState(props.initial);
  return (
    <ShorthandField value={value} table={table} names={props.names ?? []} onChange={(v) => (changes.push(v), setValue(v))}>
      {(field) => (
        <input
          value={field.value}
          disabled={field.disabled}
          onInput={(e) => field.onInput(e.currentTarget.value, e.currentTarget.selectionStart ?? 0)}
          onKeyDown={field.onKeyDown}
          onFocus={field.onFocus}
          onBlur={field.onBlur}
        />
      )}
    </ShorthandField>
  );
}

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  changes = [];
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

const input = () => host.querySelector("input") as HTMLInputElement;
const type = (text: string) =>
  act(() => {
    input().value = text;
    input().setSelectionRange(text.length, text.length);
    input().dispatchEvent(new Event("input", { bubbles: true }));
  });
const key = (k: string) => {
  const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
  act(() => void input().dispatchEvent(event));
  return event;
};
const rows = () => [...host.querySelectorAll("[role=option]")].map((r) => r.textContent);

describe("ShorthandField", () => {
  it("expands on Space without typing the space, and lists codes for a slash", () => {
    act(() => render(<Harness initial="" />, host));
    type("Hi /a");
    expect(rows()).toEqual(["/a7 → Sam Keller (Reds)", "/a10 → Lena Park (Reds)"]);
    type("Hi /a7s");
    const space = key(" ");
    expect(space.defaultPrevented).toBe(true);
    expect(changes.at(-1)).toBe("Hi Sam Keller of Reds ");
  });

  it("chooses the active row with Enter after moving down, and says when nothing matches", () => {
    act(() => render(<Harness initial="" />, host));
    type("/");
    key("ArrowDown");
    expect(key("Enter").defaultPrevented).toBe(true);
    expect(changes.at(-1)).toBe("Lena Park");
    type("/zz");
    expect(rows()).toEqual(["No matching shorthand codes"]);
    expect(key(" ").defaultPrevented).toBe(false);
  });

  it("expands on leaving the field and completes names after the trigger", () => {
    act(() => render(<Harness initial="" names={["Ada Moreno", "Adam Ford"]} />, host));
    type("Ad");
    expect(rows()).toEqual([]);
    type("Ada Mor");
    expect(rows()).toEqual(["Ada Moreno"]);
    expect(key("Tab").defaultPrevented).toBe(true);
    expect(changes.at(-1)).toBe("Ada Moreno");
    type("x /a7");
    act(() => void input().dispatchEvent(new FocusEvent("blur")));
    expect(changes.at(-1)).toBe("x Sam Keller");
  });

  it("places the menu 4 px below, at least 220 px wide, or above near the bottom", () => {
    expect(menuPlace({ left: 10, top: 100, bottom: 130, width: 150 }, 800)).toEqual({ left: 10, top: 134, width: 220 });
    expect(menuPlace({ left: 10, top: 600, bottom: 630, width: 300 }, 800)).toEqual({ left: 10, bottom: 204, width: 300 });
  });
});

describe("CaptionTemplateInput", () => {
  it("marks variables and inserts tokens at the selection", () => {
    const seen: string[] = [];
    act(() => render(<CaptionTemplateInput value="[PEOPLE,] {foo} at {year}" onChange={(v) => seen.push(v)} />, host));
    expect([...host.querySelectorAll("mark")].map((m) => [m.textContent, m.className])).toEqual([
      ["[PEOPLE,]", "cti-valid"], ["{foo}", "cti-invalid"], ["{year}", "cti-valid"],
    ]);
    expect(insertedToken("ab cd", "[GUEST]", 3, 5)).toEqual({ value: "ab [GUEST]", caret: 10 });
    expect(insertedToken("ab", "{year}", null, null)).toEqual({ value: "ab{year}", caret: 8 });
  });
});
