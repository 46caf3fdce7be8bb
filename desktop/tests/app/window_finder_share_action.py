#!/usr/bin/env python3
"""The Finder extension's share action in the real application: with the drive running, the
File Provider host loads the extension for the domain the app registered and performs the
share action on a folder whose name holds quotes; the app opens "Share Folder" with that exact
path. A share with two items selected opens nothing.

Run as: window_finder_share_action.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL PROVIDER_HOST
PROVIDER_MODULE OUT_DIR (inside with-xvfb and dbus-run-session, with FL_TEST_SERVICE naming the
running test service)."""
import json
import os
import secrets
import subprocess
import sys

from window_tools import admin_post, answered_home, free_port, invoke, page, page_ready, screenshot, start_finder_drive, wait_for, windows

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, PROVIDER_HOST, PROVIDER_MODULE, OUT_DIR = sys.argv[1:7]
SHARED = '/Storage/Say "hi" it\'s here'
SHARE = "com.ferrylane.desktop.action.share"


class Host:
    """fileprovider-host in the app's home: one JSON line per command; signal events skipped."""

    def __init__(self, home):
        self.process = subprocess.Popen([PROVIDER_HOST, PROVIDER_MODULE], env=dict(os.environ, HOME=home),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise AssertionError("the host ended")
            answer = json.loads(line)
            if "event" not in answer:
                return answer

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def main():
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    credential = "window-share-action-" + secrets.token_hex(6)
    for folder in ("/Storage", SHARED, "/Storage/Other"):
        admin_post(service, "/files", {"credential": credential, "path": folder, "kind": "dir"})
    home = answered_home("fl-window-share-action-")
    inspector = f"127.0.0.1:{free_port()}"
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=inspector),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    host = None
    try:
        wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))
        wait_for("the main page", lambda: page_ready(INSPECTOR_EVAL, inspector))
        started = start_finder_drive(INSPECTOR_EVAL, inspector, credential, "window-share-action")
        assert started.get("ok", {}).get("running") is True, started
        host = Host(home)
        listed = host.ask({"command": "list"})
        assert listed.get("ok") is True, listed

        two = host.ask({"command": "action", "item": SHARED, "action": SHARE, "items": [SHARED, "/Storage/Other"]})
        assert two.get("message") == "Choose one folder to share.", two
        assert not windows("--name", "^Share Folder$"), "a share of two items opened a window"

        shared = host.ask({"command": "action", "item": SHARED, "action": SHARE})
        assert shared == {"ok": True}, shared
        wait_for("the share window", lambda: windows("--onlyvisible", "--name", "^Share Folder$"))
        arrived = wait_for("the share path", lambda: page(INSPECTOR_EVAL, inspector, "finder-share", "window.__finderSharePath"))
        assert arrived == SHARED, arrived
        screenshot(OUT_DIR, "window-finder-share-action.png")
        host.close()
        host = None
        assert invoke(INSPECTOR_EVAL, inspector, "stop_file_provider", {}) == {"ok": None}
        print("real-window Finder share action passed")
    except BaseException:
        app.terminate()
        print(app.communicate(timeout=30)[0])
        raise
    finally:
        if host is not None:
            host.process.kill()
        if app.poll() is None:
            app.terminate()
            app.wait(timeout=30)


if __name__ == "__main__":
    main()
