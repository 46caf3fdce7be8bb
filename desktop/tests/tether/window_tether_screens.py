#!/usr/bin/env python3
"""The stage and preview windows' screens in the real application on Xorg's dummy driver with two
displays (1920x1080+0+0 and 2560x1440+1920+0). The main page sends what the viewer sends: the
stage on the second display shows the photo on black; the preview opens at 1280 x 800, follows
the arrow keys typed into it, asks the main window to close on Escape, and every window hears
tether-preview-closed once. Page calls go through WebKit's remote inspector.

Run as: window_tether_screens.py PROGRAM INSPECTOR_EVAL OUT_DIR (inside dbus-run-session). Exits 77
(skipped) where Xorg cannot be started, as the stage window test does."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
from window_tools import answer_finder_question, geometry, pixel, wait_for, windows, xdotool  # noqa: E402
from window_stage import App, first_display_and_second_mode, start_xorg, xrandr  # noqa: E402

PROGRAM, INSPECTOR_EVAL, OUT_DIR = sys.argv[1:4]
PHOTO_COLOUR = (200, 60, 30)


def page(app, window, expression):
    done = subprocess.run(["node", INSPECTOR_EVAL, app.inspector, window, expression], capture_output=True, text=True,
                          timeout=30)
    if done.returncode != 0:
        raise AssertionError(done.stderr.strip())
    return json.loads(done.stdout)


def maybe(app, window, expression):
    try:
        return page(app, window, expression)
    except AssertionError:
        return None


def invoke(app, command, args):
    return page(app, "main", f"""window.__FERRY_LANE__.invoke({json.dumps(command)}, {json.dumps(args)})
        .then((value) => ({{ok: value}}), (error) => ({{error: String(error)}}))""")


def make_photos(folder):
    """Three 3:2 JPEGs of one flat colour each: the first is the stage's."""
    paths = []
    for n, colour in enumerate([PHOTO_COLOUR, (30, 160, 60), (40, 60, 200)], start=1):
        flat = os.path.join(folder, f"flat{n}.v")
        subprocess.run(["vips", "black", flat, "3000", "2000", "--bands", "3"], check=True)
        path = os.path.join(folder, f"DSC_000{n}.JPG")
        subprocess.run(["vips", "linear", flat, f"{path}[Q=90]", "1 1 1", " ".join(map(str, colour)), "--uchar"], check=True)
        paths.append(path)
    return paths


def close_to(seen, colour, slack=24):
    return all(abs(int(a) - b) <= slack for a, b in zip(seen.split(","), colour))


def main():
    folder = tempfile.mkdtemp(prefix="fl-tether-screens-")
    answer_finder_question(folder)
    photos = make_photos(folder)
    shots = [{"id": p, "name": os.path.basename(p), "path": p, "at": 1700000000000 + i} for i, p in enumerate(photos)]
    server = start_xorg(folder)
    try:
        first_display_and_second_mode()
        xrandr("--output", "DUMMY1", "--mode", "2560x1440", "--pos", "1920x0")
        xrandr("-q")
        with App(folder) as app:
            # The viewer's part: answer each screen's ready event, and close the preview when asked.
            page(app, "main", f"""(() => {{
                const api = window.__FERRY_LANE__;
                window.previewClosed = 0;
                api.event.listen("tether-preview-closed", () => (window.previewClosed += 1));
                api.event.listen("tether-stage-ready", () => api.event.emit("tether-stage-image", {json.dumps({"name": shots[0]["name"], "path": photos[0]})}));
                api.event.listen("tether-preview-ready", () => api.event.emit("tether-preview-show", {json.dumps({"shots": shots, "index": 0, "thumbs": {}})}));
                api.event.listen("tether-preview-close-request", () => api.invoke("set_tether_preview", {{open: false}}));
                return true;
            }})()""")

            assert invoke(app, "set_tether_stage", {"open": True}) == {"ok": None}
            wait_for("the stage's photo", lambda: maybe(app, "tether-stage", "document.querySelector('.tether-stage img')?.complete && document.querySelector('.tether-stage img').naturalWidth > 0"), 60)
            os.makedirs(OUT_DIR, exist_ok=True)
            shot = os.path.join(OUT_DIR, "window-tether-stage.png")

            # The 3:2 photo fitted to 2560 x 1440 is 2160 wide: black bars at both sides.
            def painted():
                subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
                return close_to(pixel(shot, 1920 + 1280, 720), PHOTO_COLOUR) and close_to(pixel(shot, 1920 + 40, 720), (0, 0, 0), 8)
            wait_for("the photo on black on the second display", painted, 30)
            assert invoke(app, "set_tether_stage", {"open": False}) == {"ok": None}

            assert invoke(app, "set_tether_preview", {"open": True}) == {"ok": None}
            window = wait_for("the preview window", lambda: windows("--onlyvisible", "--name", "^Preview$"))[0]
            box = geometry(window)
            assert (box["WIDTH"], box["HEIGHT"]) == (1280, 800), box
            current = "document.querySelector('.tether-filmstrip .is-current')?.getAttribute('aria-label')"
            wait_for("the first shot", lambda: maybe(app, "tether-preview", current) == "DSC_0001.JPG", 60)
            xdotool("windowfocus", "--sync", window)
            xdotool("key", "--clearmodifiers", "Right")
            wait_for("the second shot", lambda: maybe(app, "tether-preview", current) == "DSC_0002.JPG")
            xdotool("key", "--clearmodifiers", "Right", "Right")
            wait_for("the last shot", lambda: maybe(app, "tether-preview", current) == "DSC_0003.JPG")
            xdotool("key", "--clearmodifiers", "Escape")
            wait_for("the preview to close", lambda: not windows("--onlyvisible", "--name", "^Preview$"))
            wait_for("the closed event", lambda: page(app, "main", "window.previewClosed") == 1)
            time.sleep(1)
            assert page(app, "main", "window.previewClosed") == 1, "heard more than once"
        print("real-window tether screens passed")
    finally:
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
