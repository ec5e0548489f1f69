"""Holds the local ports named on the command line (PORT/tcp or PORT/udp) in
one process and says "ready" on one line once they are held; lives until it
is ended, ten minutes at most, so that it never outlives a broken test long."""

import signal
import socket
import sys

held = []
for wanted in sys.argv[1:]:
    port, protocol = wanted.split("/")
    kind = socket.SOCK_STREAM if protocol == "tcp" else socket.SOCK_DGRAM
    holder = socket.socket(socket.AF_INET, kind)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", int(port)))
    if protocol == "tcp":
        holder.listen()
    held.append(holder)
print("ready", flush=True)
signal.alarm(600)
signal.pause()
