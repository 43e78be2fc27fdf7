#!/usr/bin/env python3
"""The library's RPC wire against a peer written apart from it.

The RPC probe (its path is the one argument) is run as a service and as a
client, each with no pass phrase and with one. This peer speaks the format
from its description alone: a message is one packet, the type number 60 and
the body's length as 4-byte big-endian numbers, then the body, a variant of
five elements (phase * 2^32 + verb and the sequence number as ucard_t, type
17; the code as xword_t, type 9; the argument and the result as unions, type
59, each its type number and its packed value). With a phrase the body is
padded with zeros to a multiple of 8 bytes and enciphered with RC4 keyed by
the phrase's bytes, the key stream starting afresh for every packet.

Against the service it calls functions and checks every reply byte for byte
against its own encoding, answers the service's call-back, and sees an
unknown function answered as failed. Against the client it checks the
client's first request against the worked packet, answers its calls and
calls it back while one of them waits.
"""
import socket
import struct
import subprocess
import sys

PROBE = sys.argv[1]

VERB_CONTROL, VERB_QUERY, VERB_NOTIFY, VERB_PERFORM, VERB_EXECUTE = range(5)
REQUEST, SUCCEEDED, FAILED = range(3)

# A perform request with code 7 and sequence number 0.
WORKED = bytes.fromhex(
    "0000003C 00000034 00000005"
    " 00000011 0000000000000003"
    " 00000011 0000000000000000"
    " 00000009 00000007"
    " 0000003B 00000000"
    " 0000003B 00000000".replace(" ", ""))


def rc4(data, key):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray(data)
    i = j = 0
    for k in range(len(out)):
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out[k] ^= s[(s[i] + s[j]) & 0xFF]
    return bytes(out)


# Values: None, ("int4", n), ("xword", n), ("string", text).
def packvalue(value):
    if value is None:
        return struct.pack(">I", 0)
    kind, v = value
    if kind == "int4":
        return struct.pack(">Ii", 4, v)
    if kind == "xword":
        return struct.pack(">II", 9, v)
    if kind == "string":
        raw = v.encode("latin-1")
        return struct.pack(">III", 68, 1, len(raw)) + raw
    raise ValueError(kind)


def unpackvalue(body, pos):
    (tid,) = struct.unpack_from(">I", body, pos)
    pos += 4
    if tid == 0:
        return None, pos
    if tid == 4:
        return ("int4", struct.unpack_from(">i", body, pos)[0]), pos + 4
    if tid == 9:
        return ("xword", struct.unpack_from(">I", body, pos)[0]), pos + 4
    if tid == 68:
        width, n = struct.unpack_from(">II", body, pos)
        assert width == 1, "1-byte text"
        pos += 8
        return ("string", body[pos:pos + n].decode("latin-1")), pos + n
    raise AssertionError("a value of type %d" % tid)


def encode(verb, phase, seq, code, arg=None, result=None, phrase=b""):
    body = struct.pack(">I", 5)
    body += struct.pack(">IQ", 17, (phase << 32) | verb)
    body += struct.pack(">IQ", 17, seq)
    body += struct.pack(">II", 9, code)
    body += struct.pack(">I", 59) + packvalue(arg)
    body += struct.pack(">I", 59) + packvalue(result)
    if phrase:
        body += b"\0" * (-len(body) % 8)
        body = rc4(body, phrase)
    return struct.pack(">II", 60, len(body)) + body


def decode(packet, phrase=b""):
    tid, n = struct.unpack_from(">II", packet, 0)
    assert tid == 60 and n == len(packet) - 8, "the header"
    body = packet[8:]
    if phrase:
        assert n % 8 == 0, "a padded body"
        body = rc4(body, phrase)
    count, t1, word, t2, seq, t3, code, t4 = struct.unpack_from(">IIQIQIII", body, 0)
    assert (count, t1, t2, t3, t4) == (5, 17, 17, 9, 59), "the element types"
    arg, pos = unpackvalue(body, 40)
    (t5,) = struct.unpack_from(">I", body, pos)
    assert t5 == 59, "the fifth element"
    result, pos = unpackvalue(body, pos + 4)
    assert all(b == 0 for b in body[pos:]), "only padding after the elements"
    return dict(verb=word & 0xFFFFFFFF, phase=word >> 32, seq=seq, code=code, arg=arg, result=result)


def recvexact(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        assert piece, "the connection ended after %d of %d bytes" % (len(data), n)
        data += piece
    return data


def recvpacket(sock):
    head = recvexact(sock, 8)
    (n,) = struct.unpack_from(">I", head, 4)
    return head + recvexact(sock, n)


def check(what, got, expected):
    if got != expected:
        raise AssertionError("%s: got %r, expected %r" % (what, got, expected))


def against_service(phrase):
    probe = subprocess.Popen([PROBE, "serve", phrase.decode()], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        line = probe.stdout.readline().decode().split()
        check("the port line", line[0], "port")
        sock = socket.create_connection(("127.0.0.1", int(line[1])), timeout=30)

        def exchange(request, reply):
            sock.sendall(request)
            check("the reply's bytes", recvpacket(sock), reply)

        exchange(encode(VERB_EXECUTE, REQUEST, 100, 1, ("string", "world"), phrase=phrase),
                 encode(VERB_EXECUTE, SUCCEEDED, 100, 1, result=("string", "hello, world"), phrase=phrase))
        exchange(encode(VERB_QUERY, REQUEST, 101, 3, phrase=phrase),
                 encode(VERB_QUERY, SUCCEEDED, 101, 3, result=("xword", 0xC0FFEE), phrase=phrase))
        exchange(encode(VERB_PERFORM, REQUEST, 102, 99, phrase=phrase),
                 encode(VERB_PERFORM, FAILED, 102, 99, phrase=phrase))
        exchange(encode(VERB_EXECUTE, REQUEST, 103, 1, ("int4", 5), phrase=phrase),
                 encode(VERB_EXECUTE, FAILED, 103, 1, phrase=phrase))
        exchange(encode(VERB_CONTROL, REQUEST, 104, 77, phrase=phrase),
                 encode(VERB_CONTROL, SUCCEEDED, 104, 77, phrase=phrase))

        # The call-back: the service's first request is numbered 0.
        sock.sendall(encode(VERB_EXECUTE, REQUEST, 105, 2, ("int4", 20), phrase=phrase))
        callback = recvpacket(sock)
        check("the call-back's bytes", callback, encode(VERB_EXECUTE, REQUEST, 0, 10, ("int4", 21), phrase=phrase))
        sock.sendall(encode(VERB_EXECUTE, SUCCEEDED, 0, 10, result=("int4", 42), phrase=phrase))
        check("the reply after the call-back", recvpacket(sock),
              encode(VERB_EXECUTE, SUCCEEDED, 105, 2, result=("int4", 1042), phrase=phrase))
        sock.close()
    finally:
        probe.stdin.close()
        check("the service's exit", probe.wait(timeout=60), 0)


def against_client(phrase):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(30)
    port = listener.getsockname()[1]
    probe = subprocess.Popen([PROBE, "call", str(port), phrase.decode()], stdout=subprocess.PIPE)
    try:
        sock, _ = listener.accept()
        sock.settimeout(30)
        first = recvpacket(sock)
        check("the first request", first, WORKED if not phrase else encode(VERB_PERFORM, REQUEST, 0, 7, phrase=phrase))
        sock.sendall(encode(VERB_PERFORM, SUCCEEDED, 0, 7, phrase=phrase))

        m = decode(recvpacket(sock), phrase)
        check("the execute", (m["verb"], m["phase"], m["seq"], m["code"], m["arg"], m["result"]),
              (VERB_EXECUTE, REQUEST, 1, 11, ("string", "ping"), None))
        sock.sendall(encode(VERB_EXECUTE, SUCCEEDED, 1, 11, result=("string", "pong:ping"), phrase=phrase))

        m = decode(recvpacket(sock), phrase)
        check("the call that waits", (m["code"], m["seq"], m["arg"]), (12, 2, ("int4", 5)))
        sock.sendall(encode(VERB_EXECUTE, REQUEST, 900, 10, ("int4", 6), phrase=phrase))
        back = recvpacket(sock)
        check("the client's answer", back, encode(VERB_EXECUTE, SUCCEEDED, 900, 10, result=("int4", 12),
                                                  phrase=phrase))
        sock.sendall(encode(VERB_EXECUTE, REQUEST, 901, 99, ("int4", 6), phrase=phrase))
        check("an unknown call-back", recvpacket(sock), encode(VERB_EXECUTE, FAILED, 901, 99, phrase=phrase))
        sock.sendall(encode(VERB_EXECUTE, SUCCEEDED, 2, 12, result=("int4", 7), phrase=phrase))

        m = decode(recvpacket(sock), phrase)
        check("the query", (m["verb"], m["seq"], m["code"]), (VERB_QUERY, 3, 13))
        sock.sendall(encode(VERB_QUERY, FAILED, 3, 13, phrase=phrase))
        out = probe.stdout.read().decode()
        sock.close()
    finally:
        listener.close()
    check("the client's exit", probe.wait(timeout=60), 0)
    check("what the client saw", out, "perform 1\nexecute pong:ping\ncallback 7\nquery 0\n")


def main():
    for phrase in (b"", b"quibdot"):
        against_service(phrase)
        against_client(phrase)
    print("the wire agrees both ways, in the clear and enciphered")


if __name__ == "__main__":
    main()
