#!/usr/bin/env python3
"""Real MIME and mail peers against the library, all on 127.0.0.1.

    mailreal.py mime PROBE    multipart bodies that curl uploads (-F) parse
                              to the same parts in the probe as in Python's
                              email parser; exits 77 (skipped) without curl
    mailreal.py smtp PROBE    the library's client sends a message to
                              aiosmtpd, and smtplib sends one to the
                              library's server; exits 77 without aiosmtpd

PROBE is the path of the mailprobe program (tests/net/mailprobe.cpp).
"""
import email.parser
import email.policy
import os
import re
import shutil
import smtplib
import socket
import subprocess
import sys
import tempfile
import threading

MODE, PROBE = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


def unhex(field):
    return b"" if field == "-" else bytes.fromhex(field)


# ---- mime ----


def capture(args):
    """The content type and the body of the request curl makes with args."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    got = {}

    def take():
        conn, _ = server.accept()
        data = b""
        while b"\r\n\r\n" not in data:
            data += conn.recv(65536)
        head, _, body = data.partition(b"\r\n\r\n")
        headers = {}
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            headers[name.strip().lower()] = value.strip()
        if headers.get(b"expect", b"").lower() == b"100-continue":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        length = int(headers[b"content-length"])
        while len(body) < length:
            body += conn.recv(65536)
        conn.sendall(b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
        conn.close()
        got["type"], got["body"] = headers[b"content-type"].decode(), body

    t = threading.Thread(target=take)
    t.start()
    subprocess.run(["curl", "-s", "-o", os.devnull, "http://127.0.0.1:%d/up" % port] + args, timeout=60, check=True)
    t.join(60)
    server.close()
    return got["type"], got["body"]


def pythonparts(ctype, body):
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
    out = []

    def walk(m, depth):
        for part in m.iter_parts():
            payload = b"" if part.is_multipart() else part.get_payload(decode=True)
            cd = part.get("content-disposition")
            name = part.get_param("name", header="content-disposition") or ""
            filename = part.get_param("filename", header="content-disposition") or ""
            ptype = part.get("content-type") or ""
            out.append((depth, name.encode(), filename.encode(), str(ptype).encode(), payload))
            if part.is_multipart():
                walk(part, depth + 1)

    walk(msg, 0)
    return out


def probeparts(ctype, body):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(body)
        path = f.name
    try:
        done = subprocess.run([PROBE, "mime", ctype, path], stdout=subprocess.PIPE, timeout=60)
    finally:
        os.unlink(path)
    check(done.returncode == 0, "the probe ran on a body of %s" % ctype)
    out = []
    for line in done.stdout.decode().splitlines():
        fields = line.split(" ")
        check(fields[0] == "part", "the probe parsed the body: %r" % line)
        if fields[0] != "part":
            continue
        out.append((int(fields[1]),) + tuple(unhex(f) for f in fields[2:6]))
    return out


def mime():
    if shutil.which("curl") is None:
        return 77
    folder = tempfile.mkdtemp()
    try:
        text = os.path.join(folder, "notes.txt")
        with open(text, "wb") as f:
            f.write(b"first line\r\nsecond line\n--not a boundary\r\n\r\n")
        binary = os.path.join(folder, "blob.bin")
        with open(binary, "wb") as f:
            f.write(bytes(range(256)) * 300)
        cases = [
            ["-F", "title=Hello world", "-F", "count=42"],
            ["-F", "doc=@" + text, "-F", "note=with;semicolon"],
            ["-F", "blob=@" + binary + ";type=application/octet-stream", "-F", "empty="],
            ["-F", "a=1", "-F", "upload=@" + text + ";filename=renamed.txt", "-F", "b=2"],
        ]
        for args in cases:
            ctype, body = capture(args)
            theirs, ours = pythonparts(ctype, body), probeparts(ctype, body)
            check(len(theirs) == len(ours) and len(ours) > 0, "%r: %d parts in Python, %d in the library" %
                  (args, len(theirs), len(ours)))
            for a, b in zip(theirs, ours):
                check(a == b, "%r: Python %r, library %r" % (args, a[:4], b[:4]))
    finally:
        shutil.rmtree(folder)
    return 0


# ---- smtp ----


def smtp():
    try:
        from aiosmtpd.smtp import SMTP
    except ImportError:
        # The system's package, when another Python runs the tests.
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            from aiosmtpd.smtp import SMTP
        except ImportError:
            return 77
    import asyncio

    received = []

    class handler:
        async def handle_DATA(self, server, session, envelope):
            received.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.content))
            return "250 OK"

    # aiosmtpd on a loop of its own, at a port the system chooses.
    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(lambda: SMTP(handler()), "127.0.0.1", 0))
    runner = threading.Thread(target=loop.run_forever)
    runner.start()
    try:
        port = server.sockets[0].getsockname()[1]
        done = subprocess.run([PROBE, "send", str(port)], stdout=subprocess.PIPE, timeout=60)
        check(done.returncode == 0 and done.stdout == b"sent\n", "the library's client sent its message")
        check(len(received) == 1, "aiosmtpd received one message")
        if received:
            sender, rcpts, content = received[0]
            check(sender == "a@example.org" and rcpts == ["b@example.org"], "the envelope %r %r" % (sender, rcpts))
            check(b"Subject: from the library" in content, "the message's header came")
            check(b"\r\n.a line that began with a dot\r\n" in content, "a dot line arrived unstuffed")
    finally:
        loop.call_soon_threadsafe(loop.stop)
        runner.join(30)
        server.close()
        loop.run_until_complete(server.wait_closed())
        loop.close()

    proc = subprocess.Popen([PROBE, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = proc.stdout.readline().decode()
        match = re.match(r"port (\d+)", line)
        check(match is not None, "the probe's server started: %r" % line)
        if match:
            body = "From: x@example.org\r\nTo: y@example.org\r\nSubject: from smtplib\r\n\r\nhello\r\n.dot\r\n"
            with smtplib.SMTP("127.0.0.1", int(match.group(1)), timeout=30) as client:
                refused = client.sendmail("x@example.org", ["y@example.org"], body)
                check(refused == {}, "smtplib's recipients were taken")
            got = proc.stdout.readline().decode().split()
            check(len(got) == 4 and got[0] == "mail", "the server reported the mail: %r" % got)
            if len(got) == 4:
                check(unhex(got[1]) == b"FROM:<x@example.org>", "the sender %r" % unhex(got[1]))
                check(unhex(got[2]) == b"TO:<y@example.org>", "the recipient %r" % unhex(got[2]))
                data = unhex(got[3])
                check(b"Subject: from smtplib\r\n" in data and b"\r\nhello\r\n" in data, "the data %r" % data)
                check(b"\r\n..dot\r\n" in data, "the dot line came stuffed, as sent")
    finally:
        proc.stdin.close()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            check(False, "the probe's server did not stop when its input closed")
    return 0


code = {"mime": mime, "smtp": smtp}[MODE]()
if code == 77:
    print("skipped: a peer is not installed", file=sys.stderr)
    sys.exit(77)
sys.exit(1 if failures else 0)
