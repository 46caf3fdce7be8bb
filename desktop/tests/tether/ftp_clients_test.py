#!/usr/bin/env python3
"""Real FTP clients (curl, lftp, Python's ftplib) and raw sockets against the camera FTP server.

Passive mode refuses loopback addresses, so everything runs inside a network namespace made for
this run: a veth pair with 192.168.188.201 (the Mac) on one end and 192.168.188.202 (the camera)
and .203 (a stranger) on the other, all inside the namespace; it is removed at the end.

Usage: ftp_clients_test.py SERVER_BINARY. Exits 77 (skipped) when namespaces cannot be made,
unless it runs under CI or as root, where that is a failure.
"""
import ctypes
import ftplib
import hashlib
import json
import os
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVER = None
NAMESPACE = None
MAC, CAMERA, STRANGER = "192.168.188.201", "192.168.188.202", "192.168.188.203"


def run(*argv, check=True, timeout=60):
    return subprocess.run(argv, check=check, timeout=timeout, capture_output=True, text=True)


def in_namespace(*argv, **kwargs):
    return run("ip", "netns", "exec", NAMESPACE, *argv, **kwargs)


def make_namespace():
    name = "fl-ftp-" + secrets.token_hex(4)
    run("ip", "netns", "add", name)
    try:
        for command in (
            ["link", "set", "lo", "up"],
            ["link", "add", "flmac", "type", "veth", "peer", "name", "flcam"],
            ["addr", "add", MAC + "/24", "dev", "flmac"],
            ["addr", "add", CAMERA + "/24", "dev", "flcam"],
            ["addr", "add", STRANGER + "/24", "dev", "flcam"],
            ["link", "set", "flmac", "up"],
            ["link", "set", "flcam", "up"],
        ):
            run("ip", "-n", name, *command)
    except Exception:
        run("ip", "netns", "del", name, check=False)
        raise
    return name


def join_namespace(name):
    clone_newnet = 0x40000000
    libc = ctypes.CDLL(None, use_errno=True)
    with open(f"/run/netns/{name}") as handle:
        if libc.setns(handle.fileno(), clone_newnet) != 0:
            raise OSError(ctypes.get_errno(), "setns failed")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class Server:
    """The server binary inside the namespace; events are collected from its output."""

    def __init__(self, folder, *extra):
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", NAMESPACE, SERVER, "--folder", folder, "--user", "cam", "--password", "secret",
             *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        assert first and first[0] == "port", first
        self.port = int(first[1])
        self.events = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            _, name, payload = line.rstrip("\n").split(" ", 2)
            self.events.append((name, json.loads(payload)))

    def received(self, count, timeout=5):
        end = time.time() + timeout
        while time.time() < end:
            files = [payload for name, payload in self.events if name == "tether-file-received"]
            if len(files) >= count:
                return files
            time.sleep(0.02)
        return [payload for name, payload in self.events if name == "tether-file-received"]

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class FtpClientsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="fl-ftp-clients-")
        self.folder = os.path.join(self.scratch, "photos")
        self.sent = os.path.join(self.scratch, "sent")
        os.makedirs(self.folder)
        os.makedirs(self.sent)
        self.server = None

    def tearDown(self):
        if self.server:
            self.server.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start(self, *extra):
        self.server = Server(self.folder, *extra)
        return self.server

    def photo(self, name, size, folder=None):
        path = os.path.join(folder or self.sent, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(os.urandom(size))
        return path

    def url(self, path=""):
        return f"ftp://cam:secret@{MAC}:{self.server.port}/{path}"

    def curl(self, *argv):
        result = in_namespace("curl", "-sS", "--max-time", "30", *argv, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def lftp(self, script, passive=True):
        settings = f"set ftp:passive-mode {'on' if passive else 'off'}; set net:max-retries 1; set net:timeout 10; "
        result = in_namespace("lftp", "-u", "cam,secret", "-e", settings + script + "; bye",
                              f"ftp://{MAC}:{self.server.port}", check=False, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)

    def ftp(self, source=CAMERA, host=MAC):
        client = ftplib.FTP()
        client.connect(host, self.server.port, timeout=10, source_address=(source, 0))
        self.addCleanup(client.close)
        return client

    def test_curl_uploads_in_every_mode(self):
        self.start()
        photo = self.photo("IMG_0001.JPG", 3_000_000)
        self.curl("-T", photo, self.url())                                   # EPSV
        self.curl("--disable-epsv", "-T", photo, self.url())                 # PASV
        self.curl("--ftp-create-dirs", "-T", photo, self.url("DCIM/100/"))   # MKD and CWD
        self.curl("--ftp-port", "-", "-T", photo, self.url())                # active, back to the peer
        for landed in ("IMG_0001.JPG", "IMG_0001 (1).JPG", "DCIM/100/IMG_0001.JPG", "IMG_0001 (2).JPG"):
            self.assertEqual(sha256(os.path.join(self.folder, landed)), sha256(photo), landed)
        # Resume: curl asks SIZE and sends the rest with APPE.
        whole = self.photo("whole.jpg", 2_000_000)
        with open(whole, "rb") as f, open(os.path.join(self.folder, "whole.jpg"), "wb") as landed:
            landed.write(f.read(1_234_567))
        self.curl("-C", "-", "-T", whole, self.url())
        self.assertEqual(sha256(os.path.join(self.folder, "whole.jpg")), sha256(whole))
        received = self.server.received(5)
        self.assertEqual([r["name"] for r in received],
                         ["IMG_0001.JPG", "IMG_0001 (1).JPG", "IMG_0001.JPG", "IMG_0001 (2).JPG", "whole.jpg"])
        self.assertEqual(received[-1]["size"], 2_000_000 - 1_234_567)

    def test_lftp_parallel_puts_and_mirror_in_both_modes(self):
        self.start()
        names = [f"IMG_{i:04}.JPG" for i in range(24)]
        for name in names:
            self.photo(name, 200_000 + 977 * len(name) * int(name[4:8]))
        self.lftp("mput -P 8 " + " ".join(os.path.join(self.sent, n) for n in names))
        tree = os.path.join(self.scratch, "tree")
        for relative in ("a.jpg", "DCIM/100/b.jpg", "DCIM/101/c.jpg"):
            self.photo(relative, 300_000, folder=tree)
        self.lftp(f"mirror -R {tree} card")
        self.lftp(f"mkdir active; cd active; mput -P 4 " + " ".join(os.path.join(self.sent, n) for n in names[:6]),
                  passive=False)
        for name in names:
            self.assertEqual(sha256(os.path.join(self.folder, name)), sha256(os.path.join(self.sent, name)), name)
        for name in names[:6]:
            self.assertEqual(sha256(os.path.join(self.folder, "active", name)), sha256(os.path.join(self.sent, name)))
        for relative in ("a.jpg", "DCIM/100/b.jpg", "DCIM/101/c.jpg"):
            self.assertEqual(sha256(os.path.join(self.folder, "card", relative)), sha256(os.path.join(tree, relative)))
        self.assertEqual(len(self.server.received(33)), 33)

    def test_ftplib_sees_the_exact_replies(self):
        self.start()
        client = self.ftp()
        self.assertEqual(client.getwelcome(), "220 Ferry Lane Desktop ready")
        self.assertEqual(client.login("cam", "secret"), "230 Logged on")
        self.assertEqual(client.pwd(), "/")
        reply = client.sendcmd("PASV")
        self.assertRegex(reply, r"^227 Entering Passive Mode \(192,168,188,201,\d+,\d+\)$")
        self.assertRegex(client.sendcmd("EPSV"), r"^229 Entering Extended Passive Mode \(\|\|\|\d+\|\)$")
        self.assertRegex(client.sendcmd("EPSV ALL"), r"^229 ")
        photo = self.photo("exact.jpg", 100_000)
        with open(photo, "rb") as f:
            self.assertEqual(client.storbinary("STOR exact.jpg", f), "226 Transfer complete")
        self.assertEqual(client.size("exact.jpg"), 100_000)
        self.assertEqual(client.nlst(), ["exact.jpg"])
        self.assertEqual(client.quit(), "221 Goodbye")
        self.assertEqual(sha256(os.path.join(self.folder, "exact.jpg")), sha256(photo))

    def test_links_never_lead_out_of_the_folder(self):
        outside = os.path.join(self.scratch, "outside")
        os.makedirs(outside)
        secret = self.photo("secret.txt", 5_000, folder=outside)
        before = sha256(secret)
        os.makedirs(os.path.join(self.folder, "DCIM"))
        os.symlink(outside, os.path.join(self.folder, "out"))                 # a folder link to outside
        os.symlink(secret, os.path.join(self.folder, "secret.jpg"))           # a file link to outside
        os.symlink("DCIM", os.path.join(self.folder, "inside"))               # links that stay inside
        os.symlink(os.path.join(self.folder, "DCIM"), os.path.join(self.folder, "absolute"))
        self.start()
        client = self.ftp()
        client.login("cam", "secret")
        photo = self.photo("shot.jpg", 10_000)
        refused = [
            lambda: client.cwd("out"),
            lambda: client.cwd("/out/../out"),
            lambda: client.mkd("out/made"),
            lambda: client.size("secret.jpg"),
            lambda: client.sendcmd("MDTM secret.jpg"),
            lambda: client.storbinary("APPE secret.jpg", open(photo, "rb")),
        ]
        for attempt in refused:
            with self.assertRaises(ftplib.error_perm) as failure:
                attempt()
            self.assertTrue(str(failure.exception).startswith("550 "), str(failure.exception))
        self.assertNotIn("secret.txt", client.nlst("out"))
        # Links that stay inside the folder still work.
        self.assertEqual(client.cwd("inside"), "250 Directory changed")
        self.assertEqual(client.storbinary("STOR a.jpg", open(photo, "rb")), "226 Transfer complete")
        self.assertEqual(client.cwd("/absolute"), "250 Directory changed")
        self.assertEqual(client.storbinary("STOR b.jpg", open(photo, "rb")), "226 Transfer complete")
        # A folder swapped for a link after the camera entered it takes no upload out.
        os.makedirs(os.path.join(self.folder, "card"))
        self.assertEqual(client.cwd("/card"), "250 Directory changed")
        os.rmdir(os.path.join(self.folder, "card"))
        os.symlink(outside, os.path.join(self.folder, "card"))
        for command in ("STOR c.jpg", "APPE c.jpg"):
            with self.assertRaises(ftplib.error_perm):
                client.storbinary(command, open(photo, "rb"))
        client.quit()
        self.assertEqual(sorted(os.listdir(outside)), ["secret.txt"])
        self.assertEqual(sha256(secret), before)
        for landed in ("DCIM/a.jpg", "DCIM/b.jpg"):
            self.assertEqual(sha256(os.path.join(self.folder, landed)), sha256(photo), landed)

    def test_only_the_camera_may_use_its_passive_port(self):
        self.start()
        client = self.ftp()
        client.login("cam", "secret")
        first_port = int(client.sendcmd("EPSV").split("|||")[1].rstrip("|)"))
        second = client.sendcmd("PASV")
        numbers = [int(n) for n in second[second.index("(") + 1:second.index(")")].split(",")]
        port = numbers[4] * 256 + numbers[5]
        # The replaced port is closed; a stranger reaches the new one first and gets nothing.
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection((MAC, first_port), timeout=2, source_address=(STRANGER, 0))
        stranger = socket.create_connection((MAC, port), timeout=5, source_address=(STRANGER, 0))
        stranger.sendall(b"injected photo")
        client.putcmd("STOR camera.jpg")
        time.sleep(0.2)
        data = socket.create_connection((MAC, port), timeout=5, source_address=(CAMERA, 0))
        self.addCleanup(data.close)
        self.assertEqual(client.getline(), "150 Opening data connection")
        data.sendall(b"real photo")
        data.close()
        self.assertEqual(client.getline(), "226 Transfer complete")
        try:
            self.assertEqual(stranger.recv(100), b"")  # closed by the server
        except ConnectionResetError:
            pass  # closed with the stranger's bytes unread
        stranger.close()
        client.quit()
        with open(os.path.join(self.folder, "camera.jpg"), "rb") as f:
            self.assertEqual(f.read(), b"real photo")

    def test_passive_port_waits_only_so_long(self):
        self.start("--passive-ms", "400")
        client = self.ftp()
        client.login("cam", "secret")
        client.sendcmd("PASV")
        time.sleep(0.6)
        with self.assertRaises(ftplib.error_perm) as refused:
            client.sendcmd("STOR late.jpg")
        self.assertEqual(str(refused.exception), "550 Camera did not open a data connection")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "late.jpg")))

    def test_direct_link_address_stands_in_for_loopback(self):
        self.start("--host-address", MAC)
        client = self.ftp(source="127.0.0.1", host="127.0.0.1")
        client.login("cam", "secret")
        self.assertRegex(client.sendcmd("PASV"), r"^227 Entering Passive Mode \(192,168,188,201,\d+,\d+\)$")


def cannot_run(reason):
    """Skipped (77) only for a developer without root; under CI or as root it is a failure."""
    if os.environ.get("CI") == "true" or os.geteuid() == 0:
        print(f"FAILED: {reason}", flush=True)
        return 1
    print(f"SKIPPED: {reason}", flush=True)
    return 77


def main():
    global SERVER, NAMESPACE
    SERVER = os.path.abspath(sys.argv.pop(1))
    for tool in ("ip", "curl", "lftp"):
        if not shutil.which(tool):
            return cannot_run(f"{tool} is not installed")
    try:
        NAMESPACE = make_namespace()
    except (subprocess.CalledProcessError, OSError) as error:
        detail = getattr(error, "stderr", "") or str(error)
        return cannot_run(f"cannot make a network namespace (needs root): {detail.strip()}")
    try:
        # The test process itself joins the namespace, so ftplib and raw sockets reach it too.
        join_namespace(NAMESPACE)
        result = unittest.main(exit=False, verbosity=2).result
        return 0 if result.wasSuccessful() else 1
    finally:
        run("ip", "netns", "del", NAMESPACE, check=False)


if __name__ == "__main__":
    sys.exit(main())
