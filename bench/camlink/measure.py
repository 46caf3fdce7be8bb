#!/usr/bin/env python3
"""camlink beside gphoto2 on libgphoto2's directory driver, on cards prepared here.

1. Catalogue: a card of 5,000 shots from an earlier day. camlink's time from start to its
   catalogue line (listing, file information and every decision) beside `gphoto2 --list-files`
   on the same card.
2. Downloads: a card of 1,000 new shots. camlink's time from start to its 1,000th file line
   beside `gphoto2 --get-all-files` on the same card, and camlink's resident memory after the
   100th and the 1,000th shot.
Each figure is the median of nine runs in alternating rounds, each into a fresh folder.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from figure import figure  # noqa: E402

CAMLINK = sys.argv[1]
SHOT_BYTES = 100 * 1024


def make_card(root, count, modified, size):
    payload = os.urandom(size)
    for i in range(count):
        folder = os.path.join(root, "DCIM", f"{100 + i // 1000}TEST")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"IMG_{i:04d}.JPG")
        with open(path, "wb") as out:
            out.write(payload)
        os.utime(path, (modified, modified))


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_camlink(card, dest, start, until):
    """Starts camlink and reads lines until until(line, state) says stop; answers seconds."""
    env = dict(os.environ, FL_CAMLINK_TEST_CARD=card)
    began = time.monotonic()
    tool = subprocess.Popen([CAMLINK, dest, "keep", str(start)], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    state = {"files": 0, "rss": {}}
    try:
        for raw in tool.stdout:
            line = json.loads(raw)
            if line["event"] == "file":
                state["files"] += 1
                if state["files"] in (100, 1000):
                    state["rss"][state["files"]] = rss_kib(tool.pid)
            if until(line, state):
                break
        return time.monotonic() - began, state
    finally:
        tool.kill()
        tool.wait()


def timed(argv, cwd):
    began = time.monotonic()
    subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - began


def peer(card, *args):
    return ["gphoto2", "--camera", "Directory Browse", "--port", f"disk:{card}", *args]


RUNS = 9


def medians(ours, theirs):
    """Runs both sides RUNS times in alternating rounds, who goes first changing every round,
    so a moment of load on the shared machine hits both alike; answers each side's median
    seconds and the last result of ours."""
    ours_runs, their_runs = [], []
    for i in range(RUNS):
        for side, runs in ((ours, ours_runs), (theirs, their_runs))[:: 1 if i % 2 == 0 else -1]:
            runs.append(side(i))
    if os.environ.get("BENCH_VERBOSE"):
        for name, runs in (("ours", ours_runs), ("peer", their_runs)):
            print(f"  {name} runs:", ", ".join(f"{r[0]:.3f} s" for r in runs))
    return (statistics.median(r[0] for r in ours_runs), statistics.median(r[0] for r in their_runs),
            ours_runs[-1][1])


def fresh(work, name):
    path = os.path.join(work, name)
    os.mkdir(path)
    return path


def main():
    work = tempfile.mkdtemp(prefix="camlink-bench-")
    try:
        now = int(time.time())
        card = os.path.join(work, "old-card")
        make_card(card, 5000, now - 86400, 64)
        ours, theirs, _ = medians(
            lambda i: run_camlink(card, fresh(work, f"catalogue-{i}"), now,
                                  lambda line, _: "still opening" in line.get("message", "")),
            lambda i: (timed(peer(card, "--list-files"), work), None))
        figure("camlink catalogue of 5000 shots", "s", ours, "gphoto2 --list-files", theirs, "lower")

        card = os.path.join(work, "new-card")
        make_card(card, 1000, now, SHOT_BYTES)

        def ours_once(i):
            dest = fresh(work, f"camlink-{i}")
            result = run_camlink(card, dest, now, lambda _, s: s["files"] == 1000)
            assert len(os.listdir(dest)) == 1000
            return result

        def theirs_once(i):
            dest = fresh(work, f"gphoto2-{i}")
            result = timed(peer(card, "--get-all-files"), dest)
            assert len(os.listdir(dest)) == 1000
            return result, None

        ours, theirs, state = medians(ours_once, theirs_once)
        figure(f"camlink, 1000 shots of {SHOT_BYTES // 1024} KiB", "s", ours, "gphoto2 --get-all-files", theirs, "lower")
        print(f"camlink memory: {state['rss'].get(100, 0)} KiB after 100 shots, "
              f"{state['rss'].get(1000, 0)} KiB after 1000")
    finally:
        shutil.rmtree(work)


main()
