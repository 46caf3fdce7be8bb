import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "./fakeShell";
import { emit, emitTo, installBridge, invoke, isDesktop, listen, windowLabel } from "./ipc";

afterEach(() => installBridge(undefined));

describe("outside the desktop shell", () => {
  it("reports no shell and rejects every call", async () => {
    installBridge(null);
    expect(isDesktop()).toBe(false);
    expect(windowLabel()).toBeNull();
    await expect(invoke("app.version")).rejects.toBe("Ferry Lane Desktop is not running this page");
    await expect(listen("tether-camera", () => {})).rejects.toBeTypeOf("string");
  });

  it("finds the page API object the shell injects", () => {
    const fake = createFakeShell();
    (globalThis as Record<string, unknown>).__FERRY_LANE__ = fake.bridge("status-bar");
    try {
      expect(isDesktop()).toBe(true);
      expect(windowLabel()).toBe("status-bar");
    } finally {
      delete (globalThis as Record<string, unknown>).__FERRY_LANE__;
    }
  });
});

describe("with the fake shell", () => {
  it("answers commands and passes error texts through", async () => {
    const fake = createFakeShell();
    fake.install("main");
    fake.handle("update_tray_menu", (args) => {
      const { sessionCount } = args as { sessionCount: number };
      if (sessionCount < 0) throw "invalid args `sessionCount` for command `update_tray_menu`: expected an unsigned 32-bit integer, found number -1";
      return null;
    });
    await expect(invoke("update_tray_menu", { watching: true, sessionCount: 2, signedIn: true })).resolves.toBeNull();
    await expect(invoke("update_tray_menu", { sessionCount: -1 })).rejects.toMatch(/^invalid args `sessionCount`/);
    await expect(invoke("http_send")).rejects.toBe("Command http_send not found");
    expect(fake.calls.map((c) => [c.label, c.command])).toEqual([
      ["main", "update_tray_menu"],
      ["main", "update_tray_menu"],
      ["main", "http_send"],
    ]);
  });

  it("routes events like the shell: to all, to one label, and stops after unlisten", async () => {
    const fake = createFakeShell();
    const main = fake.bridge("main");
    const stage = fake.bridge("tether-stage");
    const seenMain = vi.fn();
    const seenStage = vi.fn();
    const unlisten = await main.event.listen("tether-stage-image", seenMain);
    await stage.event.listen("tether-stage-image", seenStage);

    installBridge(fake.bridge("tether-preview"));
    await emit("tether-stage-image", { path: "/a.jpg" });
    expect(seenMain).toHaveBeenCalledWith({ event: "tether-stage-image", id: 1, payload: { path: "/a.jpg" } });
    expect(seenStage).toHaveBeenCalledTimes(1);

    await emitTo("tether-stage", "tether-stage-image", { path: "/b.jpg" });
    expect(seenStage).toHaveBeenCalledTimes(2);
    expect(seenMain).toHaveBeenCalledTimes(1);

    await unlisten();
    fake.fire("tether-stage-image", null);
    expect(seenMain).toHaveBeenCalledTimes(1);
    expect(seenStage).toHaveBeenCalledTimes(3);
  });
});
