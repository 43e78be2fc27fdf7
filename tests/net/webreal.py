#!/usr/bin/env python3
"""Real HTTP clients and servers against the library, all on 127.0.0.1.

    webreal.py python PROBE   Python's http.client against the probe's server
                              (GET, HEAD, POST with a body, keep-alive and
                              close), and the library's client (the probe's
                              fetch) against Python's http.server
    webreal.py curl PROBE     curl against the probe's server; exits 77 (the
                              test is skipped) when curl is not installed

PROBE is the path of the webprobe program (tests/net/webprobe.cpp).
"""
import http.client
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

MODE, PROBE = sys.argv[1], sys.argv[2]
HELLO = b"hello, world\n"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


class probeserver:
    """The probe serving until its input closes."""

    def __enter__(self):
        self.proc = subprocess.Popen([PROBE, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        match = re.match(r"port (\d+)", line)
        if not match:
            self.proc.kill()
            raise SystemExit("the probe did not start: %r" % line)
        self.port = int(match.group(1))
        return self

    def __exit__(self, *rest):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            check(False, "the probe's server did not stop when its input closed")
        check(self.proc.returncode == 0, "the probe's server exited with %r" % self.proc.returncode)


def httpclient(port):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    conn.request("GET", "/hello")
    r = conn.getresponse()
    body = r.read()
    check(r.status == 200 and body == HELLO, "GET /hello: %r %r" % (r.status, body))
    check(r.getheader("content-length") == str(len(HELLO)), "GET /hello gives its length")
    check(not r.will_close, "GET /hello keeps the connection")
    sock = conn.sock

    conn.request("HEAD", "/hello")
    r = conn.getresponse()
    body = r.read()
    check(r.status == 200 and body == b"", "HEAD /hello: %r %r" % (r.status, body))
    check(r.getheader("content-length") == str(len(HELLO)), "HEAD /hello gives the length of GET")

    payload = bytes(range(256)) * 800
    conn.request("POST", "/echo", body=payload, headers={"Content-Type": "application/octet-stream"})
    r = conn.getresponse()
    body = r.read()
    check(r.status == 200 and body == payload, "POST /echo of %d bytes: %r, %d back" % (len(payload), r.status, len(body)))

    conn.request("GET", "/big")
    r = conn.getresponse()
    body = r.read()
    check(r.status == 200 and body == b"x" * 100000, "GET /big: %r, %d bytes" % (r.status, len(body)))

    conn.request("GET", "/nowhere")
    r = conn.getresponse()
    body = r.read()
    check(r.status == 404 and r.reason == "Not Found", "GET /nowhere: %r %r" % (r.status, r.reason))
    check(conn.sock is sock, "every request went on the one connection")

    conn.request("GET", "/hello", headers={"Connection": "close"})
    r = conn.getresponse()
    body = r.read()
    check(r.status == 200 and body == HELLO and r.will_close, "GET /hello asking to close")
    conn.close()

    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    conn.request("GET", "/close")
    r = conn.getresponse()
    body = r.read()
    check(r.status == 200 and body == b"bye\n" and r.will_close, "GET /close says it closes")
    conn.close()

    # HTTP/1.0 without keep-alive is closed after its reply.
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    conn._http_vsn, conn._http_vsn_str = 10, "HTTP/1.0"
    conn.request("GET", "/hello")
    r = conn.getresponse()
    body = r.read()
    check(r.status == 200 and body == HELLO and r.will_close, "an HTTP/1.0 GET is closed after its reply")
    conn.close()


class plainhandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/unsized":
            # No length: the body ends with the connection.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            self.wfile.write(b"no length here, ")
            self.wfile.flush()
            self.wfile.write(b"read to the close")
            self.close_connection = True
            return
        super().do_GET()


def fetch(port, uri):
    done = subprocess.run([PROBE, "fetch", str(port), uri], stdout=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        return None, None
    head, _, rest = done.stdout.partition(b"\n")
    length, _, body = rest.partition(b"\n")
    return head.decode(), (int(length.decode().split()[1]), body)


def libraryclient():
    folder = tempfile.mkdtemp()
    try:
        page = b"<html><body>index</body></html>\n"
        big = bytes(range(256)) * 1000
        with open(os.path.join(folder, "index.htm"), "wb") as f:
            f.write(page)
        with open(os.path.join(folder, "big.bin"), "wb") as f:
            f.write(big)
        handler = lambda *a, **k: plainhandler(*a, directory=folder, **k)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        port = server.server_address[1]
        try:
            for uri, status, body in (("/index.htm", "200", page), ("/big.bin", "200", big),
                                      ("/unsized", "200", b"no length here, read to the close")):
                head, got = fetch(port, uri)
                check(head == "status " + status, "fetch %s: %r" % (uri, head))
                check(got is not None and got[1] == body and got[0] == len(body),
                      "fetch %s: the body (%r bytes)" % (uri, None if got is None else got[0]))
            head, got = fetch(port, "/missing.htm")
            check(head == "status 404", "fetch /missing.htm: %r" % head)
        finally:
            server.shutdown()
            server.server_close()
        # A port where nobody listens: no response.
        head, got = fetch(port, "/index.htm")
        check(head is None, "fetch from a closed port answers nothing")
    finally:
        shutil.rmtree(folder)


def curl(port):
    base = "http://127.0.0.1:%d" % port

    def run(*args, data=None):
        return subprocess.run(["curl", "-s", "-S", "--max-time", "20"] + list(args), input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    r = run(base + "/hello")
    check(r.returncode == 0 and r.stdout == HELLO, "curl GET /hello: %r %r" % (r.returncode, r.stdout))

    r = run("-i", base + "/hello")
    head, _, body = r.stdout.partition(b"\r\n\r\n")
    check(head.startswith(b"HTTP/1.1 200 OK") and body == HELLO, "curl -i GET /hello: %r" % r.stdout)

    r = run("-I", base + "/hello")
    check(r.returncode == 0 and r.stdout.startswith(b"HTTP/1.1 200 OK")
          and b"content-length: 13" in r.stdout.lower(), "curl HEAD /hello: %r" % r.stdout)

    payload = b"a=1&b=" + b"z" * 5000
    r = run("--data-binary", "@-", "-H", "Content-Type: application/x-www-form-urlencoded", base + "/echo",
            data=payload)
    check(r.returncode == 0 and r.stdout == payload, "curl POST /echo: %r, %d bytes" % (r.returncode, len(r.stdout)))

    # A large body that curl announces with Expect: 100-continue.
    payload = b"q" * (2 << 20)
    r = run("--data-binary", "@-", "-H", "Expect: 100-continue", base + "/echo", data=payload)
    check(r.returncode == 0 and r.stdout == payload, "curl POST /echo with Expect: %d bytes" % len(r.stdout))

    # Two requests on one connection.
    r = run("-v", base + "/hello", base + "/big")
    check(r.returncode == 0 and r.stdout == HELLO + b"x" * 100000, "curl GET of two pages")
    check(re.search(rb"Re-?using existing connection", r.stderr) is not None,
          "curl reused its connection: %r" % r.stderr[-400:])

    # A client that asks to close is closed.
    r = run("-v", "-H", "Connection: close", base + "/hello", base + "/hello")
    check(r.returncode == 0 and r.stdout == HELLO + HELLO, "curl GET asking to close")
    check(re.search(rb"Re-?using existing connection", r.stderr) is None, "curl was made to connect anew")

    r = run("-i", base + "/close")
    check(r.returncode == 0 and b"connection: close" in r.stdout.lower(), "curl GET /close: %r" % r.stdout)

    r = run("-i", base + "/nowhere")
    check(r.stdout.startswith(b"HTTP/1.1 404 Not Found"), "curl GET /nowhere: %r" % r.stdout[:60])


def main():
    if MODE == "curl":
        if shutil.which("curl") is None:
            print("curl is not installed: skipped")
            return 77
        with probeserver() as p:
            curl(p.port)
    elif MODE == "python":
        with probeserver() as p:
            httpclient(p.port)
        libraryclient()
    else:
        print(__doc__)
        return 2
    if failures:
        print("%d checks failed" % len(failures), file=sys.stderr)
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
