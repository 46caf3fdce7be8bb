#!/usr/bin/env python3
"""Connecting Dropbox as a sync destination in the real window: signed in with the demo
account's e-mail code, the Sync workspace's add form sends "Connect Dropbox" to the sign-in
pop-up, whose stand-in consent page sends it on to the service's sync page with a pending
sign-in; the back end hands that to the main window, the form shows the folder picker for it,
and "Connect using the default folder" creates the destination on the service.

Run as: window_sync_oauth.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service). Keys go in through the X
server; the page is read and its buttons pressed through WebKit's remote inspector."""
import json
import os
import subprocess
import sys
import urllib.request

from window_tools import answered_home, free_port, page, screenshot, wait_for, windows, xdotool

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:5]
DEMO_EMAIL = "demo@ferrylane.localhost"
LOGIN_CODE = "246810"
NICKNAME = "Window Dropbox"


def admin(service, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{service['admin']}{path}", data=data, method=method,
                                     headers={"content-type": "application/json"})
    with urllib.request.urlopen(request, timeout=20) as reply:
        return json.load(reply)


def shows(inspector, expression):
    try:
        return page(INSPECTOR_EVAL, inspector, "main", f"Boolean({expression})") is True
    except (AssertionError, subprocess.TimeoutExpired):
        return False


def run(inspector, script):
    return page(INSPECTOR_EVAL, inspector, "main", script)


def button(text):
    """A page expression for the main window's button whose text is exactly `text`."""
    return f"[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === {json.dumps(text)})"


def click(inspector, text):
    wait_for(f"the {text} button", lambda: shows(inspector, f"{button(text)} && !{button(text)}.disabled"))
    run(inspector, f"{button(text)}.click(), true")


def type_into(window, text):
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "20", text)
    xdotool("key", "--clearmodifiers", "Return")


def main():
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    admin(service, "POST", "/sync-service", {"username": "demo", "destinations": []})
    home = answered_home("fl-window-sync-")
    inspector = f"127.0.0.1:{free_port()}"
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=inspector),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        main_window = wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))[0]
        wait_for("the sign-in screen", lambda: shows(
            inspector, "document.querySelector('[data-screen=sign-in] input[type=email]')"), seconds=60)
        xdotool("windowfocus", "--sync", main_window)
        xdotool("key", "--clearmodifiers", "Tab")
        type_into(main_window, DEMO_EMAIL)
        wait_for("the code field", lambda: shows(inspector, "document.activeElement?.autocomplete === 'one-time-code'"), seconds=60)
        type_into(main_window, LOGIN_CODE)
        wait_for("the signed-in window", lambda: shows(inspector, "document.querySelector('[data-screen=app]')"), seconds=60)

        run(inspector, "[...document.querySelectorAll('.nav-item')].find((b) => b.textContent.startsWith('Sync')).click(), true")
        click(inspector, "Add Destination")
        click(inspector, "Dropbox")
        run(inspector, f"""(() => {{
            const input = [...document.querySelectorAll('.sync-add label')].find((l) => l.textContent.startsWith('Nickname')).querySelector('input');
            input.value = {json.dumps(NICKNAME)};
            input.dispatchEvent(new Event('input', {{ bubbles: true }}));
            return true;
        }})()""")
        click(inspector, "Connect Dropbox")
        wait_for("the pending sign-in", lambda: shows(
            inspector, "document.body.innerText.includes('Connected to Dropbox. Choose a folder, or use the default.')"), seconds=60)
        wait_for("the pop-up to close", lambda: not windows("--onlyvisible", "--name", "^Sign in$"))
        wait_for("the folder picker for the pending sign-in", lambda: shows(
            inspector, "document.querySelector('.sync-add .sync-picker') && document.body.innerText.includes('Clients')"))
        screenshot(OUT_DIR, "window-sync-dropbox-picker.png")
        click(inspector, "Connect using the default folder")

        def created():
            found = [d for d in admin(service, "GET", "/sync-service?username=demo")["destinations"] if d["nickname"] == NICKNAME]
            return found[0] if found else None
        destination = wait_for("the created destination", created)
        assert destination["type"] == "dropbox", destination
        assert destination["remote_folder"] == "/Ferry Lane Sync", destination
        wait_for("its row", lambda: shows(inspector, f"document.querySelector('.sync-destinations')?.innerText.includes({json.dumps(NICKNAME)})"))
        print("ok - Dropbox connects through the sign-in pop-up in the real window")
    except BaseException:
        app.terminate()
        print(app.communicate(timeout=30)[0])
        raise
    finally:
        admin(service, "POST", "/sync-service", {"username": "demo", "destinations": []})
        if app.poll() is None:
            app.terminate()
            app.wait(timeout=30)


if __name__ == "__main__":
    main()
