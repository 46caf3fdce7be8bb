#!/usr/bin/env python3
"""Signing in through the real window, as a newcomer does after `make run`: the run script
points the app at the test service and the sign-in screen shows, styled. Two ways in, each in
an app of its own: the demo account's e-mail code typed into the web view, and Google through
the sign-in pop-up, whose bridge script catches the provider's completion message and hands it
to the main window. Both land on the main window with the session saved. Screenshots land in
OUT_DIR.

Run as: window_sign_in.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service). Keys go in through the X
server; the page's state is read through WebKit's remote inspector (inspector_eval.mjs), so each
key waits for the screen it belongs to."""
import contextlib
import os
import subprocess
import sys
import tempfile
import time

from window_tools import answered_home, free_port, geometry, page, pixel, screenshot, wait_for, windows, xdotool

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:5]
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


def page_shows(inspector, window, expression):
    """Whether a page's state holds ("main", or "other" for the pop-up's remote page); false
    while the page cannot be read yet."""
    try:
        return page(INSPECTOR_EVAL, inspector, window, f"Boolean({expression})") is True
    except (AssertionError, subprocess.TimeoutExpired):
        return False


@contextlib.contextmanager
def running_app():
    """The app as run-app starts it, in a home of its own, its sign-in screen ready for keys;
    yields (main window, settings path, inspector)."""
    home = answered_home("fl-window-signin-")
    settings = os.path.join(home, "Library/Application Support/com.ferrylane.desktop/settings.json")
    inspector = f"127.0.0.1:{free_port()}"
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=inspector),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        main = wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))[0]
        # The automatic sign-in attempt has ended and the e-mail step takes keys.
        wait_for("the sign-in screen", lambda: page_shows(
            inspector, "main", "document.querySelector('[data-screen=sign-in] input[type=email]')"), seconds=60)
        yield main, settings, inspector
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
    wait_for("the saved session", saved, seconds=60)


def sign_in_as_demo(window, settings, inspector):
    """Signs the demo user in with the login code from the app's sign-in screen."""
    press(window, "Tab")
    type_into(window, DEMO_EMAIL)
    # The code step takes the focus once the code has been sent.
    wait_for("the code field", lambda: page_shows(
        inspector, "main", "document.activeElement?.autocomplete === 'one-time-code'"), seconds=60)
    type_into(window, LOGIN_CODE)
    wait_signed_in(settings)


def open_caption_workspace(inspector):
    wait_for("the AI Caption workspace", lambda: page_shows(
        inspector, "main", "(document.querySelector('[aria-describedby=workspace-caption-about]')?.click(), "
        "document.querySelector('.caption-workspace [role=tab]'))"), seconds=60)


def sign_in_with_code():
    with running_app() as (main, settings, inspector):
        # The stylesheet applies: the page's light background, not the bare document's white
        # (near the window's bottom left corner, below the sign-in card). The screen is in the
        # page before it is painted, so under load the first pictures may still be black. The
        # window is placed afresh for every picture: each screen change fits the window to its
        # screen through a taller size, and a corner read then lies outside the fitted window.
        seen = []
        def painted():
            box = geometry(main)
            at = (box["X"] + 20, box["Y"] + box["HEIGHT"] - 10)
            seen.append((at, pixel(screenshot(OUT_DIR, "window-sign-in.png"), *at)))
            return seen[-1][1] == "251,251,251"
        try:
            wait_for("the page's background in the window", painted, seconds=30)
        except AssertionError:
            raise AssertionError(f"the window showed {sorted(set(seen))}, not the page's 251,251,251")
        sign_in_as_demo(main, settings, inspector)
        time.sleep(1)
        screenshot(OUT_DIR, "window-main.png")
        # The AI Caption workspace opens with its status card and Setup tab.
        page_shows(inspector, "main", "(document.querySelector('[aria-describedby=workspace-caption-about]')?.click(), true)")
        wait_for("the AI Caption setup tab", lambda: page_shows(
            inspector, "main", "document.querySelector('.caption-workspace [role=tab][aria-selected=true]')?.textContent === 'Setup'"
            " && document.body.textContent.includes('Scanning tools')"), seconds=60)
        screenshot(OUT_DIR, "window-caption.png")


def sign_in_with_google():
    with running_app() as (main, settings, inspector):
        press(main, "Tab", "Tab", "Tab", "Return")  # e-mail field, "Send login code", "Continue with Google"
        popup = wait_for("the sign-in pop-up", lambda: windows("--onlyvisible", "--name", "^Sign in$"))[0]
        wait_for("the consent page", lambda: page_shows(
            inspector, "other", "document.readyState === 'complete' && document.activeElement?.tagName === 'BUTTON'"),
                 seconds=60)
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
