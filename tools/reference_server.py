#!/usr/bin/env python3
"""A stand-in for the maker's server, for the tests and for trying the news dialog by hand.

It listens on 127.0.0.1 only (a free port unless --port is given), prints "PORT <n>" on its first
line of output, and answers:

  POST <toc script>      the news entries: every "<name>.tocitem" file of --entries as one
                         "toc_item" element whose "bin" holds the file's bytes; a request with
                         the field cgi=check gets the lines of --entries/check_dates.txt instead
  POST <server list>     the server list (--servers) as the XML form of a server collection
  GET/HEAD /files/<name> the bytes of --entries/files/<name>

--mode makes the script answers fail in one way (see MODES); --file-mode does the same for
/files/. Every request is appended to --log as one JSON line (method, path, headers, fields).
Standard library only.
"""
import argparse
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOC_SCRIPT = "/cgi-bin/xtoc.cgi"
SERVERS_SCRIPT = "/cgi-bin/xservers.cgi"

MODES = {
    "ok": "a normal answer",
    "code2": "code 2 (nothing new)",
    "code3": "code 3 (refused)",
    "code7": "an unknown code",
    "badcode": "a code that is no number",
    "format1": "the payload packed (format 1)",
    "format9": "an unknown format (no payload)",
    "nostatus": "no cgi_status element",
    "badtags": "cut and mismatched tags",
    "badentry": "a toc_item whose bin holds no container",
    "huge": "an answer of 9 MiB without a length",
    "hugelength": "an answer announcing 9 MiB",
    "stall": "headers, then nothing (until the client leaves or 60 s pass)",
    "stallheaders": "nothing at all (until the client leaves or 60 s pass)",
    "reset": "the connection is cut without an answer",
    "http500": "status 500",
    "redirect": "status 302 to --redirect-to",
    "trickle": "headers, then one byte every half second (until the client leaves or 60 s pass)",
    "deep": "server list: 16,000 nested elements",
    "many": "server list: 100,005 servers",
}

# Answer format 1: plain characters, every other UTF-16 unit as four base-25 digits over the first
# 25 language digits (the same alphabet as the program's).
DIGITS = "K7QW2E9R4T1Y6U0I3O8P5ASDFGHJLZXCVBNM"[:25]


def is_plain(ch):
    if "a" <= ch <= "z" or ch in " .,:;-_/!?()=":
        return True
    return "A" <= ch <= "Z" and ch not in DIGITS


def pack(text):
    out = []
    units = text.encode("utf-16-le")
    for i in range(0, len(units), 2):
        v = units[i] | (units[i + 1] << 8)
        ch = chr(v) if v < 0xD800 or v > 0xDFFF else ""
        if ch and is_plain(ch):
            out.append(ch)
            continue
        digits = []
        for _ in range(4):
            digits.append(DIGITS[v % 25])
            v //= 25
        out.append("".join(reversed(digits)))
    return "".join(out)


def element(tag, content, key=None):
    opening = "<%s name=\"%s\">" % (tag, key) if key is not None else "<%s>" % tag
    return opening.encode() + b"\r\n" + content + b"\r\n</" + tag.encode() + b">"


def answer(code, fmt, payload):
    status = element("code", str(code).encode())
    if fmt is not None:
        status += b"\r\n" + element("format", str(fmt).encode())
    return element("cgi_status", status) + b"\r\n" + element("cgi_data", payload)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "QuorvinReference/1.0"

    def log_message(self, fmt, *args):
        pass

    def record(self, fields):
        if not self.server.opts.log:
            return
        entry = {"method": self.command, "path": self.path, "fields": fields,
                 "referer": self.headers.get("Referer", ""), "agent": self.headers.get("User-Agent", "")}
        with self.server.log_lock, open(self.server.opts.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def send_bytes(self, body, status=200, ctype="text/plain; charset=utf-8", length=True):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def wait_for_client_to_leave(self, limit=60.0):
        # Bounded: a stalled answer ends by itself.
        end = time.monotonic() + limit
        self.connection.settimeout(0.2)
        while time.monotonic() < end:
            try:
                if self.connection.recv(1, socket.MSG_PEEK) == b"":
                    return
                self.connection.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return

    def fail_in_mode(self, mode):
        """Answers in a failing way; False for "ok" and the content modes."""
        if mode == "stallheaders":
            self.wait_for_client_to_leave()
            self.close_connection = True
            return True
        if mode == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            self.connection.close()
            self.close_connection = True
            return True
        if mode == "stall":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            self.wfile.flush()
            self.wait_for_client_to_leave()
            self.close_connection = True
            return True
        if mode in ("huge", "hugelength"):
            size = 9 << 20
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            if mode == "hugelength":
                self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * 65536
            try:
                for _ in range(size // len(chunk)):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
            return True
        if mode == "trickle" and self.command != "HEAD":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            end = time.monotonic() + 60
            try:
                while time.monotonic() < end:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass
            self.close_connection = True
            return True
        if mode == "http500":
            self.send_bytes(b"server error", status=500)
            return True
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", self.server.opts.redirect_to or "/")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        return False

    def read_fields(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(min(length, 1 << 20)).decode("utf-8", "replace")
        return {k: v[0] for k, v in urllib.parse.parse_qs(body, keep_blank_values=True).items()}

    def toc_payload(self, mode):
        items = []
        folder = self.server.opts.entries
        names = sorted(n for n in os.listdir(folder) if n.endswith(".tocitem")) if folder else []
        for n in names:
            with open(os.path.join(folder, n), "rb") as f:
                items.append(element("toc_item", b"<bin>" + f.read() + b"</bin>", key=n[: -len(".tocitem")]))
        if mode == "badentry":
            items.append(element("toc_item", b"<bin>this is no container</bin>", key="broken"))
        return element("toc", b"\r\n".join(items))

    def script_answer(self, payload, mode):
        if mode == "code2":
            return answer(2, None, b"")
        if mode == "code3":
            return answer(3, None, b"")
        if mode == "code7":
            return answer(7, None, b"")
        if mode == "badcode":
            return answer("one", 0, payload)
        if mode == "nostatus":
            return element("cgi_data", payload)
        if mode == "badtags":
            return b"<cgi_status><code>1</code><format>0</cgi_status><cgi_data>" + payload[: len(payload) // 2]
        if mode == "format9":
            return answer(1, 9, payload)
        if mode == "format1":
            return answer(1, 1, pack(payload.decode("utf-8")).encode("ascii"))
        return answer(1, self.server.opts.format, payload)

    def do_POST(self):
        fields = self.read_fields()
        self.record(fields)
        opts = self.server.opts
        path = urllib.parse.urlsplit(self.path).path
        if path == SERVERS_SCRIPT:
            if self.fail_in_mode(opts.servers_mode):
                return
            own = "http://%s:%d" % self.server.server_address[:2]
            domains = [own if d == "self" else d for d in opts.servers]
            items = "".join('<i name="%s"><p name="Domain">%s</p></i>' % (d, d) for d in domains)
            if opts.servers_mode == "deep":
                items = "<i>" * 16000 + "</i>" * 16000 + items
            elif opts.servers_mode == "many":
                items += "".join('<i><p name="Domain">s%d.example</p></i>' % n for n in range(100005))
            xml = '<?xml version="1.0" encoding="UTF-8"?>\r\n<objects><o>%s</o></objects>' % items
            self.send_bytes(self.script_answer(xml.encode(), opts.servers_mode))
            return
        if path != TOC_SCRIPT:
            self.send_bytes(b"not found", status=404)
            return
        if self.fail_in_mode(opts.mode):
            return
        if fields.get("cgi") == "check":
            dates = b""
            if opts.entries and os.path.exists(os.path.join(opts.entries, "check_dates.txt")):
                with open(os.path.join(opts.entries, "check_dates.txt"), "rb") as f:
                    dates = f.read()
            payload = dates
        else:
            payload = self.toc_payload(opts.mode)
        self.send_bytes(self.script_answer(payload, opts.mode))

    def do_GET(self):
        self.record({})
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if self.fail_in_mode(self.server.opts.file_mode):
            return
        if not path.startswith("/files/") or "/" in path[7:] or path[7:] in ("", ".", ".."):
            self.send_bytes(b"not found", status=404)
            return
        name = os.path.join(self.server.opts.entries or ".", "files", path[7:])
        if not os.path.isfile(name):
            self.send_bytes(b"not found", status=404)
            return
        with open(name, "rb") as f:
            self.send_bytes(f.read(), ctype="application/octet-stream")

    do_HEAD = do_GET


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--host", default="127.0.0.1", choices=["127.0.0.1", "127.0.0.2"],
                    help="the loopback address to listen on")
    ap.add_argument("--entries", help="folder of <name>.tocitem files, check_dates.txt and files/")
    ap.add_argument("--format", type=int, default=0, help="answer format of normal answers")
    ap.add_argument("--mode", default="ok", choices=sorted(MODES), help="how the news script answers")
    ap.add_argument("--servers-mode", default="ok", choices=sorted(MODES), help="how the server list answers")
    ap.add_argument("--file-mode", default="ok", choices=sorted(MODES), help="how /files/ answers")
    ap.add_argument("--servers", nargs="*", default=[],
                    help='domains of the server list answer ("self": this server\'s address)')
    ap.add_argument("--redirect-to", default="")
    ap.add_argument("--log", help="append each request as a JSON line")
    opts = ap.parse_args()

    server = ThreadingHTTPServer((opts.host, opts.port), Handler)
    server.daemon_threads = True
    server.opts = opts
    server.log_lock = threading.Lock()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
