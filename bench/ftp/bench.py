#!/usr/bin/env python3
"""Camera FTP server against vsftpd, in one network namespace, in the same run.

Uploads one large file with curl and many 5 MB files with `lftp mput -P 8` to each server, in
alternating rounds, and prints the median MB/s, the server's CPU time and its peak memory side by side with their ratio. Also times
a LIST of 10,000 entries on both, and our unique-name worst case (every "(n)" name taken).

Usage: bench.py BUILD_DIR. Needs root (network namespace, vsftpd).
"""
import ctypes
import os
import resource
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from figure import figure  # noqa: E402

MAC, CAMERA = "192.168.188.201", "192.168.188.202"
BIG_MB = int(os.environ.get("FL_BENCH_BIG_MB", "1024"))
SMALL_COUNT = int(os.environ.get("FL_BENCH_SMALL_COUNT", "200"))
SMALL_MB = 5
LIST_ENTRIES = 10_000
ROUNDS = int(os.environ.get("FL_BENCH_ROUNDS", "3"))


def run(*argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, **kwargs)


def enter_namespace():
    name = "fl-ftp-bench-" + secrets.token_hex(4)
    run("ip", "netns", "add", name)
    for command in (["link", "set", "lo", "up"],
                    ["link", "add", "flmac", "type", "veth", "peer", "name", "flcam"],
                    ["addr", "add", MAC + "/24", "dev", "flmac"], ["addr", "add", CAMERA + "/24", "dev", "flcam"],
                    ["link", "set", "flmac", "up"], ["link", "set", "flcam", "up"]):
        run("ip", "-n", name, *command)
    libc = ctypes.CDLL(None, use_errno=True)
    with open(f"/run/netns/{name}") as handle:
        if libc.setns(handle.fileno(), 0x40000000) != 0:
            raise OSError(ctypes.get_errno(), "setns")
    return name


def tree_rss_kib(root):
    """Resident memory of root and all its descendants (vsftpd forks per session)."""
    parents, rss = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parents[int(entry)] = int(fields[1])
            rss[int(entry)] = int(fields[21]) * os.sysconf("SC_PAGE_SIZE") // 1024
        except (OSError, IndexError, ValueError):
            continue
    total = 0
    for pid in rss:
        walk = pid
        while walk in parents and walk != root and walk > 1:
            walk = parents[walk]
        if walk == root:
            total += rss[pid]
    return total


def reap_all(report, argv):
    """Runs argv as a child subreaper and reaps every descendant, so that the CPU time of
    processes that a server forks and leaves behind (vsftpd's per-session processes) is counted
    too; writes the CPU seconds of the whole tree to report. SIGTERM is passed on to the server."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    server = subprocess.Popen(argv)
    signal.signal(signal.SIGTERM, lambda *_: server.terminate())
    while True:
        try:
            os.wait()
        except ChildProcessError:
            break
        except InterruptedError:
            continue
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(report, "w") as f:
        f.write(str(usage.ru_utime + usage.ru_stime))


class Measured:
    """A server process tree: its CPU time (every descendant included) when it ends, and the peak
    of its resident memory, sampled every 20 ms."""

    def __init__(self, argv, **kwargs):
        self.report = tempfile.mktemp(prefix="fl-ftp-cpu-")
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--reap", self.report, *argv],
                                        **kwargs)
        self.peak_kib = 0
        self.running = True
        self.sampler = threading.Thread(target=self._sample, daemon=True)
        self.sampler.start()

    def _sample(self):
        while self.running:
            self.peak_kib = max(self.peak_kib, tree_rss_kib(self.process.pid) - own_rss_kib(self.process.pid))
            time.sleep(0.02)

    def finish(self, stop):
        self.running = False
        self.sampler.join()
        stop(self.process)
        self.process.wait()
        with open(self.report) as f:
            cpu = float(f.read())
        os.unlink(self.report)
        return cpu, self.peak_kib / 1024


def own_rss_kib(pid):
    """The reaping wrapper's own memory, which is not the server's."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[21]) * os.sysconf("SC_PAGE_SIZE") // 1024
    except (OSError, IndexError, ValueError):
        return 0


def start_ours(build, folder):
    server = Measured([os.path.join(build, "desktop/tests/tether/ftp_test_server"), "--folder", folder,
                       "--user", "cam", "--password", "secret"],
                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(server.process.stdout.readline().split()[1])
    threading.Thread(target=lambda: server.process.stdout.read(), daemon=True).start()  # events
    return server, port, "cam:secret", lambda p: p.stdin.close()


def start_vsftpd(root, port):
    upload = os.path.join(root, "upload")
    os.makedirs(upload)
    shutil.chown(upload, "ftp", "ftp")
    os.makedirs(os.path.join(root, "many"), exist_ok=True)
    os.chmod(root, 0o555)
    config = os.path.join(os.path.dirname(root), "vsftpd.conf")
    with open(config, "w") as f:
        f.write(f"""listen=YES
listen_address={MAC}
listen_port={port}
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root={root}
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_umask=022
local_enable=NO
pasv_enable=YES
seccomp_sandbox=NO
xferlog_enable=NO
max_clients=50
max_per_ip=50
secure_chroot_dir=/var/run/vsftpd/empty
""")
    os.makedirs("/var/run/vsftpd/empty", exist_ok=True)
    server = Measured(["vsftpd", config])
    time.sleep(0.3)
    return server, port, "anonymous:", lambda p: p.terminate()


def timed(argv):
    start = time.monotonic()
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed: {result.stderr.strip()}")
    return time.monotonic() - start


def clear(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
    os.sync()  # no dirty pages of one server's run left to slow down the next


def upload_big(target, big):
    port, login, path, landed = target
    clear(landed)
    seconds = timed(["curl", "-sS", "-T", big, f"ftp://{login}@{MAC}:{port}/{path}"])
    return BIG_MB / seconds


def upload_small(target, small):
    port, login, path, landed = target
    clear(landed)
    user, _, password = login.partition(":")
    seconds = timed(["lftp", "-u", f"{user},{password}", "-e",
                     f"set net:max-retries 1; {'cd ' + path + '; ' if path else ''}mput -P 8 {' '.join(small)}; bye",
                     f"ftp://{MAC}:{port}"])
    return SMALL_COUNT * SMALL_MB / seconds


def list_time(port, login, path):
    best = min(timed(["curl", "-sS", "-o", "/dev/null", f"ftp://{login}@{MAC}:{port}/{path}"]) for _ in range(3))
    return best * 1000


def fill(folder, count, pattern):
    for i in range(count):
        open(os.path.join(folder, pattern.format(i)), "w").close()


def main():
    build = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="fl-ftp-bench-")
    namespace = None
    try:
        namespace = enter_namespace()
        sent = os.path.join(scratch, "sent")
        os.makedirs(sent)
        big = os.path.join(sent, "big.bin")
        run("dd", "if=/dev/urandom", f"of={big}", "bs=1M", f"count={BIG_MB}")
        small = []
        for i in range(SMALL_COUNT):
            small.append(os.path.join(sent, f"IMG_{i:04}.JPG"))
            with open(small[-1], "wb") as f:
                f.write(os.urandom(SMALL_MB * 1024 * 1024))

        ours_root = os.path.join(scratch, "ours")
        os.makedirs(ours_root)
        vs_root = os.path.join(scratch, "vsftpd")
        os.makedirs(vs_root)
        ours_server, port, login, ours_stop = start_ours(build, ours_root)
        ours_target = (port, login, "", ours_root)
        theirs_server, port, login, theirs_stop = start_vsftpd(vs_root, port + 1 if port < 65000 else 40000)
        theirs_target = (port, login, "upload/", os.path.join(vs_root, "upload"))

        # Rounds alternate between the servers, who goes first changes every round, and each
        # figure is the median of its rounds: a run of a second says more about the moment of a
        # shared machine than about the server.
        ours, theirs = ([], []), ([], [])
        for round_number in range(ROUNDS):
            order = ((ours, ours_target), (theirs, theirs_target))
            for figures, target in order if round_number % 2 == 0 else reversed(order):
                figures[0].append(upload_big(target, big))
                figures[1].append(upload_small(target, small))
        ours = [statistics.median(values) for values in ours]
        theirs = [statistics.median(values) for values in theirs]
        for root in (ours_root, vs_root):
            os.makedirs(os.path.join(root, "many"), exist_ok=True)
            fill(os.path.join(root, "many"), LIST_ENTRIES, "IMG_{:05}.JPG")
        ours_list = list_time(ours_target[0], ours_target[1], "many/")
        theirs_list = list_time(theirs_target[0], theirs_target[1], "many/")
        ours_cpu, ours_mem = ours_server.finish(ours_stop)
        theirs_cpu, theirs_mem = theirs_server.finish(theirs_stop)

        # The unique-name worst case, on a server of its own: vsftpd has nothing like it.
        unique_root = os.path.join(scratch, "unique")
        os.makedirs(unique_root)
        server, port, login, stop = start_ours(build, unique_root)
        unique = {}
        for taken in (1000, 9999):
            folder = os.path.join(unique_root, f"taken{taken}")
            os.makedirs(folder)
            open(os.path.join(folder, "x.jpg"), "w").close()
            fill(folder, taken + 1, "x ({}).jpg")
            os.unlink(os.path.join(folder, "x (0).jpg"))
            unique[taken] = timed(["curl", "-sS", "-T", small[0], f"ftp://{login}@{MAC}:{port}/taken{taken}/x.jpg"])
        server.finish(stop)

        rows = [(f"curl, one {BIG_MB} MiB file", "MB/s", ours[0], theirs[0], "higher"),
                (f"lftp mput -P 8, {SMALL_COUNT} x {SMALL_MB} MB", "MB/s", ours[1], theirs[1], "higher"),
                (f"LIST of {LIST_ENTRIES} entries", "ms", ours_list, theirs_list, "lower"),
                (f"server CPU, all processes, {ROUNDS} rounds", "s", ours_cpu, theirs_cpu, "lower"),
                ("server peak memory, all processes", "MiB", ours_mem, theirs_mem, "lower")]
        for label, unit, a, b, better in rows:
            figure(f"camera FTP: {label}", unit, a, "vsftpd", b, better)
        print(f"unique name with 1000 names taken: {unique[1000] * 1000:.0f} ms; "
              f"with all 9999 taken: {unique[9999] * 1000:.0f} ms (growth {unique[9999] / unique[1000]:.1f}x)")
    finally:
        if namespace:
            subprocess.run(["ip", "netns", "del", namespace])
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--reap":
        reap_all(sys.argv[2], sys.argv[3:])
    else:
        main()
