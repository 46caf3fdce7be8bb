// @vitest-environment happy-dom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../shell/ipc";
import { chooseLocalFolder, FolderChooser } from "./FolderChooser";

let host: HTMLElement;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  act(() => render(null, host));
  host.remove();
  installBridge(undefined);
});

const settle = () => act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));

describe("FolderChooser", () => {
  it("shows its default label and the empty text, and hands a chosen folder to the owner", async () => {
    const onChange = vi.fn();
    const chooseFolder = vi.fn(async () => "/home/u/Photos");
    act(() => render(<FolderChooser value="" onChange={onChange} chooseFolder={chooseFolder} />, host));
    expect(host.querySelector("[role=group]")!.getAttribute("aria-labelledby")).toBe(host.querySelector(".folder-chooser-label")!.id);
    expect(host.textContent).toBe("Local destination folderNo folder selectedChoose folder");
    act(() => host.querySelector("button")!.click());
    await settle();
    expect(chooseFolder).toHaveBeenCalledWith("Choose local destination folder");
    expect(onChange).toHaveBeenCalledWith("/home/u/Photos");
  });

  it.each([
    ["a cancelled dialog", async () => null],
    ["a failed dialog", async () => Promise.reject(new Error("no dialog"))],
  ])("changes nothing after %s", async (_case, chooseFolder) => {
    const onChange = vi.fn();
    act(() => render(<FolderChooser value="/home/u/Old" onChange={onChange} label="Upload folder" dialogTitle="Pick" chooseFolder={chooseFolder} />, host));
    expect(host.querySelector(".folder-chooser-path")!.textContent).toBe("/home/u/Old");
    act(() => host.querySelector("button")!.click());
    await settle();
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe("chooseLocalFolder", () => {
  it.each([
    ["/home/u/A", "/home/u/A"],
    [["/home/u/B"], "/home/u/B"],
    [null, null],
    ["", null],
  ])("asks the shell for one folder and reads %j as %j", async (answer, expected) => {
    const invoke = vi.fn(async () => answer);
    installBridge({ invoke } as never);
    expect(await chooseLocalFolder("Choose")).toBe(expected);
    expect(invoke).toHaveBeenCalledWith("dialog.open", { title: "Choose", multiple: false, directory: true });
  });
});
