#!/usr/bin/env python3
"""The real application on a virtual display with a tray host: it starts, a second copy shows
the lock alert and exits with 1, a click on the tray icon shows the status-bar window under the
icon, and Quit from the tray menu ends it with 0.

Run as: window_smoke.py PROGRAM (inside with-xvfb and dbus-run-session)."""
import os
import subprocess
import sys
import tempfile
import time

from window_tools import answered_home, geometry, wait_for, windows, xdotool

PROGRAM = sys.argv[1]


def popovers():
    """Visible status-bar windows with their geometry."""
    found = []
    for w in windows("--onlyvisible", "--name", "^Ferry Lane$"):
        box = geometry(w)
        if box["WIDTH"] == 340:
            found.append((w, box))
    return found


def main():
    home = answered_home("fl-smoke-")
    env = dict(os.environ, HOME=home)
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "24", "--SetDockType", "false", "--expand", "false"],
                            stderr=subprocess.DEVNULL)
    first = subprocess.Popen([PROGRAM], env=env, stderr=subprocess.PIPE, text=True)
    try:
        main = wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))
        assert not popovers(), "the status-bar window is visible before any click"

        # A second copy: one lock line, an alert naming the first, exit status 1 once dismissed.
        second = subprocess.Popen([PROGRAM], env=env, stderr=subprocess.PIPE, text=True)
        alert = wait_for("the lock alert", lambda: [w for w in windows("--onlyvisible", "--name", "^Ferry Lane Desktop$")
                                                    if w not in main])[0]
        xdotool("windowfocus", "--sync", alert)
        xdotool("key", "--clearmodifiers", "Return")
        _, errors = second.communicate(timeout=20)
        assert second.returncode == 1, f"second copy exited with {second.returncode}"
        lock_lines = [line for line in errors.splitlines() if line.startswith("[companion-lock] ")]
        assert len(lock_lines) == 1 and f"(pid {first.pid})" in lock_lines[0], errors
        assert first.poll() is None, "the first copy ended"

        # The tray icon is our plug inside the tray host; a left click shows the popover under it.
        def icons():
            found = []
            for w in windows("--onlyvisible", "--name", "^ferrylane-desktop$"):
                box = geometry(w)
                if 1 < box["WIDTH"] < 100 and 1 < box["HEIGHT"] < 100:
                    found.append((w, box))
            return found
        _, box = wait_for("the tray icon", icons)[0]
        x, y = box["X"] + box["WIDTH"] // 2, box["Y"] + box["HEIGHT"] // 2
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")
        placed = wait_for("the popover", popovers)[0][1]
        time.sleep(1)  # the panel's page has rendered: its content must not size the window
        placed = popovers()[0][1]
        assert placed["HEIGHT"] == 520, f"the popover is {placed['WIDTH']}x{placed['HEIGHT']}"
        assert abs(placed["Y"] - (box["Y"] + box["HEIGHT"] + 6)) <= 2, (placed, box)
        assert placed["X"] + placed["WIDTH"] <= 1280 - 8 + 1, (placed, box)

        # Quit from the tray menu: the last item.
        xdotool("click", "3")
        time.sleep(0.5)
        xdotool("key", "--clearmodifiers", "Up")
        xdotool("key", "--clearmodifiers", "Return")
        first.wait(timeout=20)
        assert first.returncode == 0, f"quit ended with {first.returncode}"
        print("window smoke test passed")
    finally:
        for process in (first, tray):
            if process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    main()
