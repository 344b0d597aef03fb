#!/usr/bin/python3
"""Names the reader's-view tricks a file holds, so that an allow list of
expected differences can be checked rather than trusted: a file whose
results changed when names, comments and white space began to be read as a
reader reads them must hold one of these.

    tricks_in.py FILE...        # one line per file: NAME<TAB>tricks or "none"

The tests are deliberately loose (a "%" inside a string counts as a
comment here): a file listed as holding none is the one to look at.
"""

import re
import sys
import zlib

NAME_ESCAPE = re.compile(rb"/[^\x00\t\n\x0c\r ()<>\[\]{}/%]*#[0-9A-Fa-f]{2}")
ODD_SPACE = re.compile(rb"/[A-Za-z]+[\x00\x0c]|[\x00\x0c](?:<<|/|\[|\d)")
STREAM = re.compile(rb"stream\r?\n")
OBJECT = re.compile(rb"\d+\s+\d+\s+obj\b(.*?)endobj", re.S)
REPEATABLE = (b"/AA", b"/OpenAction", b"/AcroForm", b"/Names", b"/Annots", b"/Kids", b"/JS", b"/S")
STRING_NAME = re.compile(rb"\([^()]*/[A-Za-z0-9][^()]*\)")


def repeated_key(data):
    """A key that stands twice in one object (readers use the last)."""
    for m in OBJECT.finditer(data):
        body = m.group(1)
        for k in REPEATABLE:
            if len(re.findall(re.escape(k) + rb"(?![A-Za-z0-9#])", body)) > 1:
                return True
    return False


def comment_lines(data):
    """True when a "%" stands anywhere but the header, its binary line and
    the end marker."""
    for m in re.finditer(rb"%", data):
        i = m.start()
        if data.startswith(b"%PDF-", i) or data.startswith(b"%%EOF", i):
            continue
        if data.startswith(b"%%EOF", i - 1):
            continue
        line_start = data.rfind(b"\n", 0, i) + 1
        if line_start == i and data.startswith(b"%PDF-", data.rfind(b"\n", 0, max(i - 1, 0)) + 1):
            continue  # the binary marker right after the header
        return True
    return False


def object_stream_members(data):
    """The decoded data of every Flate stream, where object-stream members
    live (a comment or white space at a member's start hides nothing from a
    reader)."""
    out = []
    for m in STREAM.finditer(data):
        try:
            out.append(zlib.decompressobj().decompress(data[m.end():m.end() + 1 << 20]))
        except zlib.error:
            pass
    return out


def tricks(data):
    found = []
    if comment_lines(data):
        found.append("comment")
    if NAME_ESCAPE.search(data):
        found.append("name-escape")
    if ODD_SPACE.search(data):
        found.append("odd-space")
    if repeated_key(data):
        found.append("repeated-key")
    if re.search(rb"/AA\s*<<[^>]*\([^()]*/[A-Za-z0-9]", data):
        found.append("string-in-aa")
    if re.search(rb"/Type\s*/ObjStm", data) and re.search(rb"(?m)^\s+<<|\n\n<<", data):
        found.append("objstm-member-space")
    for d in object_stream_members(data):
        if b"%" in d or re.search(rb"(^|\s)\d+ \d+ [\s\S]", d[:64]) and re.search(rb"\s<<", d):
            found.append("objstm-member")
            break
        if NAME_ESCAPE.search(d) or ODD_SPACE.search(d):
            found.append("objstm-name-or-space")
            break
    return found


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            t = tricks(f.read())
        print("%s\t%s" % (path, ",".join(t) if t else "none"))


if __name__ == "__main__":
    main()
