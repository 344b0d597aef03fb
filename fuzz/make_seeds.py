#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into seeds/<target>/, and the
inputs every CI run replays first into regressions/<group>/ (pdf for the
scan and sanitize targets, inflate, lex).

The PDF seeds are small hand-made files that between them reach every
stage of a load and every edit of a sanitize run: object streams (Flate and
plain), indirect lengths, incremental updates, page trees, name trees,
annotations, actions, forms and attachments. The decoder seeds are zlib
streams of each block type; the lexical seeds are dictionary texts.

Usage: make_seeds.py    (writes beside this script; the examples/ PDFs are
copied in as well)
"""

import os
import shutil
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def build(objects, trailer=b"<< /Root 1 0 R >>", header=b"%PDF-1.7\n"):
    out = bytearray(header)
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n" + trailer + b"\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def stream(dict_inner, data):
    return b"<< " + dict_inner + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def objstm(members, flate=True, extra=b""):
    head = b" ".join(b"%d %d" % (n, off) for n, off in _offsets(members)) + b" "
    body = b"".join(t for _, t in members)
    data = head + body
    inner = b"/Type /ObjStm /N %d /First %d" % (len(members), len(head)) + extra
    if flate:
        return stream(inner + b" /Filter /FlateDecode", zlib.compress(data))
    return stream(inner, data)


def _offsets(members):
    off = 0
    for n, t in members:
        yield n, off
        off += len(t)


PAGES = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
    4: stream(b"", b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET"),
}


def pdf_seeds():
    s = {}
    s["plain"] = build(PAGES)
    js = dict(PAGES)
    js[1] = b"<< /Type /Catalog /Pages 2 0 R /OpenAction 5 0 R /AA << /WC 6 0 R >> /Names << /JavaScript 7 0 R >> >>"
    js[5] = b"<< /S /JavaScript /JS (app.alert\\(1\\)) >>"
    js[6] = b"<< /S /JavaScript /JS 8 0 R >>"
    js[7] = b"<< /Names [(a) 5 0 R] >>"
    js[8] = stream(b"", b"this.print();")
    s["javascript"] = build(js)
    att = dict(PAGES)
    att[1] = b"<< /Type /Catalog /Pages 2 0 R /Names 5 0 R /AF [6 0 R] /Collection << /D (x) >> >>"
    att[3] = b"<< /Type /Page /Parent 2 0 R /Annots [9 0 R 10 0 R] /AA << /O 11 0 R /C 11 0 R >> >>"
    att[5] = b"<< /EmbeddedFiles 7 0 R >>"
    att[6] = b"<< /Type /Filespec /F (a.txt) /EF << /F 8 0 R >> >>"
    att[7] = b"<< /Kids [12 0 R 13 0 R] >>"
    att[8] = stream(b"/Type /EmbeddedFile", b"attached")
    att[9] = b"<< /Type /Annot /Subtype /FileAttachment /FS 6 0 R /Rect [0 0 10 10] >>"
    att[10] = b"<< /Type /Annot /Subtype /Link /A << /S /URI /URI (http://x) >> /Rect [0 0 5 5] >>"
    att[11] = b"<< /S /Launch /F (calc) >>"
    att[12] = b"<< /Limits [(a) (a)] /Names [(a.txt) 6 0 R] >>"
    att[13] = b"<< /Names [(b.txt) << /Type /Filespec /F (b) >> (c) 14 0 R] /Kids [7 0 R] >>"
    att[14] = b"<< /Type /FileSpecification /F (c) >>"
    s["attachments"] = build(att)
    form = dict(PAGES)
    form[1] = b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>"
    form[3] = b"<< /Type /Page /Parent 2 0 R /Annots 6 0 R >>"
    form[5] = b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 100 20] /AA << /K 7 0 R >> >>"
    form[6] = b"[5 0 R 8 0 R]"
    form[7] = b"<< /S /JavaScript /JS (1) >>"
    form[8] = b"<< /Type /Annot /Subtype /Text /Contents (note) /A 7 0 R >>"
    s["form"] = build(form)
    # Objects inside object streams, compressed and plain, with a page tree
    # of two levels and an indirect stream length.
    ostm = {
        1: objstm([(2, b"<< /Type /Catalog /Pages 3 0 R /OpenAction [4 0 R /Fit] >>"),
                   (3, b"<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"),
                   (4, b"<< /Type /Page /Parent 3 0 R /AA << /O 8 0 R >> >>")]),
        5: b"<< /Type /Pages /Kids [6 0 R] /Count 1 >>",
        6: b"<< /Type /Page /Contents 7 0 R >>",
        7: b"<< /Length 9 0 R >>\nstream\nq Q\nendstream",
        9: b"3",
        10: objstm([(8, b"<< /S /JavaScript /JS (x) >>"), (11, b"(plain member)")], flate=False),
    }
    s["objstm"] = build(ostm, trailer=b"<< /Root 2 0 R /Info 11 0 R >>")
    # An incremental update redefining the catalog, with a cross-reference
    # stream dictionary.
    base = build(PAGES)
    upd = b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (u) >> >>\nendobj\n"
    upd += b"12 0 obj\n<< /Type /XRef /Root 1 0 R /Size 13 /W [1 2 1] /Length 0 >>\nstream\n\nendstream\nendobj\n"
    upd += b"startxref\n%d\n%%%%EOF\n" % len(base)
    s["update"] = base + upd
    s["encrypted"] = build(PAGES, trailer=b"<< /Root 1 0 R /Encrypt 9 0 R >>")
    # An outline whose items hold actions a click runs, inline, by reference
    # and down /Next chains (an array, a loop, an escaped name), and a
    # rich-media player on the page.
    ol = dict(PAGES)
    ol[1] = b"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>"
    ol[3] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [12 0 R] >>"
    ol[5] = b"<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>"
    ol[6] = (b"<< /Title (a) /Parent 5 0 R /Next 7 0 R /A << /S /GoTo /D [3 0 R /Fit]"
             b" /Next [9 0 R << /S /L#61unch /F (calc.exe) >> << /S /Named /N /NextPage >>] >> >>")
    ol[7] = b"<< /Title (b) /Parent 5 0 R /Prev 6 0 R /First 8 0 R /Last 8 0 R /A 10 0 R >>"
    ol[8] = b"<< /Title (c) /Parent 7 0 R /A << /S /SubmitForm /F (http://x/) >> >>"
    ol[9] = b"<< /S /Named /N /NextPage /Next 11 0 R >>"
    ol[10] = b"<< /S /GoToR /F (\\\\h\\s\\a.pdf) /D [0 /Fit] >>"
    ol[11] = b"<< /S /GoTo /D [3 0 R /Fit] /Next [9 0 R 13 0 R] >>"
    ol[12] = b"<< /Type /Annot /Subtype /RichMedia /Rect [0 0 9 9] /RichMediaContent << >> >>"
    ol[13] = b"<< /S /JavaScript /JS (x) >>"
    s["outline"] = build(ol)
    return s


def trick_seeds():
    # What a reader reads and a byte-for-byte search does not: comments where
    # white space may stand, form feeds between a key and its value, names
    # written with #xx escapes, object-stream members that begin with a
    # comment, repeated keys.
    s = {}
    tr = dict(PAGES)
    tr[1] = (b"%c\n<< /Type /Catalog /Pages 2 0 R %>>\n/Open#41ction %c\n 5 0 R"
             b" /AA\f<< /WC 6 0 R >> /Acro#46orm << /Fields [%x\n9 0 R] >> /AcroForm 10 0 R >>")
    tr[2] = b"<< /Type /Pages /K#69ds [%(\n3 0 R] /Count 1 >>"
    tr[3] = (b"<< /Type /Page /Parent 2 0 R /A#41 << /O 6 0 R >> /Ann#6fts [9 0 R 11 0 R]"
             b" /AA << /C 6 0 R >> >>")
    tr[5] = b"% five\r<< /S /J#61vaScript /#4aS (app.alert\\(1\\); %) >>"
    tr[6] = b"<< /S /L#61unch /F (calc.exe) >>"
    tr[9] = b"<< /Type /Annot /Subtype /W#69dget /FT /Tx /T (a) /Rect [0 0 9 9] >>"
    tr[10] = b"<< /Fields [] >>"
    tr[11] = b"<< /Type /Annot /Subtype /FileAtt#61chment /FS << /Type /Filespec /EF << /F 12 0 R >> >> >>"
    tr[12] = stream(b"/Type /Embedded#46ile", b"data")
    s["tricks"] = build(tr, trailer=b"<< /Root 1 0 R /Info 13 0 R >>")
    tm = {
        1: objstm([(2, b"% 2 0 obj\n<< /Type /Catalog /Pages 3 0 R /OpenAction 8 0 R /AcroForm 9 0 R >>"),
                   (3, b"\n << /Type /Pages /Kids [4 0 R] /Count 1 >>"),
                   (4, b"%c\r\n<< /Type /Page /Parent 3 0 R /AA << /O 8 0 R >> >>"),
                   (8, b"% 8 0 obj\n<< /S /JavaScript /JS (x) >>"),
                   (9, b" << /Fields [] >>")], flate=False),
    }
    s["tricks-objstm"] = build(tm, trailer=b"<< /Root 2 0 R >>")
    s["tricks-encrypt"] = build(PAGES, trailer=b"<< /Root 1 0 R /Encr#79pt 9 0 R >>")
    return s


def inflate_seeds():
    data = b"Hello, hello, hello object stream 1 0 2 7 << /Type /Page >> " * 8
    seeds = {}
    def cap(n):
        return bytes([n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0x0f])
    seeds["dynamic"] = cap(4096) + zlib.compress(data, 9)
    fixed = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)
    seeds["fixed"] = cap(4096) + fixed.compress(data) + fixed.flush()
    stored = zlib.compressobj(0)
    seeds["stored"] = cap(1024) + stored.compress(data[:200]) + stored.flush()
    seeds["tight"] = cap(len(data)) + zlib.compress(data)
    seeds["short"] = cap(100) + zlib.compress(data)
    seeds["empty"] = cap(16) + bytes([0x78, 0x9C, 0x03, 0x00])
    return seeds


def lex_seeds():
    texts = [
        b"<< /Type /Page /Annots [1 0 R 2 0 R] /AA << /O 3 0 R >> >>",
        b"<< /A (>>) /B <</D 1>> /S /JavaScript /JS (x\\)y) >>",
        b"1 0 obj\n<< /Length 5 >>\nstream\nabcde\nendstream\nendobj\n",
        b"<< /Kids [3 0 R 4 0 R] /Names [(a) 5 0 R (b) <48656C6C6F>] % c\n/Type /Pages >>",
        b"  -12x +5 99999999999999999999 [1 [2] (]) 3] true] .5",
    ]
    return {"t%d" % i: b"\x00\x00" + t for i, t in enumerate(texts)}


def filter_seeds():
    """Decoding inputs: mode byte below 0x80, the dictionary's length, a
    capacity of two bytes, the dictionary, the data. Round-trip inputs: mode
    byte 0x80 or above, stages, kinds, predictor, shape, then the data."""
    import base64
    text = b"1 0 2 12 << /Type /Page >> [1 2 3] (a string) " * 6
    def dec(d, data, cap=4096):
        return bytes([0, len(d), cap & 0xff, cap >> 8]) + d + data
    png = b"".join(bytes([t]) + bytes((i * 7 + t) & 0xff for i in range(6)) for t in range(5))
    seeds = {
        "flate": dec(b"<< /Filter /FlateDecode >>", zlib.compress(text)),
        "hex": dec(b"<< /Filter /AHx >>", text.hex().encode() + b">"),
        "a85": dec(b"<< /Filter /A85 >>", base64.a85encode(text) + b"~>"),
        "lzw": dec(b"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 1 >> >>",
                   bytes([0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01])),
        "rl": dec(b"<< /Filter /RL >>", bytes([3]) + b"abcd" + bytes([0xf0, ord("x"), 128])),
        "png": dec(b"<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 6 >> >>", zlib.compress(png)),
        "tiff": dec(b"<< /Filter /Fl /DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 4 /Columns 2 >> >>",
                    zlib.compress(bytes(range(60)))),
        "chain": dec(b"<< /Filter [/AHx /Fl] /DecodeParms [null << /Predictor 15 /Columns 6 >>] >>",
                     zlib.compress(png).hex().encode()),
        "escaped": dec(b"<< /Filt#65r [/A#48x /RL] >>", (bytes([0xfa, 0x41, 128])).hex().encode(), 64),
        "roundtrip": bytes([0x80, 2, 0, 5, 3, 4, 9, 3]) + text,
        "roundtrip-lzw": bytes([0x81, 0, 3, 4, 2, 1, 2, 8]) + text * 4,
    }
    return seeds


def hostile_inputs():
    """Shapes that once needed care: sizes and numbers claimed but absent,
    object-stream offsets past the decoded data, nesting, digit runs."""
    cat = b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n3 0 obj\n<< /Type /Page >>\nendobj\n"
    def obj(n, body):
        return b"%d 0 obj\n" % n + body + b"\nendobj\n"
    h = {}
    h["claims"] = cat + obj(4, b"<< /Type /ObjStm /N 100000 /First 2000000000 /Length 5 >>\nstream\n1 0 2\nendstream") \
        + obj(5, b"<< /Length 9223372036854775807 >>\nstream\nabc\nendstream") \
        + obj(6, b"<< /Length 99999999999999999999999999 >>\nstream\nabc\nendstream") \
        + obj(7, b"<< /Length -9223372036854775808 >>\nstream\nabc\nendstream") \
        + obj(8, b"<< /Length 9223372036854775806 0 R >>\nstream\nabc\nendstream") \
        + b"18446744073709551617 0 obj\n<< /Type /Catalog >>\nendobj\n"
    data = b"11 0 12 99(abc) [1 2]"
    h["objstm-past-data"] = cat + obj(20, stream(b"/Type /ObjStm /N 2 /First 10 /Filter /FlateDecode", zlib.compress(data))) \
        + obj(21, stream(b"/Type /ObjStm /N 2 /First 10", b"11 5 12 0 (abc) [1 2]"))
    depth = 5000
    h["nesting"] = cat + obj(4, b"<< /Annots " + b"[" * depth + b"]" * depth + b" /T " + b"(" * depth + b")" * depth + b" >>") \
        + obj(5, b"<< /AA " + b"<< /A " * depth + b">> " * depth + b">>")
    return h


def write(target, seeds, kind="seeds"):
    d = os.path.join(HERE, kind, target)
    os.makedirs(d, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def main():
    pdfs = pdf_seeds()
    examples = os.path.join(HERE, "..", "examples")
    for name in sorted(os.listdir(examples)):
        if name.endswith(".pdf"):
            with open(os.path.join(examples, name), "rb") as f:
                pdfs["example-" + name[:-4]] = f.read()
    # The scan fuzzes from the tricks too; the sanitize targets' seeds stay
    # as they were (the post-condition test reads both directories).
    write("scan", dict(pdfs, **trick_seeds()))
    write("sanitize", pdfs)
    write("inflate", inflate_seeds())
    write("lex", lex_seeds())
    write("filter", filter_seeds())
    write("pdf", hostile_inputs(), "regressions")
    # The allocation-failure target: mode and failing allocation first.
    alloc = {}
    for i, (name, data) in enumerate(sorted(pdfs.items())):
        for k, point in enumerate((1, 7, 40)):
            alloc["%s-%d" % (name, point)] = bytes([(i + k) & 3, point & 0xff, point >> 8]) + data
    write("sanitize_alloc", alloc)


if __name__ == "__main__":
    main()
