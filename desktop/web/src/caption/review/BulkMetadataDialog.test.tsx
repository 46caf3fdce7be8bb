// @vitest-environment happy-dom
// The bulk metadata dialog: its fields in the values' order, and what applying locks.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { BulkMetadataDialog, type BulkMetadataDialogProps } from "./BulkMetadataDialog";

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
});

const show = (props: Partial<BulkMetadataDialogProps>) =>
  act(() =>
    render(
      <BulkMetadataDialog open count={2} values={{}} table={null} names={[]} trigger={3} applying={false} onChange={() => undefined} onClose={() => undefined} onApply={() => undefined} {...props} />,
      host,
    ),
  );
const button = (name: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === name)!;

it("without fields says where to add them and cannot apply", async () => {
  await show({});
  expect(host.textContent).toContain("No metadata fields are configured. Add fields in Setup → Metadata templates first.");
  expect(button("Apply to all selected and approve").disabled).toBe(true);
});

it("labels one field per value in order, and a change replaces only that key", async () => {
  const onChange = vi.fn();
  await show({ values: { caption: "[PEOPLE,]", personInImage: "", cityName: "Oslo" }, onChange });
  expect([...host.querySelectorAll(".caption-field-label")].map((l) => l.textContent)).toEqual(["Caption", "Person in image", "City Name"]);
  expect(host.querySelector("#bulk-field-caption")!.getAttribute("rows")).toBe("3");
  const city = host.querySelector<HTMLTextAreaElement>("#bulk-field-cityName")!;
  expect(city.getAttribute("rows")).toBe("1");
  await act(() => {
    city.value = "Bergen";
    city.dispatchEvent(new Event("input", { bubbles: true }));
  });
  expect(onChange).toHaveBeenLastCalledWith({ caption: "[PEOPLE,]", personInImage: "", cityName: "Bergen" });
});

it("while applying shows it, and neither its buttons nor the backdrop close it", async () => {
  const onClose = vi.fn();
  await show({ values: { caption: "x" }, applying: true, onClose });
  expect(button("Applying…").disabled).toBe(true);
  expect([button("Close").disabled, button("Cancel").disabled]).toEqual([true, true]);
  await act(() => host.querySelector<HTMLElement>(".caption-backdrop")!.click());
  await act(() => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
  expect(onClose).not.toHaveBeenCalled();
  await show({ values: { caption: "x" }, onClose });
  await act(() => host.querySelector<HTMLElement>(".caption-backdrop")!.click());
  expect(onClose).toHaveBeenCalledTimes(1);
});
