import { describe, expect, it } from "vitest";
import { addFailure, isUploadFailure, watchFailure } from "./watchFailure";

describe("watchFailure", () => {
  it.each([
    ["download", { name: "a.jpg", path: "/Storage/In/a.jpg", message: "x" }, "/Storage/In/a.jpg:5", false],
    ["download", { name: "Watch folder", path: "", message: "x" }, "Watch folder:5", false],
    ["upload", { name: "b.jpg", path: "/home/u/b.jpg", message: "x" }, "upload:/home/u/b.jpg:5", true],
  ] as const)("gives a %s failure of %j the id %s", (kind, facts, id, upload) => {
    const failure = watchFailure(kind, facts, 5);
    expect(failure).toMatchObject({ id, at: 5, ...facts });
    expect(isUploadFailure(failure)).toBe(upload);
  });

  it("classifies the message", () => {
    expect(watchFailure("download", { name: "a", path: "/a", message: "Download failed (404)" }, 1)).toMatchObject({ code: 404, title: "File not found" });
  });
});

describe("addFailure", () => {
  const at = (path: string, time: number) => watchFailure("download", { name: path, path, message: "m" }, time);

  it("puts the newest first and replaces an older failure of the same path", () => {
    const list = addFailure(addFailure(addFailure([], at("/a", 1)), at("/b", 2)), at("/a", 3));
    expect(list.map((f) => f.id)).toEqual(["/a:3", "/b:2"]);
  });

  it("keeps the newest 100", () => {
    let list = [at("/first", 0)];
    for (let i = 1; i <= 100; i++) list = addFailure(list, at(`/f${i}`, i));
    expect(list).toHaveLength(100);
    expect(list[0]!.id).toBe("/f100:100");
    expect(list.some((f) => f.path === "/first")).toBe(false);
  });
});
