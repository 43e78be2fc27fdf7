#!/usr/bin/env python3
"""The library's URL decoder and encoder against Python's urllib.parse.

Runs the CGI probe (its path is the one argument) in its decode and encode
modes and compares, input by input:

- decoding with unquote_plus: equal on every input whose escaped bytes are
  UTF-8; where they are not, the library takes each byte outside a sequence
  as the character of its code, which is what unquote_plus gives with an
  error handler that does the same;
- encoding with quote(safe="@/\\:\t"), whose only other plain character is
  "~", which the library escapes.

The inputs where the two are meant to differ are listed with what each
side gives; the library's side is checked against its stated result.
"""
import codecs
import random
import subprocess
import sys
from urllib.parse import quote, unquote_plus

PROBE = sys.argv[1]


def latin1bytes(error):
    bad = error.object[error.start:error.end]
    return "".join(chr(b) for b in bad), error.end


codecs.register_error("kvnlatin1", latin1bytes)


def run(mode, lines):
    done = subprocess.run([PROBE, mode], input="".join(l + "\n" for l in lines).encode("ascii"),
                          stdout=subprocess.PIPE, check=True, timeout=60)
    out = done.stdout.decode("ascii").split("\n")
    assert out[-1] == "" and len(out) == len(lines) + 1, "one line out for each line in"
    return out[:-1]


def codes(text):
    return " ".join("%X" % ord(c) for c in text)


def fromcodes(line):
    return "".join(chr(int(h, 16)) for h in line.split())


# ---- inputs of the decoder ----
rng = random.Random(20240541)
# Escaped bytes that never form an encoded surrogate (ED A0..BF) or a code
# past U+10FFFF (F4 90.., F5 and up): those are the listed differences.
BYTES = [b for b in range(256) if b != 0xED and not 0xF4 <= b <= 0xFE]
LITERALS = "abcXYZ019+%._-~*'()!$,/:@"


def randomescaped():
    pieces = []
    for _ in range(rng.randint(0, 12)):
        kind = rng.random()
        if kind < 0.3:
            pieces.append(rng.choice(LITERALS))
        elif kind < 0.55:
            pieces.append("%%%02X" % rng.choice(BYTES))
        elif kind < 0.65:
            pieces.append("%%%02x" % rng.choice(BYTES))
        elif kind < 0.9:
            c = rng.choice([rng.randint(0x80, 0x7FF), rng.randint(0x800, 0xD7FF), rng.randint(0xE000, 0xFFFF),
                            rng.randint(0x10000, 0x10FFFF)])
            pieces.append(quote(chr(c), safe=""))
        else:
            # A "%" without two digits after it, or with one.
            pieces.append(rng.choice(["%", "%4", "%G1", "%%", "%-1", "% 1"]))
    return "".join(pieces)


fixed = ["", "a", "a+b", "a+b%20c", "%41%42", "%4a", "100%", "x%4", "%G1", "%%41", "%2B", "+%2B+",
         "%C3%A9", "%e2%82%ac", "%F0%9F%98%80", "caf%C3%A9+au+lait", "%C3", "%C3%28", "%E2%82%41",
         "%C0%80", "%E0%80%80", "%FF", "%80", "a%3Db%26c"]
inputs = fixed + [randomescaped() for _ in range(4000)]

# What the library decodes where it means to differ from Python: an encoded
# surrogate and codes past U+10FFFF come back as the code they encode (so
# that every text the encoder writes decodes to itself), and a byte outside
# any sequence is the character of its code.
differences = [
    ("%ED%A0%80", "D800"),
    ("%ED%B3%A9", "DCE9"),
    ("%F4%90%80%80", "110000"),
    ("%F7%BF%BF%BF", "1FFFFF"),
    ("%F8%88%80%80%80", "200000"),
    ("%FC%84%80%80%80%80", "4000000"),
    ("%FE%83%BF%BF%BF%BF%BF", "FFFFFFFF"),
    ("%E9", "E9"),
    ("caf%E9", "63 61 66 E9"),
]

failures = []
decoded = run("decode", inputs + [d[0] for d in differences])
agreed = fallback = 0
for text, ours in zip(inputs, decoded):
    try:
        theirs = unquote_plus(text, errors="strict")
        agreed += 1
    except UnicodeDecodeError:
        theirs = unquote_plus(text, errors="kvnlatin1")
        fallback += 1
    if ours != codes(theirs):
        failures.append("decode %r: library %s, Python %s" % (text, ours, codes(theirs)))

print("decoding: %d inputs agree with unquote_plus, %d of them with bytes outside UTF-8" % (agreed + fallback, fallback))
print("decoding: the specified differences (library, then Python's unquote_plus):")
for (text, expected), ours in zip(differences, decoded[len(inputs):]):
    theirs = codes(unquote_plus(text))
    print("  %-24s %-16s %s" % (text, ours, theirs))
    if ours != expected:
        failures.append("decode %r: library %s, stated %s" % (text, ours, expected))
    if ours == theirs:
        failures.append("decode %r: listed as a difference but Python agrees" % text)

# ---- inputs of the encoder ----
texts = ["", "a b+c", "\t./\\:@-_", "~*'()", "\u00e9", "\u20ac", "\U0001F600", "\x00\r\n", "&=;%+"]
for _ in range(3000):
    n = rng.randint(0, 10)
    texts.append("".join(chr(rng.choice([rng.randint(0x20, 0x7E), rng.randint(0, 0x7F), rng.randint(0x80, 0xD7FF),
                                         rng.randint(0xE000, 0x10FFFF)])) for _ in range(n)))
encoded = run("encode", [codes(t) for t in texts])
for text, ours in zip(texts, encoded):
    theirs = quote(text, safe="@/\\:\t").replace("~", "%7E")
    if ours != theirs:
        failures.append("encode %r: library %s, Python %s" % (text, ours, theirs))
print("encoding: %d texts agree with quote(safe=\"@/\\\\:\\t\") but for \"~\", which the library escapes" % len(texts))

# What is encoded decodes back to itself, for every text above.
back = run("decode", encoded)
for text, codeline in zip(texts, back):
    if codeline != codes(text):
        failures.append("round trip %r: %s" % (text, codeline))

for f in failures[:40]:
    print("FAIL", f)
sys.exit(1 if failures else 0)
