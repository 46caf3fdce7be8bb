"""What the real-window tests share: the X server driven through xdotool, waiting for a state,
and screenshots of the virtual display."""
import json
import os
import socket
import subprocess
import tempfile
import time
import urllib.request


def answer_finder_question(home):
    """Records the first-run Finder question as answered in the settings under home, so that its
    dialog stays out of tests about other things. The app opens on the Settings workspace: the
    default one, Tethering, polls this Mac's ports every 3 s while it shows and grows with the
    ports it lists, which would make the idle cost and the window's size the camera page's."""
    folder = os.path.join(home, "Library/Application Support/com.ferrylane.desktop")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as file:
        json.dump({"appSettings": {"finderDriveAsked": True, "workspace": "settings"}}, file)


def answered_home(prefix):
    """A fresh home with the first-run Finder question answered."""
    home = tempfile.mkdtemp(prefix=prefix)
    answer_finder_question(home)
    return home


def xdotool(*args, check=True):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    if check and done.returncode != 0:
        raise RuntimeError(f"xdotool {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout.strip()


def wait_for(what, probe, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def windows(*query):
    out = xdotool("search", *query, check=False)
    return [line for line in out.splitlines() if line]


def geometry(window):
    values = {}
    for line in xdotool("getwindowgeometry", "--shell", window).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values


def screenshot(folder, name):
    """The whole display as folder/name; the file's path."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    return path


def pixel(path, x, y):
    """The colour at (x, y) of an image as "r,g,b"."""
    channel = lambda c: "%%[fx:int(255*p{%d,%d}.%s)]" % (x, y, c)
    done = subprocess.run(["convert", path, "-format", ",".join(channel(c) for c in "rgb"), "info:"],
                          capture_output=True, text=True, check=True, timeout=30)
    return done.stdout.strip()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def page(inspector_eval, inspector, window, expression):
    """The value of an expression in one page of the app ("main" or "status-bar"), evaluated
    through WebKit's remote inspector (the app runs with WEBKIT_INSPECTOR_HTTP_SERVER=inspector)."""
    done = subprocess.run(["node", inspector_eval, inspector, window, expression], capture_output=True, text=True,
                          timeout=30)
    if done.returncode != 0:
        raise AssertionError(done.stderr.strip())
    return json.loads(done.stdout)


def admin_post(service, path, body):
    """A POST to the test service's admin port (seeding, rules), its JSON answer."""
    request = urllib.request.Request(f"http://127.0.0.1:{service['admin']}{path}", data=json.dumps(body).encode(),
                                     headers={"content-type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=20) as reply:
        return json.load(reply)


def invoke(inspector_eval, inspector, command, args):
    """A back-end command called from the main page: {"ok": value} or {"error": text}."""
    return page(inspector_eval, inspector, "main",
                f"""window.__FERRY_LANE__.invoke({json.dumps(command)}, {json.dumps(args)})
        .then((value) => ({{ ok: value }}), (error) => ({{ error: String(error) }}))""")


def page_ready(inspector_eval, inspector):
    """Whether the main page has its bridge to the back end yet."""
    try:
        return page(inspector_eval, inspector, "main", "typeof window.__FERRY_LANE__") == "object"
    except AssertionError:
        return False


def start_finder_drive(inspector_eval, inspector, credential, username):
    """Turns the Finder drive on from the main page, signed in to the test service as username
    with the service credential; the command's answer."""
    return invoke(inspector_eval, inspector, "start_file_provider", {
        "serverUrl": "https://storage.ferrylane.localhost", "apiKey": credential, "accessToken": None,
        "appToken": credential, "username": username, "appApiBase": "https://app.ferrylane.localhost",
        "planKey": "basic"})
