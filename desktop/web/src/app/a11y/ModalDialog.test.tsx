// @vitest-environment happy-dom
import { render } from "preact";
import { useRef, useState } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ModalDialog } from "./ModalDialog";

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
});

// A page with a control before and after the opener, and the dialog it opens.
function Page({ returnToOpener }: { returnToOpener: boolean }) {
  const [open, setOpen] = useState(false);
  const opener = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button type="button" id="before">Before</button>
      <button type="button" id="opener" ref={opener} onClick={() => setOpen(true)}>Open</button>
      {open && (
        <ModalDialog heading="Free allowance used" onClose={() => setOpen(false)} returnFocus={returnToOpener ? opener : undefined}>
          <button type="button" id="first">First</button>
          <button type="button" id="disabled" disabled>Off</button>
          <button type="button" id="last">Last</button>
        </ModalDialog>
      )}
      <button type="button" id="after">After</button>
    </>
  );
}

const byId = (id: string) => host.querySelector<HTMLElement>(`#${id}`)!;
const key = (key: string, shiftKey = false) => act(() => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true })));
const dialog = () => host.querySelector<HTMLElement>('[role="dialog"]');
const open = (returnToOpener = true) => {
  act(() => render(<Page returnToOpener={returnToOpener} />, host));
  byId("opener").focus();
  act(() => byId("opener").click());
};

describe("modal dialog", () => {
  it("is a modal dialog named by its heading, and takes the focus", () => {
    open();
    const shown = dialog()!;
    expect(shown.getAttribute("aria-modal")).toBe("true");
    expect(host.querySelector(`#${shown.getAttribute("aria-labelledby")}`)?.textContent).toBe("Free allowance used");
    expect(document.activeElement).toBe(shown);
  });

  it.each([
    ["Tab from the dialog", "dialog", false, "first"],
    ["Tab past the last control", "last", false, "first"],
    ["Tab over a disabled control", "first", false, "last"],
    ["Shift+Tab from the first control", "first", true, "last"],
    ["Shift+Tab from the dialog", "dialog", true, "last"],
  ])("keeps the focus inside: %s", (_, from, shift, to) => {
    open();
    (from === "dialog" ? dialog()! : byId(from)).focus();
    key("Tab", shift);
    expect(document.activeElement?.id).toBe(to);
  });

  it("pulls the focus back when something outside takes it", () => {
    open();
    act(() => byId("after").focus());
    expect(dialog()!.contains(document.activeElement)).toBe(true);
  });

  it.each([
    ["the control it was given", true, "opener"],
    ["where the focus was", false, "opener"],
  ])("closes on Escape and gives the focus back to %s", (_, returnToOpener, id) => {
    open(returnToOpener);
    byId("last").focus();
    key("Escape");
    expect(dialog()).toBeNull();
    expect(document.activeElement?.id).toBe(id);
  });
});
