import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createFakeShell, type FakeShell } from "../shell/fakeShell";
import { actionFailureText, createActionRunner, editorDisplayName, type RunnerOptions } from "./actionRunner";

let shell: FakeShell;
let uninstall: () => void;
let answers: string[];
let removed: string[][];
let remembered: string[];

const options = (more: Partial<RunnerOptions> = {}): RunnerOptions => ({
  session: null, watchFolder: "/Storage", editorPath: "", onRemoved: (p) => removed.push(p), onRememberEditor: (p) => remembered.push(p), onChange: () => {}, ...more,
});
const actions = () => shell.calls.filter((c) => c.command === "tether_viewer_action").map((c) => c.args);
const questions = () => shell.calls.filter((c) => c.command === "dialog.message").map((c) => (c.args as { message: string }).message);

beforeEach(() => {
  answers = [];
  removed = [];
  remembered = [];
  shell = createFakeShell();
  shell.handle("dialog.message", (args) => {
    const buttons = (args as { buttons: { ok: string; cancel: string } }).buttons;
    return answers.shift() === "ok" ? buttons.ok : buttons.cancel;
  });
  shell.handle("dialog.open", () => "/Applications/Photo Fixer.APP");
  shell.handle("tether_viewer_action", () => "ok");
  uninstall = shell.install();
});
afterEach(() => uninstall());

describe("viewer actions", () => {
  it("asks before the Trash with the photo's name; declining leaves no notice", async () => {
    const runner = createActionRunner(options());
    await runner.run("trash", ["/p/A.JPG"]);
    expect([questions(), runner.notice, actions()]).toEqual([["Move A.JPG to the Trash?"], null, []]);
    answers.push("ok");
    await runner.run("trash", ["/p/A.JPG", "/p/B.JPG"]);
    expect(questions()[1]).toBe("Move 2 photos to the Trash?");
    expect([actions(), removed]).toEqual([[{ action: "trash", paths: ["/p/A.JPG", "/p/B.JPG"], editor: null }], [["/p/A.JPG", "/p/B.JPG"]]]);
  });

  it("remembers an editor only when asked to, and asks again in a new runner otherwise", async () => {
    const runner = createActionRunner(options());
    answers.push("cancel");
    await runner.run("editor", ["/p/A.JPG"]);
    expect([questions(), remembered, runner.notice?.text]).toEqual([["Remember Photo Fixer for next time?"], [], "Opened in Photo Fixer."]);
    expect(actions()).toEqual([{ action: "open", paths: ["/p/A.JPG"], editor: "/Applications/Photo Fixer.APP" }]);
    await runner.run("editor", ["/p/B.JPG"]);
    expect(questions()).toHaveLength(1);
    runner.dispose();
    const fresh = createActionRunner(options());
    answers.push("ok");
    await fresh.run("editor", ["/p/C.JPG"]);
    expect([questions().length, remembered]).toEqual([2, ["/Applications/Photo Fixer.APP"]]);
  });

  it("needs a session to send photos, and words failures sensibly", async () => {
    const runner = createActionRunner(options());
    await runner.run("upload", ["/p/A.JPG"]);
    expect([runner.notice, runner.uploadPaths]).toEqual([{ kind: "error", text: "Sign in to send photos." }, null]);
    shell.handle("tether_viewer_action", () => Promise.reject({ message: "[object Object]" }));
    await runner.run("airdrop", ["/p/A.JPG"]);
    expect(runner.notice).toEqual({ kind: "error", text: "That action could not finish." });
    expect(runner.busy).toBe(false);
  });

  it.each<[unknown, string]>([
    ["disk full", "disk full"],
    [new Error("gone"), "gone"],
    [{ message: "[object Object]" }, "That action could not finish."],
    ["  ", "That action could not finish."],
  ])("failure %j reads %j", (error, text) => {
    expect(actionFailureText(error)).toBe(text);
  });

  it.each([["/Applications/Editor.app", "Editor"], ["/usr/bin/gimp", "gimp"], ["/A/ Tool .APP", "Tool"]])("display name of %s", (path, name) => {
    expect(editorDisplayName(path)).toBe(name);
  });
});
