#!/usr/bin/env python3
"""Writes the example PDFs: one clean file and one for each kind of active
content the scanner reports.

Each file is a one-page document written by hand, object by object, with a
classic cross-reference table whose offsets are computed from the bytes
actually written, so every PDF reader opens them without repair.

Usage: make_examples.py [OUTDIR]    (default: the directory of this script)
"""

import os
import sys

HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def stream(data: bytes, extra: bytes = b"") -> bytes:
    """The body of a stream object holding data uncompressed."""
    head = b"<< " + (extra + b" " if extra else b"") + b"/Length %d >>" % len(data)
    return head + b"\nstream\n" + data + b"\nendstream"


def page_text(line: str) -> bytes:
    """A content stream that prints one line of text near the top."""
    text = line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    return b"BT /F1 18 Tf 72 720 Td (" + text.encode("ascii") + b") Tj ET"


def build(objects: dict) -> bytes:
    """A whole file from {number: body}: objects 1..n in order, an xref table
    with their real offsets and a trailer naming catalog 1."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    size = max(objects) + 1
    xref_at = len(out)
    out += b"xref\n0 %d\n" % size
    out += b"0000000000 65535 f \n"
    for num in range(1, size):
        if num in offsets:
            out += b"%010d 00000 n \n" % offsets[num]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\n" % size
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def document(caption: str, catalog_extra: bytes = b"", page_extra: bytes = b"",
             more: dict = None) -> bytes:
    """Catalog 1, page tree 2, page 3 with content 4 and font 5, plus more."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R" + catalog_extra + b" >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]"
           b" /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R"
           + page_extra + b" >>",
        4: stream(page_text(caption)),
        5: HELVETICA,
    }
    objects.update(more or {})
    return build(objects)


def clean() -> bytes:
    return document("A clean document: nothing active.")


def javascript() -> bytes:
    # The script runs as soon as a viewer opens the file.
    return document(
        "Opening this file runs a script.",
        catalog_extra=b" /OpenAction 6 0 R",
        more={6: b"<< /Type /Action /S /JavaScript"
                 b" /JS (app.alert\\('Hello from an example script'\\);) >>"})


def goto() -> bytes:
    # What many typesetting tools write: on opening, show the first page.
    return document("Opening this file shows its first page.",
                    catalog_extra=b" /OpenAction [3 0 R /Fit]")


def attachment() -> bytes:
    # One file in the document's /EmbeddedFiles name tree and another one
    # behind a file attachment annotation on the page.
    return document(
        "This file carries two attached files.",
        catalog_extra=b" /Names << /EmbeddedFiles 6 0 R >>",
        page_extra=b" /Annots [9 0 R]",
        more={
            6: b"<< /Names [(hello.txt) 7 0 R] >>",
            7: b"<< /Type /Filespec /F (hello.txt) /UF (hello.txt)"
               b" /EF << /F 8 0 R >> >>",
            8: stream(b"Hello from an embedded file.\n", b"/Type /EmbeddedFile"),
            9: b"<< /Type /Annot /Subtype /FileAttachment"
               b" /Rect [72 600 92 620] /FS 10 0 R /Contents (notes.txt)"
               b" /Name /PushPin >>",
            10: b"<< /Type /Filespec /F (notes.txt) /UF (notes.txt)"
                b" /EF << /F 11 0 R >> >>",
            11: stream(b"Notes behind an annotation.\n", b"/Type /EmbeddedFile"),
        })


def actions() -> bytes:
    # The page fires an action when it is opened and another when it closes.
    return document(
        "This page acts when it opens and closes.",
        page_extra=b" /AA << /O 6 0 R /C 7 0 R >>",
        more={
            6: b"<< /Type /Action /S /URI /URI (https://example.com/opened) >>",
            7: b"<< /Type /Action /S /Named /N /FirstPage >>",
        })


def form() -> bytes:
    # An interactive form with one text field shown by a widget annotation.
    return document(
        "This page holds a form field.",
        catalog_extra=b" /AcroForm << /Fields [6 0 R] /DA (/Helv 0 Tf 0 g)"
                      b" /DR << /Font << /Helv 7 0 R >> >> >>",
        page_extra=b" /Annots [6 0 R]",
        more={
            6: b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name)"
               b" /Rect [72 600 300 624] /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g)"
               b" /V (type here) >>",
            7: HELVETICA,
        })


# What the scanner reports for each example.
REPORTS = {
    "clean.pdf": {"javascript": False, "embedded_files": 0, "auto_actions": 0, "forms": False},
    "javascript.pdf": {"javascript": True, "embedded_files": 0, "auto_actions": 1, "forms": False},
    "attachment.pdf": {"javascript": False, "embedded_files": 2, "auto_actions": 0, "forms": False},
    "actions.pdf": {"javascript": False, "embedded_files": 0, "auto_actions": 2, "forms": False},
    "form.pdf": {"javascript": False, "embedded_files": 0, "auto_actions": 0, "forms": True},
    "goto.pdf": {"javascript": False, "embedded_files": 0, "auto_actions": 1, "forms": False},
}

EXAMPLES = {
    "clean.pdf": clean,
    "javascript.pdf": javascript,
    "attachment.pdf": attachment,
    "actions.pdf": actions,
    "form.pdf": form,
    "goto.pdf": goto,
}


def main(argv: list) -> int:
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    outdir = argv[1] if len(argv) == 2 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(outdir, exist_ok=True)
    for name, make in EXAMPLES.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(make())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
