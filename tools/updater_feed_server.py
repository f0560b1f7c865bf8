#!/usr/bin/env python3
"""Loopback stand-in for the launcher's download host, for the updater's tests.

Serves the files below --root over HTTPS on 127.0.0.1 with a self-signed certificate that it makes
with `openssl req -x509` in --tls-dir (cert.pem is what the client must trust), or over plain HTTP
with --plain. Files named NAME.location make NAME a redirect; a query "?rate=N" sends the file at N
bytes per second, "?head=line" puts one header line of 2 MiB before it and "?head=many" a million
small header lines. Prints the port on the first line of standard output once it accepts
connections, and serves until it is terminated.

"?burst=N&every=S" sends the file N bytes at a time every S seconds. "?endless=plain" sends the
file over and over without end and without a length; "?endless=gzip-chunked" sends zeros without
end as "Transfer-Encoding: gzip, chunked", about 1 KiB on the wire for each MiB they decode to.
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
import zlib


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
        if "burst" in query:
            return self.send_in_bursts(int(query["burst"][0]), float(query["every"][0]))
        if query.get("endless") == ["plain"]:
            return self.send_endlessly()
        if query.get("endless") == ["gzip-chunked"]:
            return self.send_endless_gzip_chunks()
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

    def read_content(self):
        with open(self.translate_path(self.path), "rb") as file:
            return file.read()

    def send_slowly(self, rate):
        content = self.read_content()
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

    def send_in_bursts(self, size, every):
        content = self.read_content()
        self.send_response(200)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        try:
            for start in range(0, len(content), size):
                self.wfile.write(content[start:start + size])
                self.wfile.flush()
                time.sleep(every)
        except OSError:
            pass

    def send_endlessly(self):
        content = self.read_content()
        piece = content * max(1, (1 << 20) // max(1, len(content)))
        self.send_response(200)
        self.end_headers()
        self.close_connection = True
        try:
            while True:
                self.wfile.write(piece)
        except OSError:
            pass

    def send_endless_gzip_chunks(self):
        # After a full flush the compressor starts afresh, so one compressed MiB can be repeated.
        zeros = bytes(1 << 20)
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        first = compressor.compress(zeros) + compressor.flush(zlib.Z_FULL_FLUSH)
        again = compressor.compress(zeros) + compressor.flush(zlib.Z_FULL_FLUSH)
        self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        self.send_header("Transfer-Encoding", "gzip, chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = lambda data: b"%x\r\n" % len(data) + data + b"\r\n"
        try:
            self.wfile.write(chunk(first))
            repeated = chunk(again) * 64
            while True:
                self.wfile.write(repeated)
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
