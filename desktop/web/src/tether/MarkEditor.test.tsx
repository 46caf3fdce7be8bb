// @vitest-environment happy-dom
import { render } from "preact";
import { afterEach, expect, it, vi } from "vitest";
import { MarkEditor } from "./MarkEditor";
import type { TetherMark } from "./marks";

const host = document.createElement("div");
document.body.append(host);
afterEach(() => render(null, host));

const button = (label: string) => {
  const found = [...host.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label || b.textContent === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
};

it.each<[string, TetherMark, string, TetherMark]>([
  ["a star sets that many", { stars: 1, color: "", killed: false }, "3 stars", { stars: 3, color: "", killed: false }],
  ["the current star count clears", { stars: 3, color: "red", killed: false }, "3 stars", { stars: 0, color: "red", killed: false }],
  ["a colour sets it", { stars: 0, color: "", killed: false, tagged: true }, "5 Typical", { stars: 0, color: "green", killed: false, tagged: true }],
  ["the current colour clears", { stars: 0, color: "green", killed: false }, "5 Typical", { stars: 0, color: "", killed: false }],
  ["None clears", { stars: 2, color: "blue", killed: false }, "0 None", { stars: 2, color: "", killed: false }],
  ["Kill", { stars: 2, color: "", killed: false }, "Kill", { stars: 2, color: "", killed: true }],
  ["Unkill", { stars: 0, color: "", killed: true }, "Unkill", { stars: 0, color: "", killed: false }],
])("%s", (_name, mark, label, after) => {
  const onChange = vi.fn();
  render(<MarkEditor mark={mark} onChange={onChange} />, host);
  button(label).click();
  expect(onChange).toHaveBeenCalledWith(after);
});

it("names its groups and leaves the colours out when asked", () => {
  render(<MarkEditor mark={{ stars: 1, color: "", killed: false }} onChange={() => {}} showColours={false} disabled />, host);
  expect(host.querySelector("[role=group][aria-label='Star rating']")?.querySelectorAll("button").length).toBe(5);
  expect(host.querySelector("[aria-label='Color marker']")).toBeNull();
  expect(button("1 star").disabled).toBe(true);
});
