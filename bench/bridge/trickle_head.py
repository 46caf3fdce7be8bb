"""Sends a request head of SIZE bytes to the bridge one byte per write and checks the reply."""
import socket
import sys

port, token, size = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
start = f"GET /v1/anchor HTTP/1.1\r\nAuthorization: Bearer {token}\r\nX-Fill: ".encode()
head = start + b"a" * (size - len(start) - 4) + b"\r\n\r\n"
s = socket.create_connection(("127.0.0.1", port))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
for i in range(len(head)):
    s.send(head[i:i + 1])
reply = b""
while chunk := s.recv(65536):
    reply += chunk
if not reply.startswith(b"HTTP/1.1 200 OK") or not reply.endswith(b'{"anchor":1}'):
    sys.exit(f"unexpected reply: {reply[:200]!r}")
