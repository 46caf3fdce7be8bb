#!/usr/bin/env python3
"""The Finder drive's windows in the real application: with the drive running, two
open_finder_watch_settings calls build one "Watch Folder Setup" window of its size that ends on
the second folder's globals, and a Finder share request for a folder whose name holds quotes
opens "Share Folder" with that exact path. Page calls go through WebKit's remote inspector
(inspector_eval.mjs); the share request goes to the bridge as the extension sends it.

Run as: window_finder.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service)."""
import json
import os
import secrets
import subprocess
import sys
import urllib.request

from window_tools import admin_post, answered_home, free_port, geometry, invoke, page, page_ready, screenshot, start_finder_drive, wait_for, windows

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:5]
SHARED = '/Storage/Say "hi" it\'s here'


def sized(name):
    return [geometry(w) for w in windows("--onlyvisible", "--name", f"^{name}$")]


def main():
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    credential = "window-finder-" + secrets.token_hex(6)
    for folder in ("/Storage", SHARED):
        admin_post(service, "/files", {"credential": credential, "path": folder, "kind": "dir"})
    home = answered_home("fl-window-finder-")
    inspector = f"127.0.0.1:{free_port()}"
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=inspector),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))
        wait_for("the main page", lambda: page_ready(INSPECTOR_EVAL, inspector))
        started = start_finder_drive(INSPECTOR_EVAL, inspector, credential, "window-finder")
        assert started.get("ok", {}).get("running") is True, started
        watch = {"path": "/Storage/B", "seconds": 7200, "nested": False, "relay": "copy", "relayFolder": home}
        assert invoke(INSPECTOR_EVAL, inspector, "set_finder_watch_duration", watch) == {"ok": None}
        for folder in ("/Storage/A", "/Storage/B"):
            assert invoke(INSPECTOR_EVAL, inspector, "open_finder_watch_settings", {"path": folder}) == {"ok": None}
        wait_for("the watch window", lambda: sized("Watch Folder Setup"))
        wait_for("the second folder in the watch window",
                 lambda: page(INSPECTOR_EVAL, inspector, "finder-watch", "window.__finderWatchPath") == "/Storage/B")
        shown = page(INSPECTOR_EVAL, inspector, "finder-watch", "[window.__finderWatchFor, window.__finderWatchNested, "
                                                "window.__finderWatchRelay, window.__finderWatchRelayFolder]")
        assert shown == [7200, False, "copy", home], shown
        boxes = sized("Watch Folder Setup")
        assert len(boxes) == 1, boxes
        assert (boxes[0]["WIDTH"], boxes[0]["HEIGHT"]) == (440, 960), boxes

        support = os.path.join(home, "Library/Application Support/com.ferrylane.desktop/file-provider")
        with open(os.path.join(support, "connection.json"), encoding="utf-8") as file:
            connection = json.load(file)
        request = urllib.request.Request(f"http://127.0.0.1:{connection['port']}/v1/share",
                                         data=json.dumps({"path": SHARED}).encode(), method="POST",
                                         headers={"content-type": "application/json",
                                                  "authorization": f"Bearer {connection['token']}"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            assert reply.status == 200
        wait_for("the share window", lambda: sized("Share Folder"))
        arrived = wait_for("the share path", lambda: page(INSPECTOR_EVAL, inspector, "finder-share", "window.__finderSharePath"))
        assert arrived == SHARED, arrived
        screenshot(OUT_DIR, "window-finder-watch-and-share.png")
        assert invoke(INSPECTOR_EVAL, inspector, "stop_file_provider", {}) == {"ok": None}
        assert not os.path.exists(os.path.join(support, "connection.json"))
        print("real-window Finder watch and share windows passed")
    except BaseException:
        app.terminate()
        print(app.communicate(timeout=30)[0])
        raise
    finally:
        if app.poll() is None:
            app.terminate()
            app.wait(timeout=30)


if __name__ == "__main__":
    main()
