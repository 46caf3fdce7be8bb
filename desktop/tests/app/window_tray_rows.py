#!/usr/bin/env python3
"""The status-bar panel in the real window while a transfer runs: the app is started the way
`make run` starts it, with a tray host; the main page starts a throttled download from the test
service the way its download watcher does (row on the board, then download_remote_file), and a
click on the tray icon shows the panel under the icon with that row moving. Page calls go
through WebKit's remote inspector (inspector_eval.mjs), so the app runs unchanged.

Run as: window_tray_rows.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service)."""
import json
import os
import secrets
import subprocess
import sys
import tempfile
import time
import urllib.request

import window_tools
from window_tools import answered_home, free_port, geometry, screenshot, wait_for, windows, xdotool

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:5]
SIZE = 3 * 1024 * 1024
RATE = 256 * 1024  # bytes a second: the download runs about 12 s
ROW_ID = "download:/tray-rows.bin"


def admin(service, path, body):
    request = urllib.request.Request(f"http://127.0.0.1:{service['admin']}{path}", data=json.dumps(body).encode(),
                                     headers={"content-type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=20) as reply:
        return json.load(reply)


def page(inspector, window, expression):
    return window_tools.page(INSPECTOR_EVAL, inspector, window, expression)


def report_row(inspector):
    row = {"id": ROW_ID, "direction": "download", "name": "tray-rows.bin", "source": "Auto-download",
           "bytesTotal": SIZE}
    sync = {"queued": 0, "queuedFiles": [], "queuedBytes": 0, "queuedUnknown": 0, "active": [row]}
    # The main window's board bridge pushes its own rows on every panel refresh; this row,
    # reported from outside the bridge, is sent again after each of those pushes.
    return page(inspector, "main", f"""(async () => {{
        const shell = window.__FERRY_LANE__;
        const report = () => shell.invoke("transfer_sync", {json.dumps(sync)});
        await shell.event.listen("menu-bar-activity", () => void report());
        await report();
        return "reported";
    }})()""")


def start_download(inspector, credential, destination):
    args = {"localPath": destination, "authMode": "direct", "apiKey": credential, "expectedSize": SIZE,
            "progressId": ROW_ID,
            "downloadUrl": "https://storage.ferrylane.localhost/api/v2/user/files?path=%2Ftray-rows.bin"}
    return page(inspector, "main", f"""(() => {{
        window.__download = window.__FERRY_LANE__.invoke("download_remote_file", {json.dumps(args)})
            .then(() => "done", (e) => String(e));
        return "started";
    }})()""")


def panel_rows(inspector):
    return page(inspector, "status-bar",
                "document.querySelector('section[aria-label=\"Uploads and downloads\"]')?.textContent ?? ''")


def main():
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    credential = "tray-rows-" + secrets.token_hex(6)
    admin(service, "/files", {"credential": credential, "path": "/tray-rows.bin", "text": "x" * SIZE})
    admin(service, "/rules", {"credential": credential, "role": "storage", "path": "/api/v2/user/files",
                              "faults": {"throttleBytesPerSecond": RATE}})

    home = answered_home("fl-tray-rows-")
    inspector = f"127.0.0.1:{free_port()}"
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "24", "--SetDockType", "false", "--expand", "false"],
                            stderr=subprocess.DEVNULL)
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=inspector),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))
        wait_for("the main page", lambda: _answers(inspector))
        assert report_row(inspector) == "reported"

        def icons():
            return [(w, geometry(w)) for w in windows("--onlyvisible", "--name", "^ferrylane-desktop$")
                    if 1 < geometry(w)["WIDTH"] < 100 and 1 < geometry(w)["HEIGHT"] < 100]
        _, icon = wait_for("the tray icon", icons)[0]
        xdotool("mousemove", "--sync", str(icon["X"] + icon["WIDTH"] // 2), str(icon["Y"] + icon["HEIGHT"] // 2))
        xdotool("click", "1")
        placed = wait_for("the panel", lambda: [geometry(w) for w in windows("--onlyvisible", "--name", "^Ferry Lane$")
                                                 if geometry(w)["WIDTH"] == 340])[0]
        assert abs(placed["Y"] - (icon["Y"] + icon["HEIGHT"] + 6)) <= 2, (placed, icon)

        # The download starts only once the panel shows its row: on a busy machine it could
        # otherwise end before the panel is open, and its row would never be seen moving.
        first = wait_for("the download's row", lambda: _row(panel_rows(inspector)))
        assert start_download(inspector, credential, os.path.join(home, "tray-rows.bin")) == "started"
        try:
            later = wait_for("the row to move",
                             lambda: (lambda now: now if now and now != first else None)(_row(panel_rows(inspector))))
        except AssertionError:
            download = page(inspector, "main", "Promise.race([window.__download, "
                                               "new Promise((r) => setTimeout(() => r('still running'), 100))])")
            print(f"row stayed {first!r}; panel now {panel_rows(inspector)!r}; download: {download!r}")
            raise
        # Each panel round the bridge sends its own rows, without this one, and the listener above
        # sends it again: a read can fall between the two and find no row at all.
        text = wait_for("the row with the time left",
                        lambda: (lambda now: now if "tray-rows.bin" in now and "left" in now else None)(panel_rows(inspector)))
        screenshot(OUT_DIR, "window-status-bar-panel.png")
        print(f"panel row moved: {first!r} -> {later!r}")
        outcome = wait_for("the download to end", lambda: page(inspector, "main", "window.__download"), seconds=60)
        assert outcome == "done", outcome
        with open(os.path.join(home, "tray-rows.bin"), "rb") as file:
            assert len(file.read()) == SIZE
        print("real-window panel with a live row passed")
    except BaseException:
        app.terminate()
        print(app.communicate(timeout=30)[0])
        raise
    finally:
        for process in (app, tray):
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)


def _answers(inspector):
    try:
        return page(inspector, "main", "typeof window.__FERRY_LANE__") == "object"
    except AssertionError:
        return False


def _row(text):
    """The download row's progress text ("Downloading · 512 KB of 3.1 MB", ...), or None."""
    start = text.find("tray-rows.bin")
    return text[start:start + 80] if start >= 0 and "of" in text[start:] else None


if __name__ == "__main__":
    main()
