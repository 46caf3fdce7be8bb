#!/usr/bin/env python3
"""Signing in through the real window, as a newcomer does after `make run`: the run script
points the app at the test service, the sign-in screen shows, the demo account's e-mail code is
typed into the web view and the app lands on the main window with the session saved.
Screenshots of both screens land in OUT_DIR.

Run as: window_sign_in.py RUN_SCRIPT BUILD_DIR OUT_DIR (inside with-xvfb and dbus-run-session,
with FL_TEST_SERVICE naming the running test service)."""
import os
import subprocess
import sys
import tempfile
import time

from window_tools import pixel, screenshot, wait_for, windows, xdotool

RUN_SCRIPT, BUILD_DIR, OUT_DIR = sys.argv[1:4]
DEMO_EMAIL = "demo@ferrylane.localhost"
LOGIN_CODE = "246810"


def type_into_page(window, text):
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "20", text)
    xdotool("key", "--clearmodifiers", "Return")


def main():
    home = tempfile.mkdtemp(prefix="fl-window-signin-")
    settings = os.path.join(home, "Library/Application Support/com.ferrylane.desktop/settings.json")
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    try:
        main_window = wait_for("the main window",
                               lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))[0]
        time.sleep(2)  # the page's first render and its automatic sign-in attempt
        shot = screenshot(OUT_DIR, "window-sign-in.png")
        # The stylesheet applies: the page's light background, not the bare document's white.
        assert pixel(shot, 20, 600) == "251,251,251", pixel(shot, 20, 600)

        xdotool("windowfocus", "--sync", main_window)
        xdotool("key", "--clearmodifiers", "Tab")
        type_into_page(main_window, DEMO_EMAIL)
        time.sleep(1.5)  # the code step takes the focus once the code has been sent
        type_into_page(main_window, LOGIN_CODE)

        def signed_in():
            try:
                with open(settings, encoding="utf-8") as file:
                    return DEMO_EMAIL in file.read()
            except OSError:
                return False
        wait_for("the saved session", signed_in)
        time.sleep(1)
        screenshot(OUT_DIR, "window-main.png")
        print("real-window sign-in passed")
    finally:
        app.terminate()
        try:
            out, _ = app.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            app.kill()
            out, _ = app.communicate()
        if sys.exc_info()[0] is not None:
            print(out)


if __name__ == "__main__":
    main()
