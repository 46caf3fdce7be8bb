#!/usr/bin/env python3
"""What a newcomer meets in the real window after `make run`: signing in and out three times
leaves the main window the same size each time, the signed-in header stays on one row at the
default width without moving a workspace button when it turns current, and the tray icon
opens the status-bar popover at 340x520. Page calls go through WebKit's remote inspector
(inspector_eval.mjs). Screenshots land in OUT_DIR.

Run as: window_first_run.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service)."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

from window_tools import answered_home, geometry, screenshot, wait_for, windows, xdotool

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:5]

SIGN_IN = """(async () => {
  const fill = (input, text) => { input.value = text; input.dispatchEvent(new Event("input", { bubbles: true })); };
  const until = async (probe) => { for (let i = 0; i < 200; i += 1) { const found = probe(); if (found) return found; await new Promise((r) => setTimeout(r, 50)); } throw new Error("timed out"); };
  fill(await until(() => document.querySelector("[data-screen=sign-in] input")), "demo@ferrylane.localhost");
  document.querySelector("[data-screen=sign-in] form").requestSubmit();
  fill(await until(() => document.querySelector("input[placeholder='6-digit code']")), "246810");
  document.querySelector("[data-screen=sign-in] form").requestSubmit();
  await until(() => document.querySelector("[data-screen=app] [data-meter=storage]"));
  return true;
})()"""
SIGN_OUT = """(async () => {
  document.querySelector(".meta button").click();
  for (let i = 0; i < 200 && !document.querySelector("[data-screen=sign-in]"); i += 1) await new Promise((r) => setTimeout(r, 50));
  return Boolean(document.querySelector("[data-screen=sign-in]"));
})()"""
HEADER = """(() => {
  const header = document.querySelector(".app-header");
  const parts = [...document.querySelectorAll(".app-header .brand, .app-header .nav-item, .header-usage > *, .app-header .meta")].map((p) => p.getBoundingClientRect());
  const oneRow = parts.every((a) => parts.every((b) => a.top < b.bottom && b.top < a.bottom));
  return { stacked: header.classList.contains("stacked"), oneRow, width: window.innerWidth,
           lefts: [...document.querySelectorAll(".nav-item")].map((b) => Math.round(b.getBoundingClientRect().left)) };
})()"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def page(inspector, window, expression):
    done = subprocess.run(["node", INSPECTOR_EVAL, inspector, window, expression], capture_output=True, text=True,
                          timeout=40)
    if done.returncode != 0:
        raise AssertionError(done.stderr.strip())
    return json.loads(done.stdout)


def settled_size(inspector, window):
    """The window's size once the page's fit has ended and the size has stopped changing."""
    wait_for("the window's fit", lambda: page(inspector, "main", "document.documentElement.dataset.windowFit") == "done")
    last = None
    for _ in range(30):
        time.sleep(0.3)
        box = geometry(window)
        now = (box["WIDTH"], box["HEIGHT"])
        if now == last:
            return now
        last = now
    return last


def check_sign_in_cycles(inspector, main):
    sizes = []
    for cycle in range(3):
        assert page(inspector, "main", SIGN_IN) is True
        signed_in = settled_size(inspector, main)
        if cycle == 0:
            screenshot(OUT_DIR, "window-first-run-signed-in.png")
        assert page(inspector, "main", SIGN_OUT) is True
        sizes.append((signed_in, settled_size(inspector, main)))
    print(f"main window sizes (signed in, signed out) per cycle: {sizes}")
    assert len(set(sizes)) == 1, f"the main window changes size from one sign-in to the next: {sizes}"
    # Signed out the page asks for 480 px; the window's minimum width (720) holds it there.
    assert sizes[0][0][0] == 1020 and sizes[0][1][0] == 720, sizes


def check_header(inspector):
    assert page(inspector, "main", SIGN_IN) is True
    wait_for("the scan meter", lambda: page(inspector, "main", "Boolean(document.querySelector('[data-meter=scans]'))"))
    header = page(inspector, "main", HEADER)
    assert header["width"] == 1020 and not header["stacked"] and header["oneRow"], header
    page(inspector, "main", "[...document.querySelectorAll('.nav-item')].find((b) => b.textContent.startsWith('Viewer')).click()")
    time.sleep(0.5)
    moved = page(inspector, "main", HEADER)
    assert moved["lefts"] == header["lefts"], (header["lefts"], moved["lefts"])
    screenshot(OUT_DIR, "window-first-run-header.png")


def check_popover():
    def icons():
        return [geometry(w) for w in windows("--onlyvisible", "--name", "^ferrylane-desktop$")
                if 1 < geometry(w)["WIDTH"] < 100 and 1 < geometry(w)["HEIGHT"] < 100]
    icon = wait_for("the tray icon", icons)[0]
    xdotool("mousemove", "--sync", str(icon["X"] + icon["WIDTH"] // 2), str(icon["Y"] + icon["HEIGHT"] // 2))
    xdotool("click", "1")
    popover = wait_for("the popover", lambda: [w for w in windows("--onlyvisible", "--name", "^Ferry Lane$")
                                               if geometry(w)["WIDTH"] == 340])[0]
    time.sleep(1.5)  # the panel's usage has loaded
    box = geometry(popover)
    assert (box["WIDTH"], box["HEIGHT"]) == (340, 520), box
    assert abs(box["Y"] - (icon["Y"] + icon["HEIGHT"] + 6)) <= 2, (box, icon)
    shot = screenshot(OUT_DIR, "window-first-run-popover.png")
    assert_monochrome(shot, icon)


def assert_monochrome(shot, icon):
    """The tray icon is a template image: shades of one ink over the tray, no colour of its own."""
    crop = f"{icon['WIDTH']}x{icon['HEIGHT']}+{icon['X']}+{icon['Y']}"
    done = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-format", "%c", "histogram:info:-"],
                          capture_output=True, text=True, check=True, timeout=30)
    colours = [tuple(int(v) for v in line.split("(")[1].split(")")[0].split(",")[:3])
               for line in done.stdout.splitlines() if "(" in line]
    assert colours, done.stdout
    tinted = [c for c in colours if max(c) - min(c) > 24]
    assert not tinted, f"the tray icon has colours of its own: {tinted[:5]}"


def main():
    home = answered_home("fl-first-run-")
    inspector = f"127.0.0.1:{free_port()}"
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "24", "--SetDockType", "false", "--expand", "false"],
                            stderr=subprocess.DEVNULL)
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=inspector),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        main_window = wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))[0]
        wait_for("the sign-in screen", lambda: _shows_sign_in(inspector), seconds=40)
        check_sign_in_cycles(inspector, main_window)
        print("ok - three sign-ins and sign-outs leave the main window the same size")
        check_header(inspector)
        print("ok - the header is one row at the default width and its buttons keep their places")
        check_popover()
        print("ok - the popover is 340x520 under the icon")
    except BaseException:
        app.terminate()
        print(app.communicate(timeout=30)[0])
        raise
    finally:
        for process in (app, tray):
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)


def _shows_sign_in(inspector):
    try:
        return page(inspector, "main", "Boolean(document.querySelector('[data-screen=sign-in]'))") is True
    except AssertionError:
        return False


if __name__ == "__main__":
    main()
