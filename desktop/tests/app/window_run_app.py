#!/usr/bin/env python3
"""`scripts/run-app` as a newcomer meets it: a second run while one runs shows the lock alert
and exits with 1 without touching the first run's service; SIGTERM to the run, and SIGINT to
its process group (Ctrl-C), leave no app, no display of its own and no service folder behind;
a signed-in user is still signed in after a restart. run-app starts its own test service here.

Run as: window_run_app.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session). It runs alone (RUN_SERIAL): its services replace the shared
service's certificate authority file while it runs."""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from window_tools import answered_home, screenshot, wait_for, windows, xdotool

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:5]
STATE = os.path.join(BUILD_DIR, "testkit/run/state.json")
HOME = answered_home("fl-run-app-")
SETTINGS = os.path.join(HOME, "Library/Application Support/com.ferrylane.desktop/settings.json")
LOCK = os.path.join(HOME, "Library/Application Support/Ferry Lane/companion.lock")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start(display=True, inspector=None):
    env = {k: v for k, v in os.environ.items() if k != "FL_TEST_SERVICE"}
    env["HOME"] = HOME
    if not display:
        env.pop("DISPLAY", None)
    if inspector:
        env["WEBKIT_INSPECTOR_HTTP_SERVER"] = inspector
    return subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, start_new_session=True)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open(f"/proc/{pid}/stat", encoding="utf-8") as file:
        return file.read().split(") ")[-1][0] != "Z"


def running_parts(run):
    """The run's app, its service and the service's private folder, once all are up."""
    def ready():
        try:
            with open(STATE, encoding="utf-8") as file:
                service = json.load(file)
            with open(LOCK, encoding="utf-8") as file:
                holder = file.read()
        except (OSError, ValueError):
            return None
        if "(pid " not in holder:
            return None
        return {"app": int(holder.split("(pid ")[1].rstrip(")")), "service": service["pid"],
                "folder": os.path.dirname(service["certificate"]), "admin": service["admin"],
                "group": [int(p) for p in subprocess.run(["ps", "-o", "pid=", "-g", str(run.pid)],
                                                         capture_output=True, text=True).stdout.split()]}
    return wait_for("the app and its service", ready, seconds=60)


def service_answers(parts):
    with urllib.request.urlopen(f"http://127.0.0.1:{parts['admin']}/journal", timeout=10) as reply:
        return reply.status == 200


def assert_all_gone(run, parts, how):
    code = run.wait(timeout=30)
    wait_for(f"everything to end after {how}", lambda: not any(alive(p) for p in [parts["app"], parts["service"], *parts["group"]]),
             seconds=15)
    assert not os.path.exists(parts["folder"]), f"{parts['folder']} left after {how}"
    return code


def page(inspector, expression):
    done = subprocess.run(["node", INSPECTOR_EVAL, inspector, "main", expression], capture_output=True, text=True,
                          timeout=30)
    return json.loads(done.stdout) if done.returncode == 0 else None


def type_into(window, text):
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "20", text)
    xdotool("key", "--clearmodifiers", "Return")


FOCUSED = "document.activeElement?.matches?.(%s) === true"


def sign_in(main, inspector):
    # Keys typed before the field they are meant for has the focus are lost: wait for each field.
    wait_for("the sign-in field", lambda: page(inspector, "Boolean(document.querySelector('[data-screen=sign-in] input'))"),
             seconds=40)
    xdotool("windowfocus", "--sync", main)
    xdotool("key", "--clearmodifiers", "Tab")
    wait_for("the focused e-mail field", lambda: page(inspector, FOCUSED % "'[data-screen=sign-in] input'"))
    type_into(main, "demo@ferrylane.localhost")
    wait_for("the focused code field", lambda: page(inspector, FOCUSED % "\"input[placeholder='6-digit code']\""))
    type_into(main, "246810")
    wait_for("the saved session", lambda: os.path.exists(SETTINGS) and "demo@ferrylane.localhost" in open(SETTINGS).read())


def main():
    # The runs' own services publish their authority where the build's programs look for it,
    # in place of the run's shared test service's: the test runs alone and puts it back after.
    authority = os.path.join(BUILD_DIR, "testkit/ca/ca.pem")
    saved = open(authority, "rb").read() if os.path.exists(authority) else None
    try:
        run_cases()
    finally:
        if saved is not None:
            with open(authority + ".restore", "wb") as file:
                file.write(saved)
            os.replace(authority + ".restore", authority)


def run_cases():
    first_inspector = f"127.0.0.1:{free_port()}"
    first = start(inspector=first_inspector)
    parts = running_parts(first)
    main_window = wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))[0]
    sign_in(main_window, first_inspector)

    second = start()
    alert = wait_for("the lock alert", lambda: [w for w in windows("--onlyvisible", "--name", "^Ferry Lane Desktop$")
                                                if w != main_window])[0]
    screenshot(OUT_DIR, "window-run-app-second-copy.png")
    xdotool("windowfocus", "--sync", alert)
    xdotool("key", "--clearmodifiers", "Return")
    output = second.communicate(timeout=30)[0]
    assert second.returncode == 1, (second.returncode, output)
    assert "Test service running" not in output, output
    assert alive(parts["service"]) and service_answers(parts), "the first run's service was stopped"
    print("ok - a second run shows the alert, exits with 1 and leaves the first run's service alone")

    first.send_signal(signal.SIGTERM)
    assert_all_gone(first, parts, "SIGTERM")
    print("ok - SIGTERM ends the app and the service and removes the service's folder")

    inspector = f"127.0.0.1:{free_port()}"
    again = start(display=False, inspector=inspector)
    parts = running_parts(again)
    signed_in = wait_for("the signed-in main window",
                         lambda: page(inspector, "document.querySelector('[data-screen=\"app\"]') !== null"), seconds=40)
    assert signed_in is True
    print("ok - after a restart the demo user is still signed in")

    os.killpg(again.pid, signal.SIGINT)
    assert_all_gone(again, parts, "SIGINT")
    print("ok - SIGINT to the run's process group ends the app, its own display and the service")


if __name__ == "__main__":
    main()
