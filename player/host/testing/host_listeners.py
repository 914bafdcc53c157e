#!/usr/bin/env python3
"""host_listeners.py LOG DIR UNIX_PATH...: what a user's session offers that a page's server
must never reach, each noting in LOG who reached it. Serves DIR over http on 127.0.0.1 (a line
"http PATH" per request), listens on each named Unix socket and, for each, on the abstract
socket of the same name (a line "unix NAME"), on a second loopback TCP port and a UDP port
(lines "tcp", "udp"). Prints "HTTP_PORT TCP_PORT UDP_PORT" once it listens, then serves until
killed."""
import functools
import http.server
import os
import socket
import sys
import threading

log_path, folder, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
lock = threading.Lock()


def note(line):
    with lock, open(log_path, "a") as log:
        log.write(line + "\n")


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        note("http " + self.path)
        super().do_GET()

    def log_message(self, *args):
        pass


def accept(listener, name):
    while True:
        connection, _ = listener.accept()
        note("unix " + name if listener.family == socket.AF_UNIX else "tcp")
        connection.close()


def receive(listener):
    while True:
        listener.recv(64)
        note("udp")


for path in paths:
    for name in (path, "\0" + path):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(name)
        listener.listen(8)
        threading.Thread(target=accept, args=(listener, name.replace("\0", "@")), daemon=True).start()
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.bind(("127.0.0.1", 0))
tcp.listen(8)
threading.Thread(target=accept, args=(tcp, "tcp"), daemon=True).start()
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("127.0.0.1", 0))
threading.Thread(target=receive, args=(udp,), daemon=True).start()
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(Handler, directory=folder))
print(server.server_address[1], tcp.getsockname()[1], udp.getsockname()[1], flush=True)
server.serve_forever()
