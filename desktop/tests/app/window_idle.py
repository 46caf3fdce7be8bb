#!/usr/bin/env python3
"""The signed-in app left alone with only its main window shown must cost almost nothing: after
signing in with the demo account's e-mail code and letting the first loads settle, the app and
every process it started use at most twice the goal of 0.3 % of a core over the measured
seconds; the windows of the app's own pages share one web process, the sign-in pop-up keeping
one of its own; the storage quota is fetched
once, not once per window. CPU, the web processes and the resident memory (the sum over the app
and its children, and their proportional share) land in OUT_DIR/window-idle.json.

Run as: window_idle.py RUN_SCRIPT BUILD_DIR INSPECTOR_EVAL OUT_DIR (inside with-xvfb and
dbus-run-session, with FL_TEST_SERVICE naming the running test service). FL_IDLE_SECONDS sets the
measured time."""
import json
import os
import sys
import time
import urllib.parse
import urllib.request

from window_sign_in import running_app, sign_in_as_demo
from window_tools import wait_for, xdotool

OUT_DIR = sys.argv[4]
SECONDS = float(os.environ.get("FL_IDLE_SECONDS", "15"))
GOAL_PERCENT = 0.3
# The first loads after sign-in (the pages, the header's usage, the panel's start) end within a
# few seconds, but what they leave behind is collected later: the sign-in's scripting contexts
# close about ten seconds after it, and each web process's first garbage collections come some
# 20-24 s after it (up to 40 ms each). Measured before those, a window catches one-time work of
# the sign-in, not what the idle app costs.
SETTLE_SECONDS = 30
TICK = os.sysconf("SC_CLK_TCK")


def parent_of():
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8") as file:
                    fields = file.read().rpartition(")")[2].split()
                parents[int(entry)] = int(fields[1])
            except OSError:
                pass
    return parents


def tree(root):
    """The root and every process below it."""
    parents = parent_of()
    found, grew = {root}, True
    while grew:
        below = {pid for pid, parent in parents.items() if parent in found} - found
        found |= below
        grew = bool(below)
    return found


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as file:
            fields = file.read().rpartition(")")[2].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except OSError:
        return 0.0


def name(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as file:
            return file.read().strip()
    except OSError:
        return ""


def memory_kib(pid, key):
    """VmRSS from status, or Pss from smaps_rollup; 0 when the process has gone."""
    path = f"/proc/{pid}/status" if key == "VmRSS" else f"/proc/{pid}/smaps_rollup"
    try:
        with open(path, encoding="utf-8") as file:
            for line in file:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def access_token(settings):
    with open(settings, encoding="utf-8") as file:
        found = []

        def walk(value):
            if isinstance(value, dict):
                for key, inner in value.items():
                    if key == "accessToken" and isinstance(inner, str):
                        found.append(inner)
                    walk(inner)
            elif isinstance(value, list):
                for inner in value:
                    walk(inner)
            elif isinstance(value, str) and value.startswith(("{", "[")):
                try:
                    walk(json.loads(value))
                except ValueError:
                    pass
        walk(json.load(file))
    assert found, "no access token in the saved settings"
    return found[0]


def quota_fetches(token, since):
    with open(os.environ["FL_TEST_SERVICE"], encoding="utf-8") as file:
        service = json.load(file)
    query = urllib.parse.urlencode({"credential": token, "path": "/api/quota/"})
    with urllib.request.urlopen(f"http://127.0.0.1:{service['admin']}/journal?{query}", timeout=20) as reply:
        entries = json.load(reply)["entries"]
    return [e for e in entries if e["method"] == "GET" and e["time"] >= since * 1000]


def main():
    with running_app() as (main_window, settings, inspector):
        app_pid = int(xdotool("getwindowpid", main_window))
        signing_in = time.time()
        sign_in_as_demo(main_window, settings, inspector)
        time.sleep(SETTLE_SECONDS)

        before = {pid: cpu_seconds(pid) for pid in tree(app_pid)}
        started = time.monotonic()
        time.sleep(SECONDS)
        after_pids = tree(app_pid)
        elapsed = time.monotonic() - started
        used = {pid: cpu_seconds(pid) - before.get(pid, 0.0) for pid in after_pids}
        processes = [{"pid": pid, "name": name(pid), "cpuSeconds": round(used[pid], 3),
                      "rssKiB": memory_kib(pid, "VmRSS"), "pssKiB": memory_kib(pid, "Pss")} for pid in sorted(after_pids)]
        fetched = quota_fetches(access_token(settings), signing_in)

    total = sum(used.values())
    percent = total / elapsed * 100
    web = [p for p in processes if p["name"].startswith("WebKitWebProces")]
    figures = {
        "seconds": round(elapsed, 1),
        "cpuSeconds": round(total, 3),
        "percentOfCore": round(percent, 3),
        "cpuSecondsPerMinute": round(total / elapsed * 60, 3),
        "goalPercent": GOAL_PERCENT,
        "quotaFetchesSinceSignIn": len(fetched),
        "webProcesses": len(web),
        "rssKiB": sum(p["rssKiB"] for p in processes),
        "pssKiB": sum(p["pssKiB"] for p in processes),
        "processes": processes,
    }
    os.makedirs(OUT_DIR, exist_ok=True)
    with open(os.path.join(OUT_DIR, "window-idle.json"), "w", encoding="utf-8") as out:
        json.dump(figures, out, indent=2)
    print(f"idle {elapsed:.1f} s: {total:.3f} s of CPU ({percent:.2f} % of a core, goal {GOAL_PERCENT} %), "
          f"{len(web)} web process(es), {len(fetched)} quota fetch(es) since sign-in, "
          f"resident {figures['rssKiB'] // 1024} MiB ({figures['pssKiB'] // 1024} MiB proportional) over {len(processes)} processes")
    for p in processes:
        print(f"  {p['pid']:>7} {p['name']:<16} {p['cpuSeconds']:6.3f} s  {p['rssKiB'] // 1024:5} MiB rss  {p['pssKiB'] // 1024:5} MiB pss")
    # One for the app's own pages (the main window and the status-bar panel), one for the sign-in
    # pop-up, which loads outside pages.
    assert len(web) == 2, f"the app's pages share one web process beside the pop-up's, not {len(web)} in all"
    # The refresh period is a minute, longer than the sign-in, the settling and the measurement together.
    assert len(fetched) == 1, f"one quota fetch for every window that shows it, not {len(fetched)}"
    assert percent <= 2 * GOAL_PERCENT, f"idle app used {percent:.2f} % of a core, over twice the goal of {GOAL_PERCENT} %"
    print("ok - the idle app costs almost nothing")


if __name__ == "__main__":
    main()
