#!/usr/bin/env python3
"""The Viewer workspace in the real window: signed in with the e-mail code, the workspace opened,
a local folder of photos chosen in its folder panel shows a tile per photo with its preview, and
a screenshot of it lands in the artefacts folder. Page calls go through WebKit's remote inspector.

Run as: window_viewer.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service)."""
import os
import shutil
import subprocess
import time

from window_sign_in import OUT_DIR, page_shows, running_app, sign_in_as_demo
from window_tools import screenshot, wait_for


def photos(folder, count):
    os.makedirs(folder)
    first = os.path.join(folder, "IMG_0000.jpg")
    subprocess.run(["vips", "black", first + ".v", "64", "48"], check=True)
    subprocess.run(["vips", "jpegsave", first + ".v", first], check=True)
    os.remove(first + ".v")
    for i in range(1, count):
        shutil.copyfile(first, os.path.join(folder, f"IMG_{i:04d}.jpg"))


def main():
    with running_app() as (window, settings, inspector):
        home = settings.split("/Library/")[0]
        photos(os.path.join(home, "Shoot"), 12)
        sign_in_as_demo(window, settings, inspector)
        page_shows(inspector, "main", "(document.querySelector('[aria-describedby=workspace-viewer-about]')?.click(), true)")
        wait_for("the folder panel", lambda: page_shows(
            inspector, "main", "[...document.querySelectorAll('.viewer-folder-name')].some((b) => b.textContent === 'Shoot')"), seconds=60)
        page_shows(inspector, "main", "([...document.querySelectorAll('.viewer-folder-name')].find((b) => b.textContent === 'Shoot').click(), true)")
        wait_for("twelve tiles with previews", lambda: page_shows(
            inspector, "main", "document.querySelectorAll('.viewer-tile img[src^=\"data:image/jpeg\"]').length === 12"), seconds=60)
        time.sleep(0.5)
        screenshot(OUT_DIR, "window-viewer.png")
    print("ok - the Viewer shows a local folder in the real window")


if __name__ == "__main__":
    main()
