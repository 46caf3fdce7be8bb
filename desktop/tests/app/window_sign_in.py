#!/usr/bin/env python3
"""Signing in through the real window, as a newcomer does after `make run`: the run script
points the app at the test service and the sign-in screen shows, styled. Two ways in, each in
an app of its own: the demo account's e-mail code typed into the web view, and Google through
the sign-in pop-up, whose bridge script catches the provider's completion message and hands it
to the main window. Both land on the main window with the session saved. Screenshots land in
OUT_DIR.

Run as: window_sign_in.py RUN_SCRIPT BUILD_DIR OUT_DIR (inside with-xvfb and dbus-run-session,
with FL_TEST_SERVICE naming the running test service)."""
import contextlib
import os
import subprocess
import sys
import tempfile
import time

from window_tools import answered_home, geometry, pixel, screenshot, wait_for, windows, xdotool

RUN_SCRIPT, BUILD_DIR, OUT_DIR = sys.argv[1:4]
DEMO_EMAIL = "demo@ferrylane.localhost"
LOGIN_CODE = "246810"


def press(window, *keys):
    xdotool("windowfocus", "--sync", window)
    for key in keys:
        xdotool("key", "--clearmodifiers", key)


def type_into(window, text):
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "20", text)
    xdotool("key", "--clearmodifiers", "Return")


@contextlib.contextmanager
def running_app():
    """The app as run-app starts it, in a home of its own; yields (main window, settings path)."""
    home = answered_home("fl-window-signin-")
    settings = os.path.join(home, "Library/Application Support/com.ferrylane.desktop/settings.json")
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    try:
        main = wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))[0]
        time.sleep(2)  # the page's first render and its automatic sign-in attempt
        yield main, settings
    except BaseException:
        app.terminate()
        print(app.communicate(timeout=30)[0])
        raise
    app.terminate()
    app.communicate(timeout=30)


def wait_signed_in(settings):
    def saved():
        try:
            with open(settings, encoding="utf-8") as file:
                return DEMO_EMAIL in file.read()
        except OSError:
            return False
    wait_for("the saved session", saved)


def sign_in_with_code():
    with running_app() as (main, settings):
        shot = screenshot(OUT_DIR, "window-sign-in.png")
        # The stylesheet applies: the page's light background, not the bare document's white
        # (near the window's bottom left corner, below the sign-in card).
        box = geometry(main)
        at = (box["X"] + 20, box["Y"] + box["HEIGHT"] - 10)
        assert pixel(shot, *at) == "251,251,251", pixel(shot, *at)
        press(main, "Tab")
        type_into(main, DEMO_EMAIL)
        time.sleep(1.5)  # the code step takes the focus once the code has been sent
        type_into(main, LOGIN_CODE)
        wait_signed_in(settings)
        time.sleep(1)
        screenshot(OUT_DIR, "window-main.png")


def sign_in_with_google():
    with running_app() as (main, settings):
        press(main, "Tab", "Tab", "Tab", "Return")  # e-mail field, "Send login code", "Continue with Google"
        popup = wait_for("the sign-in pop-up", lambda: windows("--onlyvisible", "--name", "^Sign in$"))[0]
        time.sleep(1.5)  # the consent page loads in the pop-up
        screenshot(OUT_DIR, "window-sign-in-popup.png")
        press(popup, "Return")  # its one button, focused
        wait_signed_in(settings)
        wait_for("the pop-up to close", lambda: not windows("--onlyvisible", "--name", "^Sign in$"))


def main():
    sign_in_with_code()
    print("ok - e-mail code sign-in in the real window")
    sign_in_with_google()
    print("ok - Google sign-in through the pop-up")


if __name__ == "__main__":
    main()
