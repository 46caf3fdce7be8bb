"""Opens N connections to 127.0.0.1:PORT that send nothing, touches READY, and holds them."""
import pathlib
import socket
import sys
import time

port, count, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    held.append(s)
pathlib.Path(ready).touch()
time.sleep(60)
