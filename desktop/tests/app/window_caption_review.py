#!/usr/bin/env python3
"""The caption workspace's Review tab in the real window, signed in as the demo account: the
pending photos seeded at the test service show as tiles, one opened in the review dialog is
approved, and the service holds it as approved while the next one shows. Page calls go through
WebKit's remote inspector; a screenshot lands in OUT_DIR.

Run as: window_caption_review.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service)."""
import json
import os
import sys
import urllib.request

from window_sign_in import open_caption_workspace, page_shows, running_app, sign_in_as_demo
from window_tools import screenshot, wait_for

OUT_DIR = sys.argv[4]
NAMES = ["window-review-1.jpg", "window-review-2.jpg"]


def admin(service, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{service['admin']}{path}", data=data,
                                     headers={"content-type": "application/json"}, method=method)
    with urllib.request.urlopen(request, timeout=20) as reply:
        return json.load(reply)


def seeded(service):
    items = admin(service, "GET", "/caption/state?username=demo")["items"]
    return {item["filePath"].split("/")[-1]: item for item in items if item["filePath"].split("/")[-1] in NAMES}


def click_text(inspector, selector, text):
    return page_shows(inspector, "main", f"""(() => {{
        const found = [...document.querySelectorAll({json.dumps(selector)})].find((e) => e.textContent.trim().startsWith({json.dumps(text)}));
        found?.click();
        return Boolean(found);
    }})()""")


def main():
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    for item in seeded(service).values():
        if item["status"] == "pending":
            admin(service, "POST", "/caption/review", {"username": "demo", "id": item["id"], "status": "rejected"})
    admin(service, "POST", "/caption/seed", {
        "username": "demo", "config": {"enabled": True, "paused": False, "localCaptionActive": False, "watchFolder": "/Storage/in"},
        "items": [{"filePath": f"/Storage/in/{name}", "createdAt": f"2026-01-03T00:00:0{9 - at}.000Z"} for at, name in enumerate(NAMES)]})
    ids = {name: item["id"] for name, item in seeded(service).items() if item["status"] == "pending"}
    try:
        with running_app() as (window, settings, inspector):
            sign_in_as_demo(window, settings, inspector)
            open_caption_workspace(inspector)
            wait_for("the Review tab", lambda: click_text(inspector, "[role=tab]", "Review ("), seconds=30)
            tiles = "[...document.querySelectorAll('.review-pending [data-tile-id]')].map((t) => t.dataset.tileId)"
            wait_for("the seeded tiles", lambda: page_shows(
                inspector, "main", f"{json.dumps(sorted(ids.values()))}.every((id) => {tiles}.includes(id))"), seconds=60)
            print("ok - the Review tab shows the pending photos as tiles")

            first = ids[NAMES[0]]
            assert page_shows(inspector, "main", f"(document.querySelector('[data-tile-id=\"{first}\"]')?.click(), true)")
            wait_for("the review dialog", lambda: page_shows(
                inspector, "main", f"document.querySelector('.review-header h2')?.textContent === {json.dumps(NAMES[0])}"), seconds=30)
            wait_for("the approve button", lambda: click_text(inspector, "[role=dialog] button", "Approve"), seconds=10)
            wait_for("the approval at the service", lambda: seeded(service)[NAMES[0]]["status"] == "approved", seconds=30)
            wait_for("the next photo", lambda: page_shows(
                inspector, "main", f"document.querySelector('.review-header h2')?.textContent === {json.dumps(NAMES[1])}"), seconds=30)
            screenshot(OUT_DIR, "window-caption-review.png")
            print("ok - a photo approved in the review dialog is approved at the service and the next one shows")
    finally:
        for item in seeded(service).values():
            if item["status"] == "pending":
                admin(service, "POST", "/caption/review", {"username": "demo", "id": item["id"], "status": "rejected"})


if __name__ == "__main__":
    main()
