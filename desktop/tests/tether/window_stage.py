#!/usr/bin/env python3
"""The stage window of the real application on a real X server with two displays: Xorg with the
dummy video driver, its second output enabled with xrandr (1920x1080+0+0 and 2560x1440+1920+0).
With one display the stage is refused with the second-display text; with two it covers the
display that does not hold the main window. Commands are called as the page's own code would,
through WebKit's remote inspector.

Run as: window_stage.py PROGRAM INSPECTOR_EVAL (inside dbus-run-session). Exits 77 (skipped) when Xorg cannot be started
here (it needs root for a configuration file of the test's own), unless it runs under CI or as root,
where that is a failure."""
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "app"))
from window_tools import answer_finder_question, geometry, wait_for, windows  # noqa: E402

PROGRAM, INSPECTOR_EVAL = sys.argv[1], sys.argv[2]

XORG_CONF = """
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 512000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4480 1440
  EndSubSection
EndSection
"""


def display_number(pipe, seconds):
    """The number the server names on its -displayfd pipe once it accepts connections; None when
    it does not within the time."""
    text = b""
    deadline = time.monotonic() + seconds
    while not text.endswith(b"\n"):
        ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(pipe, 16) if ready else b""
        if not chunk:
            return None
        text += chunk
    return int(text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def xrandr(*args):
    subprocess.run(["xrandr", *args], check=True, capture_output=True, timeout=20)


def page(inspector, expression):
    done = subprocess.run(["node", INSPECTOR_EVAL, inspector, "main", expression], capture_output=True, text=True,
                          timeout=30)
    if done.returncode != 0:
        raise AssertionError(done.stderr.strip())
    return json.loads(done.stdout)


def set_stage(inspector, open_it):
    return page(inspector, f"""window.__FERRY_LANE__.invoke("set_tether_stage", {{open: {json.dumps(open_it)}}})
        .then((value) => ({{ok: value}}), (error) => ({{error: String(error)}}))""")


class App:
    """The program on the test's X server, with its inspector; its output is shown on a failure."""

    def __init__(self, home):
        self.inspector = f"127.0.0.1:{free_port()}"
        env = dict(os.environ, HOME=home, WEBKIT_INSPECTOR_HTTP_SERVER=self.inspector)
        self.process = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)

    def __enter__(self):
        try:
            wait_for("the main window", lambda: windows("--onlyvisible", "--name", "^Ferry Lane Desktop$"))
            wait_for("the main page", lambda: _answers(self.inspector))
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, kind, *_):
        self.process.terminate()
        output = self.process.communicate(timeout=30)[0]
        if kind is not None:
            print(output)


def cannot_run(reason):
    """Skipped (77) only for a developer without root; under CI or as root it is a failure."""
    if os.environ.get("CI") == "true" or os.geteuid() == 0:
        print(f"FAILED: {reason}", flush=True)
        sys.exit(1)
    print(f"{reason}; skipped", flush=True)
    sys.exit(77)


def start_xorg(folder):
    if os.geteuid() != 0:
        cannot_run("Xorg with a configuration of our own needs root here")
    if not shutil.which("Xorg"):
        cannot_run("Xorg is not installed")
    config = os.path.join(folder, "xorg.conf")
    with open(config, "w") as f:
        f.write(XORG_CONF)
    # The server picks a free display itself and names it once it is ready (-displayfd), so no
    # other server can take the number between a check and the start; -noreset keeps it from
    # dropping a client that connects just as the last one leaves.
    reader, writer = os.pipe()
    server = subprocess.Popen(["Xorg", "-displayfd", str(writer), "-config", config, "-noreset", "-nolisten", "tcp",
                               "-logfile", os.path.join(folder, "Xorg.log")],
                              pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    number = display_number(reader, seconds=60)
    os.close(reader)
    if number is None:
        server.terminate()
        server.wait(timeout=20)
        cannot_run("Xorg did not start here")
    os.environ["DISPLAY"] = f":{number}"
    return server


def first_display_and_second_mode():
    """The first output at 1920x1080+0+0, and the second output's 2560x1440 mode, not yet on."""
    xrandr("--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0")
    xrandr("--newmode", "2560x1440", "241.50", "2560", "2608", "2640", "2720", "1440", "1443", "1448", "1481",
           "+hsync", "-vsync")
    xrandr("--addmode", "DUMMY1", "2560x1440")


def main():
    folder = tempfile.mkdtemp(prefix="fl-stage-")
    answer_finder_question(folder)
    server = start_xorg(folder)
    try:
        first_display_and_second_mode()

        # GDK reads the displays when the program starts: one program per layout.
        with App(folder) as app:
            refused = set_stage(app.inspector, True)
            assert refused == {"error": "Connect a second display to show photos full screen."}, refused

        xrandr("--output", "DUMMY1", "--mode", "2560x1440", "--pos", "1920x0")
        # The dummy driver reports the output connected, as GDK requires, once the outputs are
        # probed again.
        xrandr("-q")
        with App(folder) as app:
            opened = set_stage(app.inspector, True)
            assert opened == {"ok": None}, opened

            def covering():
                for window in windows("--onlyvisible", "--name", "^Ferry Lane Photos$"):
                    box = geometry(window)
                    if (box["X"], box["Y"], box["WIDTH"], box["HEIGHT"]) == (1920, 0, 2560, 1440):
                        return box
                return None
            print("stage:", wait_for("the stage on the second display", covering))

            assert set_stage(app.inspector, True) == {"ok": None}
            assert len(windows("--onlyvisible", "--name", "^Ferry Lane Photos$")) == 1, "a second stage was built"
            assert set_stage(app.inspector, False) == {"ok": None}
            wait_for("the stage to close", lambda: not windows("--onlyvisible", "--name", "^Ferry Lane Photos$"))
        print("real-window stage on the second display passed")
    finally:
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


def _answers(inspector):
    try:
        return page(inspector, "typeof window.__FERRY_LANE__") == "object"
    except AssertionError:
        return False




if __name__ == "__main__":
    main()
