import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../../shell/fakeShell";
import { installBridge } from "../../shell/ipc";
import { onTrayStop, syncTrayMenu } from "./trayBridge";

afterEach(() => installBridge(undefined));

describe("tray bridge", () => {
  it("sends the summary, logs a refusal, and runs the stop action on every tray request", async () => {
    const shell = createFakeShell();
    shell.install("main");
    let refuse = false;
    shell.handle("update_tray_menu", () => {
      if (refuse) throw "Tray icon not found";
      return null;
    });
    await syncTrayMenu({ watching: true, sessionCount: 1, signedIn: true });
    expect(shell.calls[0]?.args).toEqual({ watching: true, sessionCount: 1, signedIn: true });
    refuse = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await syncTrayMenu({ watching: false, sessionCount: 0, signedIn: false });
    expect(warn).toHaveBeenCalledWith("[tray] failed to update menu:", "Tray icon not found");
    warn.mockRestore();

    const stop = vi.fn();
    const unlisten = await onTrayStop(stop);
    shell.fire("tray-stop-request");
    shell.fire("tray-stop-request");
    unlisten();
    await Promise.resolve();
    shell.fire("tray-stop-request");
    expect(stop).toHaveBeenCalledTimes(2);
  });

  it("does nothing outside the desktop shell", async () => {
    installBridge(null);
    await expect(syncTrayMenu({ watching: false, sessionCount: 0, signedIn: false })).resolves.toBeUndefined();
    await expect(onTrayStop(() => {})).resolves.toBeTypeOf("function");
  });
});
