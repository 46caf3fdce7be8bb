#!/usr/bin/env python3
"""The caption workspace's Face library tab in the real window, signed in as the demo account: a
library person's cover photo comes through the real caption cache and shows, and a squad typed
into the team list card is saved and shows up in the library. Page calls go through WebKit's
remote inspector; a screenshot lands in OUT_DIR.

Run as: window_face_library.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service)."""
import base64
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

from window_sign_in import open_caption_workspace, page_shows, running_app, sign_in_as_demo
from window_tools import screenshot, wait_for

OUT_DIR = sys.argv[4]


def admin(service, path, body):
    request = urllib.request.Request(f"http://127.0.0.1:{service['admin']}{path}", data=json.dumps(body).encode(),
                                     headers={"content-type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=20) as reply:
        return json.load(reply)


def cover_photo():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "cover.jpg")
        subprocess.run(["vips", "black", path, "48", "48", "--bands", "3"], check=True, timeout=30)
        with open(path, "rb") as file:
            return base64.b64encode(file.read()).decode()


# Sets a field the way typing does, so that the page's handlers see the new value.
FILL = """((label, value) => {
    const field = [...document.querySelectorAll('.team-list input')].find((e) => e.getAttribute('aria-label') === label
        || e.closest('label')?.querySelector('.caption-field-label')?.textContent === label);
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
})"""


def click(inspector, selector_text):
    selector, text = selector_text
    return page_shows(inspector, "main", f"""(() => {{
        const found = [...document.querySelectorAll({json.dumps(selector)})].find((e) => e.textContent.trim() === {json.dumps(text)});
        found?.click();
        return Boolean(found);
    }})()""")


def main():
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    reference = {"id": "window-cover-1", "thumbnailUrl": "/api/caption/thumbnail/window-cover-1"}
    admin(service, "/caption/seed", {
        "username": "demo", "groups": [], "images": {"window-cover-1": cover_photo()},
        "people": [{"personId": "p-window", "personName": "Wren Ash", "groupIds": [], "namePrefix": "", "nameSuffix": "",
                    "recognitionNumber": "", "references": [reference]}]})
    try:
        with running_app() as (window, settings, inspector):
            sign_in_as_demo(window, settings, inspector)
            open_caption_workspace(inspector)
            wait_for("the Face library tab", lambda: click(inspector, ("[role=tab]", "Face library")), seconds=30)
            wait_for("the cover photo", lambda: page_shows(
                inspector, "main", "[...document.querySelectorAll('.face-library-person')].some((card) => card.textContent.includes('Wren Ash')"
                " && (card.scrollIntoView(), card.querySelector('img')?.naturalWidth === 48))"), seconds=60)
            print("ok - a library person shows with the cover photo from the caption cache")

            assert click(inspector, ("[role=tab]", "Create team list"))
            time.sleep(0.3)
            assert page_shows(inspector, "main", f"{FILL}('Team name', 'Kites')")
            assert page_shows(inspector, "main", f"{FILL}('Player name', 'Rue Park')")
            wait_for("the save button", lambda: click(inspector, ("button", "Save 1 player")), seconds=10)
            wait_for("the saved squad", lambda: page_shows(
                inspector, "main", "document.body.textContent.includes('Saved 1 player to Kites.')"
                " && [...document.querySelectorAll('.face-library-person')].some((card) => card.textContent.includes('Rue Park'))"),
                seconds=30)
            screenshot(OUT_DIR, "window-face-library.png")
            print("ok - a squad typed into the team list shows up in the library")
    finally:
        admin(service, "/caption/seed", {"username": "demo", "groups": [], "people": []})


if __name__ == "__main__":
    main()
