"""An HTTPS server that answers every GET slowly: the status line and headers at once,
then a body of one byte every N milliseconds, N being the first segment of the path
(GET /50/anything trickles a byte every 50 ms). Used to test the bounds of a transfer.

Usage: trickle.py PORT CERT KEY
"""
import socket
import ssl
import sys
import threading
import time


def serve(context, connection):
    try:
        with context.wrap_socket(connection, server_side=True) as tls:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = tls.recv(4096)
                if not chunk:
                    return
                request += chunk
            path = request.split(b" ", 2)[1].decode("ascii", "replace")
            interval = int(path.strip("/").split("/")[0]) / 1000.0
            tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        b"Content-Length: 1000000\r\nConnection: close\r\n\r\n")
            while True:
                tls.sendall(b"x")
                time.sleep(interval)
    except (OSError, ValueError, IndexError):
        pass
    finally:
        connection.close()


def main():
    port, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(context, connection), daemon=True).start()


if __name__ == "__main__":
    main()
