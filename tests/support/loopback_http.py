#!/usr/bin/env python3
"""HTTP servers on 127.0.0.1 for the network tests and the download benchmark.

  loopback_http.py static DIR PORTFILE [PORT]   python's http.server serving DIR
  loopback_http.py raw DIR PORTFILE [PORT]      answers GET /NAME with the bytes of DIR/NAME.raw
  loopback_http.py silent DIR PORTFILE [PORT]   listens with the smallest backlog and never accepts,
                                                so that further connects wait in vain
  loopback_http.py slow DIR PORTFILE [PORT]     serves DIR like static, but each body at about
                                                160 KiB/s, so that a download outlasts a few ticks

The chosen port is written to PORTFILE once the server listens. The server ends when its
standard input reaches end of file, so it never outlives the test that started it.

Raw answers: after sending NAME.raw the connection is closed, unless DIR/NAME.stall exists, in
which case it is held open without sending anything more. When DIR/NAME.trickle exists, the
answer is sent one byte at a time from the offset that the file names second (0 when it names
none; the bytes before it go at once), with the number of milliseconds that it names first
between two bytes: a server that keeps a client waiting without ever falling silent. Every raw request
head is appended to DIR/NAME.request, and a missing NAME.raw gives an empty answer and a close.
"""
import http.server
import os
import socket
import socketserver
import sys
import threading
import time


class RawHandler(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        self.request.settimeout(5)
        try:
            while b"\r\n\r\n" not in head and len(head) < 65536:
                piece = self.request.recv(4096)
                if not piece:
                    break
                head += piece
        except OSError:
            return
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        name = parts[1].lstrip("/").split("?", 1)[0] if len(parts) > 1 else ""
        name = os.path.basename(name) or "index"
        base = os.path.join(self.server.root, name)
        with open(base + ".request", "ab") as log:
            log.write(head)
        try:
            with open(base + ".raw", "rb") as f:
                answer = f.read()
        except OSError:
            answer = b""
        try:
            if os.path.exists(base + ".trickle"):
                with open(base + ".trickle") as f:
                    words = f.read().split() + ["0", "0"]
                pause, start = int(words[0]) / 1000.0, int(words[1])
                self.request.sendall(answer[:start])
                for i in range(start, len(answer)):
                    self.request.sendall(answer[i:i + 1])
                    if self.server.stop.wait(pause):
                        return
            else:
                self.request.sendall(answer)
        except OSError:
            return
        if os.path.exists(base + ".stall"):
            self.server.stop.wait(30)


class RawServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class QuietStaticHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class SlowStaticHandler(QuietStaticHandler):
    def copyfile(self, source, outputfile):
        while True:
            piece = source.read(16384)
            if not piece:
                break
            outputfile.write(piece)
            outputfile.flush()
            time.sleep(0.1)


class StaticServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class SilentServer:
    def __init__(self, port):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", port))
        self.socket.listen(0)
        self.server_address = self.socket.getsockname()

    def serve_forever(self):
        pass


def main():
    mode, root, port_file = sys.argv[1], sys.argv[2], sys.argv[3]
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    stop = threading.Event()
    try:
        if mode == "silent":
            server = SilentServer(port)
        elif mode == "raw":
            server = RawServer(("127.0.0.1", port), RawHandler)
        else:
            kind = SlowStaticHandler if mode == "slow" else QuietStaticHandler
            handler = lambda *a, **k: kind(*a, directory=root, **k)
            server = StaticServer(("127.0.0.1", port), handler)
    except OSError as error:
        with open(port_file + ".tmp", "w") as f:
            f.write("0\n")
        os.replace(port_file + ".tmp", port_file)
        print("loopback_http: cannot listen:", error, file=sys.stderr)
        return
    server.root = root
    server.stop = stop
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".tmp", port_file)
    sys.stdin.read()
    stop.set()
    os._exit(0)


if __name__ == "__main__":
    main()
