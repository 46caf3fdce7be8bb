// @vitest-environment happy-dom
// The watch-source panel's texts and buttons for the cases its owner relies on.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { Session } from "../app/session";
import { WatchSourcePanel, type WatchSourcePanelProps } from "./WatchSourcePanel";

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  render(null, host);
  host.remove();
});

const session = { accessToken: "t", username: "u", serverUrl: "https://s" } as Session;
function show(props: Partial<WatchSourcePanelProps>) {
  const handlers = { onSourceChange: vi.fn(), onStorageFolder: vi.fn(), onStorageDestination: vi.fn(), onLocalFolder: vi.fn(), onDestinationMode: vi.fn(), onDestinationFolder: vi.fn(), onClearFailures: vi.fn(), onStart: vi.fn(), onStop: vi.fn() };
  const all: WatchSourcePanelProps = {
    session, source: "local", watchFolder: "/Storage", storageDestination: null, localFolder: "/Users/a/in", destinationMode: "folder", destinationFolder: "/Users/a/in/",
    watching: false, fileCount: 0, lastEvent: null, failures: [], busy: false, ...handlers, ...props,
  };
  act(() => render(<WatchSourcePanel {...all} />, host));
  return handlers;
}
const button = (name: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === name) as HTMLButtonElement | undefined;

it("a local destination equal to the watch folder is an error and keeps Start watch off", () => {
  show({});
  expect(host.querySelector("[role=alert]")?.textContent).toBe("Choose a different folder from the watch folder.");
  expect(button("Start watch")?.disabled).toBe(true);
  show({ storageDestination: "/Storage/done" });
  expect(button("Start watch")?.disabled).toBe(false);
});

it("seven watch errors show the count and the first five", () => {
  const failures = Array.from({ length: 7 }, (_, i) => ({ id: `local-caption:${i}`, name: `f${i}.jpg`, message: "failed", explanation: i === 0 ? "Could not read it" : "" }));
  show({ failures, watching: true, fileCount: 1, lastEvent: { name: "f9.jpg" } });
  expect(host.textContent).toContain("Watch errors (7)");
  expect(host.querySelectorAll(".caption-failures li")).toHaveLength(5);
  expect(host.querySelector(".caption-failures li")?.textContent).toBe("f0.jpg Could not read it");
  expect(host.querySelector("[role=status]")?.textContent).toBe("Watching · 1 image · last f9.jpg");
});

it("Move to Storage folder proposes /Storage/reviewed next to a /Storage/captioned watch folder", () => {
  const handlers = show({ source: "cloud", watchFolder: "/Storage/captioned" });
  expect(host.textContent).toContain("After captions are applied, files archive to Sent/YYYY-MM-DD unless a sync destination already takes them.");
  act(() => button("Move to Storage folder")?.click());
  expect(handlers.onStorageDestination).toHaveBeenCalledWith("/Storage/reviewed");
});
