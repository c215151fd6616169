#!/usr/bin/env python3
"""Serves loopback_http.py to test programs that cannot start it themselves (the Windows tests
under wine): a program connects, sends one line "MODE PORT ROOT" (ROOT a path as the program
sees it, a drive path of the wine prefix), and gets back the port of a fresh server of that mode
over that folder ("0" when it could not listen). The server ends when the program sends "end" or
closes the connection; the bridge closes the connection once the server has ended.

The line "zip 0 FOLDER" instead makes FOLDER.zip beside the folder with the zip command, its
entries named from inside the folder, and answers "1" when it was made ("0" otherwise).

  loopback_bridge.py start PORTFILE PIDFILE   runs in the background, its port in PORTFILE
  loopback_bridge.py stop PIDFILE             ends it
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loopback_http.py")


def host_path(program_path):
    """The host path of a path of the wine prefix: its drive letter through the prefix's
    dosdevices links, the rest with forward slashes."""
    if len(program_path) < 2 or program_path[1] != ":":
        return program_path
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    drive = os.path.realpath(os.path.join(prefix, "dosdevices", program_path[0].lower() + ":"))
    rest = program_path[2:].replace("\\", "/").lstrip("/")
    return os.path.join(drive, rest)


def make_zip(folder):
    archive = folder.rstrip("/") + ".zip"
    if os.path.exists(archive):
        os.remove(archive)
    return subprocess.run(["zip", "-qr", archive, "."], cwd=folder, stdout=subprocess.DEVNULL).returncode == 0


def serve(connection):
    with connection:
        lines = connection.makefile("rb")
        request = lines.readline().decode("utf-8").strip()
        try:
            mode, port, root = request.split(" ", 2)
        except ValueError:
            connection.sendall(b"0\n")
            return
        if mode == "zip":
            connection.sendall(b"1\n" if make_zip(host_path(root)) else b"0\n")
            return
        with tempfile.TemporaryDirectory() as control:
            port_file = os.path.join(control, "port")
            child = subprocess.Popen([sys.executable, SERVER, mode, host_path(root), port_file, port],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while not os.path.exists(port_file) and time.monotonic() < deadline and child.poll() is None:
                time.sleep(0.01)
            text = open(port_file).read().strip() if os.path.exists(port_file) else ""
            connection.sendall(((text or "0") + "\n").encode())
            try:
                lines.readline()
            except OSError:
                pass
            child.stdin.close()
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()


def run(port_file):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(port_file + ".tmp", port_file)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection,), daemon=True).start()


def start(port_file, pid_file):
    if os.path.exists(port_file):
        os.remove(port_file)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        run(port_file)
        os._exit(0)
    with open(pid_file, "w") as f:
        f.write(str(pid))
    deadline = time.monotonic() + 20
    while not os.path.exists(port_file):
        if time.monotonic() > deadline:
            sys.exit("loopback_bridge: the bridge did not start")
        time.sleep(0.01)


def stop(pid_file):
    try:
        with open(pid_file) as f:
            pid = int(f.read())
        os.killpg(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass


if __name__ == "__main__":
    if sys.argv[1] == "start":
        start(sys.argv[2], sys.argv[3])
    else:
        stop(sys.argv[2])
