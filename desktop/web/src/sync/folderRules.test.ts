import { describe, expect, it } from "vitest";
import { accountWatchFolder, fromRemoteFolder, isAccountWatchTarget, isArchiveFolder, toRemoteFolder } from "./folderRules";

describe("sync folder rules", () => {
  it.each([
    ["/Storage/Sent", true],
    ["/Storage/Failed/", true],
    ["/Storage/Rejected/2024/a", true],
    ["/Storage/Sent Items", false],
    ["/Storage/Sentinel", false],
    ["/Storage", false],
    ["/Other/Sent", false],
  ])("isArchiveFolder(%j) is %s", (path, archive) => {
    expect(isArchiveFolder(path)).toBe(archive);
  });

  it.each([
    [{ sync_watch_folder: "/Storage/In/", source_folder: "/Storage/Other" }, "/Storage/In"],
    [{ sync_watch_folder: "", source_folder: "/Storage/Other" }, "/Storage/Other"],
    [{}, "/Storage"],
    [{ sync_watch_folder: "/" }, "/Storage"],
    [{ sync_watch_folder: "/Elsewhere" }, "/Storage"],
    [{ sync_watch_folder: 7 }, "/Storage"],
  ])("accountWatchFolder(%j) is %j", (reply, folder) => {
    expect(accountWatchFolder(reply)).toBe(folder);
  });

  it.each([
    ["/Storage", "/"],
    ["/Storage/", "/"],
    ["", "/"],
    ["/Storage/Clients//", "/Storage/Clients"],
  ])("toRemoteFolder(%j) is %j", (path, remote) => {
    expect(toRemoteFolder(path)).toBe(remote);
  });

  it.each([
    ["/", "/Storage"],
    ["", "/Storage"],
    ["/Clients/", "/Clients"],
  ])("fromRemoteFolder(%j) is %j", (remote, path) => {
    expect(fromRemoteFolder(remote)).toBe(path);
  });

  it.each([
    ["/", "/Storage/In", true],
    ["/Storage/In/", "/Storage/In", true],
    ["/Storage/In", "/Storage/In/", true],
    ["/", "/Storage", true],
    ["/Storage/Out", "/Storage/In", false],
  ])("isAccountWatchTarget(%j, %j) is %s", (remote, watch, target) => {
    expect(isAccountWatchTarget(remote, watch)).toBe(target);
  });
});
