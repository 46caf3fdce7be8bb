#!/usr/bin/env python3
"""The watch setup window in the real application, with the Finder drive running: opened through
open_finder_watch_settings for a folder without a watch, "Copy to folder" without a folder gives
"Choose a folder on this Mac." and saves nothing; opened again for a folder that copies to this
Mac, "Start Watching For New Files" saves the chosen length, list_finder_watches shows the watch
with its relay, and the window closes. Page calls go through WebKit's remote inspector.

Run as: window_watch_setup.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service)."""
import json
import os
import secrets
import subprocess
import sys
import urllib.request

from window_tools import answered_home, free_port, page, screenshot, wait_for, windows

RUN_SCRIPT, BUILD_DIR, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:5]


def admin(service, path, body):
    request = urllib.request.Request(f"http://127.0.0.1:{service['admin']}{path}", data=json.dumps(body).encode(),
                                     headers={"content-type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=20) as reply:
        return json.load(reply)


class App:
    def __init__(self, inspector):
        self.inspector = inspector

    def eval(self, window, expression):
        return page(INSPECTOR_EVAL, self.inspector, window, expression)

    def invoke(self, command, args):
        return self.eval("main", f"""window.__FERRY_LANE__.invoke({json.dumps(command)}, {json.dumps(args)})
            .then((value) => ({{ ok: value }}), (error) => ({{ error: String(error) }}))""")

    def ready(self, window, expression):
        try:
            return self.eval(window, expression)
        except AssertionError:
            return None

    def click(self, window, text):
        """Clicks the button or the label whose text is `text`; true when there was one."""
        return self.eval(window, f"""(() => {{
            const found = [...document.querySelectorAll("button, label")].find((e) => e.textContent.trim() === {json.dumps(text)});
            if (found) found.click();
            return Boolean(found);
        }})()""")


def shown(app, text):
    return app.ready("finder-watch", f"document.body.innerText.includes({json.dumps(text)})")


def main():
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    credential = "window-watch-" + secrets.token_hex(6)
    for folder in ("/Storage", "/Storage/A", "/Storage/B"):
        admin(service, "/files", {"credential": credential, "path": folder, "kind": "dir"})
    home = answered_home("fl-window-watch-")
    relay = os.path.join(home, "Arrivals")
    os.makedirs(relay)
    app = App(f"127.0.0.1:{free_port()}")
    process = subprocess.Popen([RUN_SCRIPT, BUILD_DIR], env=dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=app.inspector),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        wait_for("the main page", lambda: app.ready("main", "typeof window.__FERRY_LANE__") == "object")
        started = app.invoke("start_file_provider", {
            "serverUrl": "https://storage.ferrylane.localhost", "apiKey": credential, "accessToken": None,
            "appToken": credential, "username": "window-watch", "appApiBase": "https://app.ferrylane.localhost",
            "planKey": "basic"})
        assert started.get("ok", {}).get("running") is True, started

        assert app.invoke("open_finder_watch_settings", {"path": "/Storage/A"}) == {"ok": None}
        wait_for("the watch window", lambda: windows("--onlyvisible", "--name", "^Watch Folder Setup$"))
        wait_for("the folder card", lambda: shown(app, "Watching this folder"))
        assert app.click("finder-watch", "Copy to folder")
        assert app.click("finder-watch", "Start Watching For New Files")
        wait_for("the missing folder", lambda: shown(app, "Choose a folder on this Mac."))
        assert app.invoke("list_finder_watches", {})["ok"]["watches"] == []

        watch = {"path": "/Storage/B", "seconds": 7200, "nested": False, "relay": "copy", "relayFolder": relay}
        assert app.invoke("set_finder_watch_duration", watch) == {"ok": None}
        assert app.invoke("open_finder_watch_settings", {"path": "/Storage/B"}) == {"ok": None}
        wait_for("the second folder", lambda: shown(app, relay) and not shown(app, "Choose a folder on this Mac."))
        app.eval("finder-watch", """(() => {
            const select = document.querySelector("select");
            select.value = "86400";
            select.dispatchEvent(new Event("change", { bubbles: true }));
            return true;
        })()""")
        screenshot(OUT_DIR, "window-watch-setup.png")
        assert app.click("finder-watch", "Start Watching For New Files")
        wait_for("the window to close", lambda: not windows("--onlyvisible", "--name", "^Watch Folder Setup$"))
        watches = app.invoke("list_finder_watches", {})["ok"]["watches"]
        saved = [{key: w[key] for key in ("path", "seconds", "nested", "relay", "relayFolder")} for w in watches]
        assert saved == [{"path": "/Storage/B", "seconds": 86400, "nested": False, "relay": "copy", "relayFolder": relay}], saved
        assert app.invoke("stop_file_provider", {}) == {"ok": None}
        print("real-window watch setup passed")
    except BaseException:
        process.terminate()
        print(process.communicate(timeout=30)[0])
        raise
    finally:
        if process.poll() is None:
            process.terminate()
            process.wait(timeout=30)


if __name__ == "__main__":
    main()
