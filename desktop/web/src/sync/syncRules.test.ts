import { describe, expect, it } from "vitest";
import { conversionBody, conversionProblem, conversionStateOf, defaultConversionState, limitCheck, limitsSent, resizeEmptyText } from "./conversionRules";
import { editChanges, editProblem, emailRecipients, initialAddFields, serverCredentials } from "./destinationRules";
import type { SyncDestination } from "./syncDestinations";
import { insertVariable, localSyncStep, uploadSummary } from "./workspaceRules";
import { parseSequenceStart, padSequence } from "../storage/renamePattern";

describe("conversion limits", () => {
  it.each([
    ["319", "", "Longest edge must be between 320 and 12000 pixels."],
    ["320", "", null],
    ["12000", "", null],
    ["12001", "", "Longest edge must be between 320 and 12000 pixels."],
    ["1e3", "", "Longest edge must be between 320 and 12000 pixels."],
    ["0x200", "", "Longest edge must be between 320 and 12000 pixels."],
    ["", "0.19", "Maximum file size must be between 0.2 and 40 MB."],
    ["", "0.2", null],
    ["", "40", null],
    ["", "40.01", "Maximum file size must be between 0.2 and 40 MB."],
    [" 400 ", " 2 ", null],
  ])("edge %j and size %j", (edge, size, problem) => {
    expect(limitCheck(edge, size)).toBe(problem);
  });

  it("leaves out an invalid limit of a feature that is off and sends empty texts as they are", () => {
    expect(limitsSent("319", "", false)).toEqual({ maxMegabytes: "" });
    expect(limitsSent("319", "", true)).toEqual({ maxEdge: "319", maxMegabytes: "" });
  });

  it("refuses resize on with both fields empty, and sends jpeg in replace mode", () => {
    const state = { ...defaultConversionState, heifMode: "replace" as const, syncTarget: "heif" as const };
    expect(conversionProblem(state, { heif: { enabled: false, paused: false }, resizeOn: true })).toBe(resizeEmptyText);
    expect(conversionBody(state, { heif: { enabled: true, paused: true }, resizeOn: false })).toEqual({
      enabled: true,
      paused: true,
      maxEdge: "",
      maxMegabytes: "",
      keepOriginal: false,
      syncTarget: "jpeg",
      jpegDestinationId: null,
      jpegResize: { enabled: false, maxEdge: "", maxMegabytes: "", keepOriginal: true },
    });
  });

  it("reads paused only when enabled and isPaused are both exactly true", () => {
    expect(conversionStateOf({ enabled: true, isPaused: true }).heifPaused).toBe(true);
    expect(conversionStateOf({ enabled: false, isPaused: true }).heifPaused).toBe(false);
    expect(conversionStateOf({ enabled: true, isPaused: 1 as unknown as boolean }).heifPaused).toBe(false);
    expect(conversionStateOf({ maxEdge: 0, keepOriginal: false }).heifEdge).toBe("");
  });
});

describe("rename sequence field", () => {
  it.each([
    ["007", 7, 3, "007"],
    ["12abc", 12, 4, "0012"],
    ["", 1, 4, "0001"],
  ])("%j", (text, value, width, padded) => {
    const parsed = parseSequenceStart(text);
    expect(parsed).toEqual({ value, padWidth: width });
    expect(padSequence(parsed.value, parsed.padWidth)).toBe(padded);
  });

  it("puts a variable over the remembered selection, clamped to the text", () => {
    expect(insertVariable("{headline}_x", { start: 0, end: 12 }, "seqn")).toEqual({ pattern: "{seqn}", caret: 6 });
    expect(insertVariable("ab", { start: 1, end: 1 }, "seqn")).toEqual({ pattern: "a{seqn}b", caret: 7 });
    expect(insertVariable("ab", { start: 9, end: 40 }, "seqn")).toEqual({ pattern: "ab{seqn}", caret: 8 });
  });
});

describe("destination forms", () => {
  it("sends anonymous FTP as user anonymous with an empty password", () => {
    const fields = { ...initialAddFields(), host: " ftp.example.com ", anonymous: true, username: "jo", password: "pw", port: "0" };
    expect(serverCredentials(fields)).toEqual({ host: "ftp.example.com", port: 21, username: "anonymous", password: "", anonymous: true, tlsMode: "none", remotePath: "/" });
  });

  it("checks recipients trimmed, drops empty ones and names the first invalid one", () => {
    expect(emailRecipients([" ann@example.com ", "", "bob@example"])).toEqual({ problem: "Invalid email address: bob@example" });
    expect(emailRecipients([" ann@example.com ", ""])).toEqual({ recipients: ["ann@example.com"] });
    expect(emailRecipients(["  "])).toEqual({ problem: "Enter at least one email recipient" });
  });

  const destination: SyncDestination = { id: "d1", nickname: "Office", type: "ftp", enabled: true, remote_folder: "/In", source_folder: "/Storage/Clients" };
  it("sends the nickname always and source_folder null when it returns to the watch folder", () => {
    const values = { nickname: "Office", remoteFolder: "/In", sourceFolder: "/Storage/In/" };
    expect(editChanges(destination, values, "/Storage/In")).toEqual({ changed: true, changes: { nickname: "Office", source_folder: null } });
    expect(editChanges(destination, { ...values, sourceFolder: "/Storage/Clients" }, "/Storage/In").changed).toBe(false);
    const archive = editChanges(destination, { ...values, sourceFolder: "/Storage/Sent/2024" }, "/Storage/In");
    expect(editProblem(values, archive.changes)).toBe("Sent, Failed, and Rejected cannot be used as a source folder.");
  });
});

describe("the workspace's local sync and uploads", () => {
  const watching = { localSyncWatching: true, localSyncFolder: "/Users/jo/In", localSyncRemoteFolder: "/" };
  it.each([
    ["the service ended the local watch", { destinations: [], desktop_local_sync: false, sync_watch_folder: "/Storage/In" }, { localSyncWatching: false, localSyncFolder: "" }],
    ["the service moved the watch folder", { destinations: [], desktop_local_sync: true, sync_watch_folder: "/Storage/In" }, { localSyncRemoteFolder: "/Storage/In" }],
    ["nothing changed", { destinations: [], desktop_local_sync: true, sync_watch_folder: "/Storage" }, null],
  ])("%s", (_, reply, step) => {
    expect(localSyncStep(reply, watching)).toEqual(step);
    expect(localSyncStep(reply, { ...watching, localSyncWatching: false })).toBeNull();
  });

  it.each([
    [{ total: 3, uploaded: 2, failures: ["b.jpg: Too big"], viaStorageServer: false }, "/In", { error: "Uploaded 2 of 3. b.jpg: Too big" }],
    [{ total: 1, uploaded: 0, failures: ["a.jpg: Upload failed"], viaStorageServer: false }, "/", { error: "a.jpg: Upload failed" }],
    [{ total: 2, uploaded: 2, failures: [], viaStorageServer: true }, "/", { note: "Uploaded 2 files to /Storage (via LIVE)." }],
    [{ total: 1, uploaded: 1, failures: [], viaStorageServer: false }, "/", { note: "Uploaded 1 file to Storage." }],
    [{ total: 1, uploaded: 1, failures: [], viaStorageServer: true }, "/Storage/In", { note: "Uploaded 1 file to /Storage/In." }],
  ])("%j into %s", (outcome, target, summary) => {
    expect(uploadSummary(outcome, target, "/Storage")).toEqual(summary);
  });
});
