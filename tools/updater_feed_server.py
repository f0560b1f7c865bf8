#!/usr/bin/env python3
"""Loopback stand-in for the launcher's download host, for the updater's tests.

Serves the files below --root over HTTPS on 127.0.0.1 with a self-signed certificate that it makes
with `openssl req -x509` in --tls-dir (cert.pem is what the client must trust), or over plain HTTP
with --plain. Files named NAME.location make NAME a redirect; a query "?rate=N" sends the file at N
bytes per second, "?head=line" puts one header line of 2 MiB before it and "?head=many" a million
small header lines. Prints the port on the first line of standard output once it accepts
connections, and serves until it is terminated.
"""

import argparse
import functools
import http.server
import os
import ssl
import subprocess
import sys
import time
import urllib.parse


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class FileHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files; a file NAME.location beside NAME turns NAME into a redirect to its content."""

    def do_GET(self):
        location_file = self.translate_path(self.path) + ".location"
        if os.path.isfile(location_file):
            with open(location_file, encoding="utf-8") as file:
                location = file.read().strip()
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        if "rate" in query:
            return self.send_slowly(float(query["rate"][0]))
        if "head" in query:
            return self.send_oversized_head(query["head"][0])
        super().do_GET()

    def send_oversized_head(self, shape):
        lines = [b"X-Padding: " + b"x" * (2 << 20)] if shape == "line" else [
            b"X-Padding-%d: x" % i for i in range(1000000)]
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\n" + b"\r\n".join(lines) +
                             b"\r\nContent-Length: 0\r\n\r\n")
        except OSError:
            pass
        self.close_connection = True

    def send_slowly(self, rate):
        with open(self.translate_path(self.path), "rb") as file:
            content = file.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        try:
            for i in range(len(content)):
                self.wfile.write(content[i:i + 1])
                self.wfile.flush()
                time.sleep(1 / rate)
        except OSError:
            pass

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--tls-dir")
    parser.add_argument("--plain", action="store_true")
    options = parser.parse_args()

    handler = functools.partial(FileHandler, directory=options.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if not options.plain:
        cert, key = make_certificate(options.tls_dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
