#!/usr/bin/env python3
"""The status-bar panel in the real window while a transfer runs: the app is started the way
`make run` starts it, with a tray host, and signed in with the demo account's e-mail code; its
download watch on a Storage folder sees a new file there and downloads it slowly, and a click on
the tray icon shows the panel under the icon with that download's row moving. Page state is read
through WebKit's remote inspector (inspector_eval.mjs), so the app runs unchanged.

Run as: window_tray_rows.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service)."""
import json
import os
import secrets
import subprocess
import sys
import time
import urllib.parse
import urllib.request

import window_tools
from window_sign_in import page_shows, sign_in_as_demo
from window_tools import answered_home, free_port, geometry, screenshot, wait_for, windows, xdotool

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:5]
SIZE = 3 * 1024 * 1024
RATE = 256 * 1024  # bytes a second: the download runs about 12 s
BOARD_NOW = "window.__FERRY_LANE__.invoke('transfer_board_snapshot', {})"  # the back end's board, unread by the panel
STORAGE_KEY = "key_demo"  # the demo account's storage server key on the test service


def admin(service, path, body):
    request = urllib.request.Request(f"http://127.0.0.1:{service['admin']}{path}", data=json.dumps(body).encode(),
                                     headers={"content-type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=20) as reply:
        return json.load(reply)


def page(inspector, window, expression):
    return window_tools.page(INSPECTOR_EVAL, inspector, window, expression)


def watching_home(watched, local):
    """A fresh home whose settings watch the Storage folder `watched` into `local`, quietly."""
    home = answered_home("fl-tray-rows-")
    settings = os.path.join(home, "Library/Application Support/com.ferrylane.desktop/settings.json")
    with open(settings, encoding="utf-8") as file:
        stored = json.load(file)
    stored["appSettings"].update({"watching": True, "watchFolder": watched, "localFolder": local,
                                  "playSound": False, "showAlerts": False})
    with open(settings, "w", encoding="utf-8") as file:
        json.dump(stored, file)
    return home, settings


def listings_of(service, folder):
    """How many times the demo account has listed folder on the storage server."""
    query = urllib.parse.urlencode({"credential": STORAGE_KEY, "path": "/api/v2/user/dirs"})
    with urllib.request.urlopen(f"http://127.0.0.1:{service['admin']}/journal?{query}", timeout=20) as reply:
        entries = json.load(reply)["entries"]
    wanted = urllib.parse.quote(folder, safe="")
    return sum(1 for entry in entries if f"path={wanted}" in entry["url"])


def storage_requests(service, path, naming, since):
    """The demo account's storage requests under path that name `naming`: (method, url, ms after `since`)."""
    query = urllib.parse.urlencode({"credential": STORAGE_KEY, "path": path})
    with urllib.request.urlopen(f"http://127.0.0.1:{service['admin']}/journal?{query}", timeout=20) as reply:
        entries = json.load(reply)["entries"]
    wanted = urllib.parse.quote(naming, safe="")
    return [(e["method"], e["url"], e["time"] - round(since * 1000)) for e in entries if wanted in e["url"]]


def service_requests(service, folder, since):
    """The service's Storage calls (listings, download tickets) about folder: (action, path, ms after `since`)."""
    with urllib.request.urlopen(f"http://127.0.0.1:{service['admin']}/journal?path=/api/storage/files", timeout=20) as reply:
        entries = json.load(reply)["entries"]
    return [((e.get("json") or {}).get("action"), (e.get("json") or {}).get("path"), e["time"] - round(since * 1000))
            for e in entries if folder in str((e.get("json") or {}).get("path", ""))]


def panel_rows(inspector):
    return page(inspector, "status-bar",
                "document.querySelector('section[aria-label=\"Uploads and downloads\"]')?.textContent ?? ''")


def main():
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    watched = f"/Storage/tray-rows-{secrets.token_hex(4)}"
    admin(service, "/files", {"credential": STORAGE_KEY, "path": watched, "kind": "dir"})
    local = os.path.join(answered_home("fl-tray-rows-local-"), "Incoming")
    os.makedirs(local)
    home, settings = watching_home(watched, local)
    inspector = f"127.0.0.1:{free_port()}"
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "24", "--SetDockType", "false", "--expand", "false"],
                            stderr=subprocess.DEVNULL)
    app = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=inspector),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        main_window = wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))[0]
        wait_for("the sign-in screen", lambda: page_shows(
            inspector, "main", "document.querySelector('[data-screen=sign-in] input[type=email]')"), seconds=60)
        sign_in_as_demo(main_window, settings, inspector)

        def icons():
            return [(w, geometry(w)) for w in windows("--onlyvisible", "--name", "^ferrylane-desktop$")
                    if 1 < geometry(w)["WIDTH"] < 100 and 1 < geometry(w)["HEIGHT"] < 100]
        _, icon = wait_for("the tray icon", icons)[0]
        xdotool("mousemove", "--sync", str(icon["X"] + icon["WIDTH"] // 2), str(icon["Y"] + icon["HEIGHT"] // 2))
        xdotool("click", "1")
        placed = wait_for("the panel", lambda: [geometry(w) for w in windows("--onlyvisible", "--name", "^Ferry Lane$")
                                                 if geometry(w)["WIDTH"] == 340])[0]
        assert abs(placed["Y"] - (icon["Y"] + icon["HEIGHT"] + 6)) <= 2, (placed, icon)

        # The file arrives only once the panel is open and the watch's first listing of its empty
        # folder has ended (a file present then is never downloaded): a second listing starts
        # only after the first. It is slowed down so its row is seen moving.
        waiting_since = time.time()
        try:
            wait_for("the watch's first listing", lambda: listings_of(service, watched) >= 2, seconds=60)
        except AssertionError:
            print(f"no second listing; the storage requests naming the folder (ms after the wait began): {storage_requests(service, '/api/v2/user/', watched, waiting_since)}; "
                  f"the service's: {service_requests(service, watched, waiting_since)}")
            raise
        admin(service, "/rules", {"credential": STORAGE_KEY, "role": "storage", "path": "/api/v2/user/files",
                                  "method": "GET", "query": {"path": f"{watched}/tray-rows.bin"},
                                  "faults": {"throttleBytesPerSecond": RATE}, "times": 1})
        admin(service, "/files", {"credential": STORAGE_KEY, "path": f"{watched}/tray-rows.bin", "text": "x" * SIZE})
        made = time.time()
        try:
            first = wait_for("the download's row", lambda: _row(panel_rows(inspector)), seconds=60)
        except AssertionError:
            # Tells apart a download that was not slowed, a panel that stopped reading the board
            # and a board the main window did not tell.
            shown = [geometry(w) for w in windows("--onlyvisible", "--name", "^Ferry Lane$")]
            print(f"no row; panel windows shown: {shown}; panel: {panel_rows(inspector)!r}; panel page: "
                  f"{page(inspector, 'status-bar', 'document.visibilityState')}; board now: "
                  f"{page(inspector, 'status-bar', BOARD_NOW)}; "
                  f"local folder (name, size, s after the file was made): "
                  f"{[(n, os.path.getsize(os.path.join(local, n)), round(os.path.getmtime(os.path.join(local, n)) - made, 1)) for n in os.listdir(local)]}; "
                  f"asked for the file (ms after it was made): "
                  f"{storage_requests(service, '/api/v2/user/files', f'{watched}/tray-rows.bin', made)}; main page: "
                  f"{page(inspector, 'main', 'document.body.innerText.slice(0, 600)')!r}")
            raise
        later = wait_for("the row to move", lambda: (lambda now: now if now and now != first else None)(_row(panel_rows(inspector))))
        text = wait_for("the row with the time left",
                        lambda: (lambda now: now if "tray-rows.bin" in now and "left" in now else None)(panel_rows(inspector)))
        screenshot(OUT_DIR, "window-status-bar-panel.png")
        print(f"panel row moved: {first!r} -> {later!r}")
        landed = os.path.join(local, "tray-rows.bin")
        wait_for("the download on this computer", lambda: os.path.exists(landed) and os.path.getsize(landed) == SIZE,
                 seconds=60)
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


def _row(text):
    """The download row's progress text ("Downloading · 512 KB of 3.1 MB", ...), or None."""
    start = text.find("tray-rows.bin")
    return text[start:start + 80] if start >= 0 and "of" in text[start:] else None


if __name__ == "__main__":
    main()
