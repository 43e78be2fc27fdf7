#!/usr/bin/env python3
"""What the library's HTML element model writes, read back by Python.

Runs the HTML probe (its path is the one argument) with a fresh folder; the
probe writes each document there with shipout and prints, for each, a line
of JSON with the file's name, the text textify gives and the tree it means.
Each file is read with html.parser into a tree of the same shape, elements
as [tag, [[attribute, value or None] ...], [children ...]] with adjacent
texts joined, and must equal the tree meant; the file must hold exactly the
text textify gives.

Elements without an end tag are known by name, as a reader of HTML knows
them; every other element must be closed, by its own end tag, in order.
"""
import json
import os
import subprocess
import sys
import tempfile
from html.parser import HTMLParser

PROBE = sys.argv[1]

VOID = {"base", "link", "meta", "hr", "col", "input", "isindex", "basefont", "br", "img", "area", "param",
        "frame"}


class TreeReader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.top = []
        self.open = [("", self.top)]

    def children(self):
        return self.open[-1][1]

    def handle_starttag(self, tag, attrs):
        node = [tag, [[name, value] for name, value in attrs], []]
        self.children().append(node)
        if tag not in VOID:
            self.open.append((tag, node[2]))

    def handle_endtag(self, tag):
        if tag in VOID or self.open[-1][0] != tag:
            raise AssertionError("end tag %r while %r is open" % (tag, self.open[-1][0]))
        self.open.pop()

    def handle_startendtag(self, tag, attrs):
        raise AssertionError("a self-closing tag %r" % tag)

    def handle_data(self, data):
        kids = self.children()
        if kids and isinstance(kids[-1], str):
            kids[-1] += data
        else:
            kids.append(data)

    def unknown(self, what, data):
        raise AssertionError("unexpected %s %r" % (what, data))

    def handle_comment(self, data):
        self.unknown("comment", data)

    def handle_decl(self, decl):
        self.unknown("declaration", decl)

    def handle_pi(self, data):
        self.unknown("processing instruction", data)

    def unknown_decl(self, data):
        self.unknown("declaration", data)


def read(text):
    reader = TreeReader()
    reader.feed(text)
    reader.close()
    if len(reader.open) != 1:
        raise AssertionError("left open: %r" % [tag for tag, _ in reader.open[1:]])
    return reader.top


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([PROBE, folder], stdout=subprocess.PIPE, check=True, timeout=100)
        lines = done.stdout.decode("ascii").splitlines()
        if len(lines) < 4:
            print("the probe wrote %d documents" % len(lines))
            return 1
        for line in lines:
            item = json.loads(line)
            with open(os.path.join(folder, item["file"]), "rb") as f:
                written = f.read().decode("latin-1")
            problems = []
            if written != item["text"]:
                problems.append("the stream got %r\n  textify gave %r" % (written, item["text"]))
            try:
                tree = read(written)
                if tree != [item["tree"]]:
                    problems.append("read back %r\n  meant     %r" % (tree, [item["tree"]]))
            except AssertionError as e:
                problems.append(str(e))
            if problems:
                failures += 1
                print("%s:\n  %s\n  %s" % (item["file"], written, "\n  ".join(problems)))
        print("%d documents, %d differ" % (len(lines), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
