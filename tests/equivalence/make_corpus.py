#!/usr/bin/python3
"""Writes the corpus that compare_builds.py runs two builds over: a few
thousand PDF files, the same bytes on every run (one fixed random seed).

What goes in (file name prefix, then source):
  ex-       every PDF under examples/
  seed-     fuzz/seeds/scan and fuzz/seeds/sanitize
  reg-      fuzz/regressions/pdf
  bench-    small versions of bench/gen_inputs.py's shapes
  synth-    generated documents: page trees, annotations of every kind,
            actions, forms, name trees, attachments, object streams,
            cross-reference streams, incremental updates
  mut-      mutations of the above: byte flips, inserts and deletes,
            duplicated and truncated objects, splices of two files, swapped
            names, comments and odd white space, changed numbers, unclosed
            dictionaries, strings and arrays, duplicate keys, added active
            content, incremental updates, objects packed into object streams
  real-     the documents tests/data/make_real_pdfs.py writes through
            pikepdf (skipped, with a note, when it cannot run; --no-real)
  unit-     with --unit-tests BUILD: every file the unit tests of that
            build write (through QUARLEN_KEEP_FIXTURES); files above
            --max-fixture-size are left out

Files with the same bytes are written once. MANIFEST.tsv lists name,
source and size. The directory is emptied first.

Usage: make_corpus.py OUT [--mutations N] [--synth N] [--seed S]
                          [--no-real] [--unit-tests BUILD_DIR]
"""

import argparse
import glob
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# ---------------------------------------------------------------- writing


class Corpus:
    def __init__(self, out):
        self.out = out
        self.seen = {}
        self.rows = []
        self.counts = {}

    def add(self, name, data, source):
        """Writes data under name unless the same bytes are already in."""
        digest = hashlib.sha256(data).digest()
        if digest in self.seen:
            return False
        self.seen[digest] = name
        safe = re.sub(rb"[^A-Za-z0-9._@-]", b"_", name.encode()).decode()
        with open(os.path.join(self.out, safe), "wb") as f:
            f.write(data)
        self.rows.append((safe, source, len(data)))
        self.counts[source] = self.counts.get(source, 0) + 1
        return True

    def manifest(self):
        with open(os.path.join(self.out, "MANIFEST.tsv"), "w") as f:
            f.write("# name\tsource\tbytes\n")
            for r in self.rows:
                f.write("%s\t%s\t%d\n" % r)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------- building blocks


def obj(num, body, gen=0):
    return b"%d %d obj\n%s\nendobj\n" % (num, gen, body)


def stream(dict_inner, data, flate=False):
    if flate:
        data = zlib.compress(data)
        dict_inner += b" /Filter /FlateDecode"
    return b"<< " + dict_inner + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def classic(objects, trailer, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", base=b"", prev=None):
    """objects: list of (num, body) in file order. A classic xref section
    with one subsection per object (valid for updates as well)."""
    out = bytearray(base if base else header)
    offs = []
    for num, body in objects:
        offs.append((num, len(out)))
        out += obj(num, body)
    xref = len(out)
    out += b"xref\n"
    if not base:
        out += b"0 1\n0000000000 65535 f \n"
    for num, off in sorted(offs):
        out += b"%d 1\n%010d 00000 n \n" % (num, off)
    size = max([n for n, _ in objects] + [0]) + 1
    extra = b" /Prev %d" % prev if prev is not None else b""
    out += b"trailer\n<< /Size %d %s%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, extra, xref)
    return bytes(out)


def objstm_body(members, flate=True, extra=b""):
    head = b" ".join(b"%d %d" % (n, off) for n, off in _member_offsets(members)) + b"\n"
    data = head + b"".join(t + b"\n" for _, t in members)
    inner = b"/Type /ObjStm /N %d /First %d" % (len(members), len(head)) + extra
    return stream(inner, data, flate)


def _member_offsets(members):
    off = 0
    for n, t in members:
        yield n, off
        off += len(t) + 1


def with_xref_stream(objects, root, header=b"%PDF-1.7\n"):
    """objects: list of (num, body); members: dict num -> (stream, index)
    are found from ObjStm bodies given as ('objstm', stmnum, members)."""
    out = bytearray(header)
    offs = {}
    where = {}
    for item in objects:
        if item[0] == "objstm":
            _, sn, members, flate = item
            for k, (n, _) in enumerate(members):
                where[n] = (sn, k)
            offs[sn] = len(out)
            out += obj(sn, objstm_body(members, flate))
        else:
            num, body = item
            offs[num] = len(out)
            out += obj(num, body)
    xn = max(list(offs) + list(where)) + 1
    rows = []
    for n in range(xn + 1):
        if n in where:
            rows.append(b"\x02" + where[n][0].to_bytes(4, "big") + where[n][1].to_bytes(2, "big"))
        elif n in offs:
            rows.append(b"\x01" + offs[n].to_bytes(4, "big") + b"\x00\x00")
        elif n == xn:
            rows.append(b"\x01" + len(out).to_bytes(4, "big") + b"\x00\x00")
        else:
            rows.append(b"\x00\x00\x00\x00\x00\xff\xff")
    start = len(out)
    out += obj(xn, stream(b"/Type /XRef /Size %d /W [1 4 2] /Root %d 0 R" % (xn + 1, root),
                          b"".join(rows), True))
    out += b"startxref\n%d\n%%%%EOF\n" % start
    return bytes(out)


# ---------------------------------------------------------------- synthetic documents

JS_TEXTS = [b"(app.alert\\(1\\))", b"(this.print\\(\\);)", b"<6170702e616c657274283129>",
            b"(JS in a string with ) and \\( inside)", b"(x)"]


class Synth:
    """A random document with a mix of every feature the library reads."""

    def __init__(self, rng):
        self.rng = rng
        self.objs = {}
        self.next = 1
        # How much active content: some documents have none at all, so that
        # clean reports and untouched copies are well represented too.
        self.act = rng.choice([0.0, 0.0, 0.15, 0.5, 1.0])

    def active(self, p):
        return self.rng.random() < p * self.act

    def new(self, body=None):
        n = self.next
        self.next += 1
        if body is not None:
            self.objs[n] = body
        return n

    def ref(self, n):
        return b"%d 0 R" % n

    def js_action(self):
        r = self.rng
        if r.random() < 0.3:
            s = self.new(stream(b"", b"app.alert('stream script');", r.random() < 0.5))
            js = self.ref(s)
        else:
            js = r.choice(JS_TEXTS)
        act = b"<< /Type /Action /S /JavaScript /JS %s >>" % js
        if r.random() < 0.2:
            act = b"<< /S /JavaScript /JS %s /Next %s >>" % (js, self.other_action())
        return act

    def other_action(self):
        return self.rng.choice([b"<< /S /URI /URI (https://example.org/) >>",
                                b"<< /S /Launch /F (calc.exe) >>",
                                b"<< /S /GoTo /D [3 0 R /Fit] >>",
                                b"<< /S /SubmitForm /F (http://x/) >>",
                                b"<< /S /Named /N /NextPage >>"])

    def action(self, indirect=None):
        r = self.rng
        a = self.js_action() if r.random() < 0.5 else self.other_action()
        if indirect is None:
            indirect = r.random() < 0.5
        return self.ref(self.new(a)) if indirect else a

    def aa(self, keys):
        r = self.rng
        items = b" ".join(b"/%s %s" % (k.encode(), self.action()) for k in r.sample(keys, r.randint(1, len(keys))))
        d = b"<< " + items + b" >>"
        return self.ref(self.new(d)) if r.random() < 0.3 else d

    def filespec(self):
        r = self.rng
        ef = self.new(stream(b"/Type /EmbeddedFile /Subtype /text#2Fplain", b"attached bytes " * r.randint(1, 20),
                             r.random() < 0.5))
        kind = r.choice([b"/Filespec", b"/FileSpec", b"/FileSpecification"])
        return self.new(b"<< /Type %s /F (f%d.txt) /UF (f.txt) /EF << /F %d 0 R >> >>" % (kind, ef, ef))

    def name_tree(self, leaf_value, depth):
        """A name tree: flat /Names or /Kids down to depth, returns ref."""
        r = self.rng
        if depth == 0 or r.random() < 0.4:
            pairs = b" ".join(b"(n%d) %s" % (i, leaf_value()) for i in range(r.randint(1, 3)))
            return self.ref(self.new(b"<< /Limits [(a) (z)] /Names [%s] >>" % pairs))
        kids = b" ".join(self.name_tree(leaf_value, depth - 1) for _ in range(r.randint(1, 3)))
        return self.ref(self.new(b"<< /Kids [%s] >>" % kids))

    def annot(self, page, form_fields):
        r = self.rng
        if self.active(1.0):
            kind = r.choice(["linkjs", "widget", "file", "screen", "text"])
        else:
            kind = r.choice(["link", "popup", "plain"])
        rect = b"/Rect [%d %d %d %d]" % (r.randint(0, 300), r.randint(0, 300), r.randint(300, 600), r.randint(300, 700))
        typ = b"/Type /Annot " if r.random() < 0.8 else b""
        if kind == "link":
            d = b"<< %s/Subtype /Link %s /A << /S /URI /URI (http://e/) >> >>" % (typ, rect)
        elif kind == "linkjs":
            d = b"<< %s/Subtype /Link %s /A %s >>" % (typ, rect, self.action())
        elif kind == "widget":
            d = b"<< %s/Subtype /Widget /FT /Tx /T (f%d) %s /P %d 0 R%s >>" % (
                typ, r.randint(0, 99), rect, page, b" /AA " + self.aa(["K", "F", "V", "C"]) if r.random() < 0.5 else b"")
        elif kind == "file":
            d = b"<< %s/Subtype /FileAttachment %s /FS %d 0 R /Contents (att) >>" % (typ, rect, self.filespec())
        elif kind == "text":
            d = b"<< %s/Subtype /Text %s /Contents (a note that says JS and /JavaScript) >>" % (typ, rect)
        elif kind == "plain":
            d = b"<< %s/Subtype /Text %s /Contents (a note) >>" % (typ, rect)
        elif kind == "screen":
            d = b"<< %s/Subtype /Screen %s /AA %s >>" % (typ, rect, self.aa(["PO", "PC", "PV", "PI"]))
        else:
            d = b"<< %s/Subtype /Popup %s /Open true >>" % (typ, rect)
        if kind == "widget" or r.random() < 0.7:
            n = self.new(d)
            if kind == "widget":
                form_fields.append(n)
            return self.ref(n)
        return d

    def page_tree(self, parent, npages, pages, form_fields):
        """Makes a /Pages node holding npages leaves; returns its number."""
        r = self.rng
        node = self.new()
        kids = []
        left = npages
        while left > 0:
            if left > 1 and r.random() < 0.3:
                k = r.randint(1, left)
                kids.append(self.page_tree(node, k, pages, form_fields))
                left -= k
            else:
                kids.append(self.page(node, pages, form_fields))
                left -= 1
        extra = b" /Parent %d 0 R" % parent if parent else b""
        if r.random() < 0.03 and parent:
            kids.append(parent)  # a loop back up the tree
        self.objs[node] = b"<< /Type /Pages%s /Kids [%s] /Count %d >>" % (
            extra, b" ".join(b"%d 0 R" % k for k in kids), npages)
        return node

    def page(self, parent, pages, form_fields):
        r = self.rng
        n = self.new()
        pages.append(n)
        content = self.new(stream(b"", b"BT /F1 12 Tf 72 %d Td (page %d) Tj ET" % (r.randint(0, 700), n),
                                  r.random() < 0.5))
        parts = [b"/Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R" % (parent, content)]
        na = r.choice([0, 0, 1, 2, 3, 5])
        if na:
            annots = b"[" + b" ".join(self.annot(n, form_fields) for _ in range(na)) + b"]"
            if r.random() < 0.3:
                annots = self.ref(self.new(annots))
            parts.append(b"/Annots " + annots)
        if self.active(0.25):
            parts.append(b"/AA " + self.aa(["O", "C"]))
        self.objs[n] = b"<< " + b" ".join(parts) + b" >>"
        return n

    def document(self):
        r = self.rng
        cat = self.new()
        pages, fields = [], []
        root = self.page_tree(0, r.randint(1, 8), pages, fields)
        parts = [b"/Type /Catalog /Pages %d 0 R" % root]
        if self.active(0.4):
            parts.append(b"/OpenAction " + self.action())
        elif r.random() < 0.2:
            parts.append(b"/OpenAction [%d 0 R /Fit]" % pages[0])
        if self.active(0.25):
            parts.append(b"/AA " + self.aa(["WC", "WS", "DS", "WP", "DP"]))
        names = []
        if self.active(0.35):
            names.append(b"/JavaScript " + self.name_tree(lambda: self.action(True) if r.random() < 0.5
                                                          else self.js_action(), r.randint(0, 2)))
        if self.active(0.35):
            names.append(b"/EmbeddedFiles " + self.name_tree(lambda: self.ref(self.filespec()), r.randint(0, 2)))
        if r.random() < 0.1:
            names.append(b"/Dests << /Names [(d) [%d 0 R /Fit]] >>" % pages[0])
        if names:
            nd = b"<< " + b" ".join(names) + b" >>"
            parts.append(b"/Names " + (self.ref(self.new(nd)) if r.random() < 0.5 else nd))
        if fields or self.active(0.1):
            form = b"<< /Fields [%s] /NeedAppearances true >>" % b" ".join(b"%d 0 R" % f for f in fields)
            parts.append(b"/AcroForm " + (self.ref(self.new(form)) if r.random() < 0.5 else form))
        if self.active(0.15):
            parts.append(b"/AF [%d 0 R]" % self.filespec())
        if self.active(0.08):
            parts.append(b"/Collection << /Type /Collection /D (f.txt) >>")
        self.objs[cat] = b"<< " + b" ".join(parts) + b" >>"
        info = self.new(b"<< /Producer (quarlen corpus) /Title (synthetic %d) >>" % r.randint(0, 9999))
        return cat, info

    def write(self):
        r = self.rng
        cat, info = self.document()
        items = sorted(self.objs.items())
        if r.random() < 0.5:
            r.shuffle(items)
        layout = r.random()
        trailer = b"/Root %d 0 R /Info %d 0 R" % (cat, info)
        if r.random() < 0.025:
            trailer += b" /Encrypt << /Filter /Standard /V 1 >>"
        if layout < 0.45:
            return classic(items, trailer)
        if layout < 0.75:
            # Non-stream objects into one or more object streams.
            loose = [(n, b) for n, b in items if b"stream" not in b]
            streams = [(n, b) for n, b in items if b"stream" in b]
            r.shuffle(loose)
            groups = []
            while loose:
                k = r.randint(1, max(1, len(loose)))
                groups.append(loose[:k])
                loose = loose[k:]
            listing = list(streams)
            nxt = self.next
            for g in groups:
                if r.random() < 0.15:
                    listing.extend(g)  # left outside after all
                    continue
                listing.append(("objstm", nxt, g, r.random() < 0.8))
                nxt += 1
            r.shuffle(listing)
            return with_xref_stream(listing, cat)
        # Two revisions: the first with part of the objects, the update
        # redefines some and adds the rest.
        cut = r.randint(1, len(items))
        first = items[:cut]
        if not any(n == cat for n, _ in first):
            first.append((cat, b"<< /Type /Catalog /Pages 999 0 R >>"))
        base = classic(first, trailer)
        prev = base.rfind(b"startxref")
        prev_off = int(base[prev + 10:].split(b"\n")[0])
        second = items[cut:] + [(n, b) for n, b in items[:cut] if r.random() < 0.3]
        if not second:
            second = [(cat, self.objs[cat])]
        return classic(second, trailer, base=base, prev=prev_off)


# ---------------------------------------------------------------- mutations

NAMES = [b"/JavaScript", b"/JS", b"/OpenAction", b"/AA", b"/AcroForm", b"/Widget",
         b"/FileAttachment", b"/EmbeddedFiles", b"/EmbeddedFile", b"/Annots", b"/Annot",
         b"/Kids", b"/Type", b"/ObjStm", b"/Filter", b"/Length", b"/Names", b"/Pages",
         b"/Page", b"/Catalog", b"/Root", b"/EF", b"/AF", b"/Collection", b"/Filespec",
         b"/S", b"/A", b"/N", b"/First", b"/FlateDecode", b"/Parent", b"/Count",
         b"/Subtype", b"/XRef", b"/Prev", b"/Encrypt", b"/Fields", b"/Launch", b"/Limits",
         b"/Extends", b"/FS", b"/Contents", b"/Size", b"/W", b"/Index", b"/DecodeParms"]
NAME_RE = re.compile(b"(" + b"|".join(re.escape(n) for n in sorted(NAMES, key=len, reverse=True)) +
                     b")(?![A-Za-z0-9#])")
NUM_RE = re.compile(rb"(?<![A-Za-z0-9.#/])[+-]?\d+(?:\.\d*)?")
OBJ_RE = re.compile(rb"(\d+)\s+(\d+)\s+obj\b")
KEYVAL_RE = re.compile(rb"/[A-Za-z]+\s*(?:\d+ \d+ R|/[A-Za-z]+|\([^()]*\)|\[[^\[\]]*\]|-?\d+)")
ODD = [b"%comment\n", b"% obj endobj << >> stream\r", b"\r\n", b"\r", b"\x00", b"\x0c", b"\t",
       b"    ", b"\n\n\n", b"%%EOF\n", b" % /JavaScript\n", b"\r%\r"]
NUMBERS = [b"0", b"-1", b"1", b"2", b"3", b"7", b"+4", b"-0", b"007", b"1.5", b".5", b"65535",
           b"2147483647", b"2147483648", b"4294967296", b"8388607", b"8388608",
           b"9223372036854775807", b"9223372036854775808", b"99999999999999999999999"]
OPENERS = [b"<<", b"(", b"[", b"<"]
CLOSERS = [b">>", b")", b"]", b">"]
ACTIVE = [b"/OpenAction << /S /JavaScript /JS (app.alert\\(9\\)) >>",
          b"/AA << /O << /S /JavaScript /JS (o) >> /C 1 0 R >>",
          b"/Names << /JavaScript << /Names [(x) << /S /JavaScript /JS (n) >>] >> >>",
          b"/Names << /EmbeddedFiles << /Kids [<< /Names [(e) << /Type /Filespec /EF << /F 2 0 R >> >>] >>] >> >>",
          b"/AcroForm << /Fields [3 0 R] >>",
          b"/Annots [<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /A << /S /JavaScript /JS (w) >> >>]",
          b"/Annots [<< /Subtype /FileAttachment /FS << /Type /Filespec /EF << /F 4 0 R >> >> >>]",
          b"/A << /S /Launch /F (x) >>", b"/JS (bare)", b"/S /JavaScript", b"/AF [5 0 R]",
          b"/Collection << >>", b"/Type /Catalog", b"/Type /Page", b"/Type /Pages /Kids [3 0 R]",
          b"/Type /ObjStm /N 1 /First 4"]


def obj_spans(d):
    """(start, end) of every 'N G obj ... endobj' in d."""
    spans = []
    for m in OBJ_RE.finditer(d):
        e = d.find(b"endobj", m.end())
        if e < 0:
            continue
        spans.append((m.start(), e + 6, int(m.group(1))))
    return spans


def pos(r, d):
    return r.randint(0, len(d))


def m_flip(r, d, _):
    d = bytearray(d)
    for _ in range(r.randint(1, 8)):
        if d:
            i = r.randrange(len(d))
            d[i] = d[i] ^ (1 << r.randrange(8)) if r.random() < 0.6 else r.randrange(256)
    return bytes(d)


def m_insert(r, d, _):
    i = pos(r, d)
    piece = r.choice([bytes(r.randrange(256) for _ in range(r.randint(1, 16))),
                      r.choice(OPENERS + CLOSERS + ODD + NAMES),
                      b" obj ", b"endobj", b"stream\n", b"endstream", b" 0 R", b"R"])
    return d[:i] + piece + d[i:]


def m_delete(r, d, _):
    if not d:
        return d
    i = r.randrange(len(d))
    return d[:i] + d[i + r.randint(1, 64):]


def m_dup_object(r, d, _):
    spans = obj_spans(d)
    if not spans:
        return m_insert(r, d, _)
    s, e, _n = r.choice(spans)
    copy = d[s:e]
    if r.random() < 0.5:
        copy = m_swap_name(r, copy, None)
    at = r.choice([x[1] for x in spans] + [len(d), 0, s])
    return d[:at] + b"\n" + copy + b"\n" + d[at:]


def m_truncate_object(r, d, _):
    spans = obj_spans(d)
    if not spans:
        return m_truncate_file(r, d, _)
    s, e, _n = r.choice(spans)
    cut = r.randint(s, e)
    if r.random() < 0.5:
        return d[:cut] + d[e - 6:]   # the object's middle gone, endobj kept
    return d[:cut] + d[e:]           # the end and endobj gone


def m_truncate_file(r, d, _):
    if not d:
        return d
    return d[:r.randint(len(d) // 3, len(d))]


def m_splice(r, d, other):
    sa = [x[0] for x in obj_spans(d)] + [pos(r, d)]
    sb = [x[0] for x in obj_spans(other)] + [pos(r, other)]
    return d[:r.choice(sa)] + other[r.choice(sb):]


def m_swap_name(r, d, _):
    found = list(NAME_RE.finditer(d))
    if not found:
        return m_insert(r, d, _)
    for _ in range(r.randint(1, 3)):
        m = r.choice(found)
        new = r.choice(NAMES)
        d = d[:m.start()] + new + d[m.end():]
        found = list(NAME_RE.finditer(d))
        if not found:
            break
    return d


def m_odd_space(r, d, _):
    spots = [m.start() for m in re.finditer(rb"[ \n/<>\[\]()]", d)] or [0]
    for _ in range(r.randint(1, 4)):
        i = r.choice(spots)
        d = d[:i] + r.choice(ODD) + d[i:]
        spots = [m.start() for m in re.finditer(rb"[ \n/<>\[\]()]", d)] or [0]
    return d


def m_number(r, d, _):
    found = list(NUM_RE.finditer(d))
    if not found:
        return m_insert(r, d, _)
    m = r.choice(found)
    if r.random() < 0.3:
        try:
            new = b"%d" % (int(m.group()) + r.choice([-1, 1, 10, -1000]))
        except ValueError:
            new = b"0"
    else:
        new = r.choice(NUMBERS)
    return d[:m.start()] + new + d[m.end():]


def m_unclose(r, d, _):
    if r.random() < 0.6:
        tok = r.choice(CLOSERS)
        found = [m.start() for m in re.finditer(re.escape(tok), d)]
        if found:
            i = r.choice(found)
            return d[:i] + d[i + len(tok):]
    i = pos(r, d)
    return d[:i] + r.choice(OPENERS) + d[i:]


def m_dup_key(r, d, _):
    found = list(KEYVAL_RE.finditer(d))
    if not found:
        return m_active(r, d, _)
    m = r.choice(found)
    piece = m.group()
    if r.random() < 0.5:
        key = piece.split()[0] if b" " in piece else piece[:2]
        piece = key + b" " + r.choice([b"1 0 R", b"/JavaScript", b"(dup)", b"[]", b"<< >>", b"null"])
    return d[:m.end()] + b" " + piece + d[m.end():]


def m_active(r, d, _):
    spots = [m.end() for m in re.finditer(rb"<<", d)]
    if not spots:
        return m_insert(r, d, _)
    i = r.choice(spots)
    return d[:i] + b" " + r.choice(ACTIVE) + b" " + d[i:]


def m_update(r, d, _):
    """Appends an incremental update redefining objects of the file (with
    a changed body) and perhaps a new catalog with active content."""
    spans = obj_spans(d)
    top = max([n for _, _, n in spans] + [1])
    start = d.rfind(b"startxref")
    prev = b""
    if start >= 0:
        m = re.match(rb"startxref\s+(\d+)", d[start:])
        if m:
            prev = b" /Prev " + m.group(1)
    objs = []
    for _ in range(r.randint(1, 3)):
        if spans and r.random() < 0.7:
            s, e, n = r.choice(spans)
            body = d[s:e]
            body = body[OBJ_RE.match(body).end():-6] if OBJ_RE.match(body) else body
            body = r.choice([m_swap_name, m_active, m_dup_key, m_number])(r, body, None)
            objs.append((n, body))
        else:
            objs.append((top + 1, b"<< /Type /Catalog /Pages 2 0 R %s >>" % r.choice(ACTIVE)))
            top += 1
    out = bytearray(d)
    if not out.endswith(b"\n"):
        out += b"\n"
    offs = []
    for n, body in objs:
        offs.append((n, len(out)))
        out += obj(n, body)
    if r.random() < 0.2:
        # A cross-reference stream naming nothing, as some writers leave.
        xs = len(out)
        out += obj(top + 2, b"<< /Type /XRef /Root 1 0 R /Size %d /W [1 2 1] /Length 0 >>\nstream\n\nendstream"
                   % (top + 3))
        out += b"startxref\n%d\n%%%%EOF\n" % xs
        return bytes(out)
    xref = len(out)
    out += b"xref\n" + b"".join(b"%d 1\n%010d 00000 n \n" % (n, o) for n, o in offs)
    root = b" /Root %d 0 R" % r.choice([1, top]) if r.random() < 0.8 else b""
    out += b"trailer\n<< /Size %d%s%s >>\nstartxref\n%d\n%%%%EOF\n" % (top + 1, root, prev, xref)
    return bytes(out)


def m_objstm(r, d, _):
    """Packs some plain objects of the file into an object stream
    (compressed with zlib mostly), sometimes with wrong counts or offsets."""
    spans = [x for x in obj_spans(d) if b"stream" not in d[x[0]:x[1]]]
    if not spans:
        return m_update(r, d, _)
    pick = r.sample(spans, r.randint(1, min(len(spans), 6)))
    members = []
    for s, e, n in pick:
        body = d[s:e]
        m = OBJ_RE.match(body)
        members.append((n, body[m.end():-6].strip()))
    keep_originals = r.random() < 0.3
    out = d
    if not keep_originals:
        for s, e, _n in sorted(pick, reverse=True):
            out = out[:s] + out[e:]
    top = max(n for _, _, n in obj_spans(d))
    flate = r.random() < 0.8
    extra = r.choice([b"", b"", b"", b" /Extends %d 0 R" % (top + 2), b" /N 99", b" /First 1"])
    body = objstm_body(members, flate, b"")
    if extra:
        body = body.replace(b"/First", extra + b" /First", 1) if b"/N 99" not in extra else \
            re.sub(rb"/N \d+", b"/N 99", body, count=1)
    if flate and r.random() < 0.1:
        i = body.find(b"stream\n") + 7
        body = body[:i + r.randint(1, 20)] + body[body.find(b"\nendstream"):]  # cut data
    at = r.choice([x[1] for x in obj_spans(out)] or [len(out)])
    return out[:at] + b"\n" + obj(top + 1, body) + out[at:]


MUTATORS = [(m_flip, 10), (m_insert, 6), (m_delete, 6), (m_dup_object, 6), (m_truncate_object, 6),
            (m_truncate_file, 3), (m_splice, 6), (m_swap_name, 12), (m_odd_space, 6),
            (m_number, 8), (m_unclose, 8), (m_dup_key, 6), (m_active, 8), (m_update, 7),
            (m_objstm, 8)]


def mutate(r, bases):
    name, d = r.choice(bases)
    ops = []
    for _ in range(r.choice([1, 1, 1, 2, 2, 3, 4])):
        f = r.choices([m for m, _ in MUTATORS], [w for _, w in MUTATORS])[0]
        other = r.choice(bases)[1]
        d = f(r, d, other)
        ops.append(f.__name__[2:])
    return name, "+".join(ops), d


# ---------------------------------------------------------------- sources


def add_files(corpus, prefix, paths, source):
    for p in sorted(paths):
        if os.path.isfile(p):
            corpus.add(prefix + os.path.basename(p), read(p), source)


def bench_shapes(corpus, bases):
    sys.path.insert(0, os.path.join(ROOT, "bench"))
    import gen_inputs
    scales = {"typical": [0.1], "big": [0.0004], "big_objstm": [0.0004], "million": [0.0003, 0.001],
              "headers_no_endobj": [0.0001], "unclosed_dicts": [0.0002], "unclosed_strings": [0.0002],
              "stray_closes": [0.0002], "headers_in_stream": [0.0004], "many_streams": [0.001]}
    with tempfile.TemporaryDirectory() as tmp:
        for name, gen in gen_inputs.INPUTS:
            for scale in scales.get(name, [0.001]):
                path = os.path.join(tmp, "x.pdf")
                gen(path, scale, random.Random("quarlen-bench-%s" % name))
                data = read(path)
                fname = "bench-%s@%g.pdf" % (name, scale)
                corpus.add(fname, data, "bench")
                if len(data) < 200000:
                    bases.append((fname, data))


# Runs make_real_pdfs.py with every save given static_id: pikepdf would
# otherwise write a fresh /ID each time, and the corpus would differ run to
# run.
REAL_RUNNER = """
import runpy, sys, pikepdf
save = pikepdf.Pdf.save
def save_static(self, *a, **k):
    k.setdefault("static_id", True)
    return save(self, *a, **k)
pikepdf.Pdf.save = save_static
script = sys.argv[1]
sys.argv = [script, sys.argv[2]]
runpy.run_path(script, run_name="__main__")
"""


def real_docs(corpus):
    script = os.path.join(ROOT, "tests", "data", "make_real_pdfs.py")
    with tempfile.TemporaryDirectory() as tmp:
        p = subprocess.run(["/usr/bin/python3", "-c", REAL_RUNNER, script, tmp], capture_output=True)
        if p.returncode != 0:
            last = (p.stderr.decode(errors="replace").strip().splitlines() or ["?"])[-1]
            print("make_corpus: real documents skipped (make_real_pdfs.py: %s)" % last, file=sys.stderr)
            return
        add_files(corpus, "real-", glob.glob(os.path.join(tmp, "*")), "real")


def unit_fixtures(corpus, build, max_size):
    tests = sorted(glob.glob(os.path.join(build, "tests", "*_test")))
    if not tests:
        sys.exit("make_corpus: no unit test programs in %s/tests" % build)
    with tempfile.TemporaryDirectory() as keep, tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QUARLEN_KEEP_FIXTURES=keep, QUARLEN_TEST_TMP=tmp)
        procs = [subprocess.Popen([t], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                 for t in tests]
        failed = [t for t, p in zip(tests, procs) if p.wait() != 0]
        if failed:
            print("make_corpus: unit tests failed (their files are kept): %s"
                  % " ".join(os.path.basename(t) for t in failed), file=sys.stderr)
        skipped = 0
        for f in sorted(os.listdir(keep)):
            path = os.path.join(keep, f)
            if os.path.getsize(path) > max_size:
                skipped += 1
                continue
            corpus.add("unit-" + f, read(path), "unit")
        if not os.listdir(keep):
            sys.exit("make_corpus: the unit tests kept no files (built before QUARLEN_KEEP_FIXTURES?)")
        if skipped:
            print("make_corpus: %d unit-test files above %d bytes left out" % (skipped, max_size),
                  file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--mutations", type=int, default=3000)
    ap.add_argument("--synth", type=int, default=400)
    ap.add_argument("--seed", default="quarlen-equivalence-1")
    ap.add_argument("--no-real", action="store_true", help="leave out the pikepdf documents")
    ap.add_argument("--unit-tests", metavar="BUILD_DIR", help="run that build's unit tests and keep their files")
    ap.add_argument("--max-fixture-size", type=int, default=64 << 20)
    args = ap.parse_args()

    if os.path.isdir(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    corpus = Corpus(args.out)
    rng = random.Random(args.seed)

    add_files(corpus, "ex-", glob.glob(os.path.join(ROOT, "examples", "*.pdf")), "examples")
    for sub in ("scan", "sanitize"):
        add_files(corpus, "seed-", glob.glob(os.path.join(ROOT, "fuzz", "seeds", sub, "*")), "seeds")
    add_files(corpus, "reg-", glob.glob(os.path.join(ROOT, "fuzz", "regressions", "pdf", "*")), "regressions")
    bases = [(name, read(os.path.join(args.out, name))) for name, _, _ in corpus.rows]
    bench_shapes(corpus, bases)
    for i in range(args.synth):
        data = Synth(random.Random("%s-synth-%d" % (args.seed, i))).write()
        name = "synth-%04d.pdf" % i
        if corpus.add(name, data, "synth"):
            bases.append((name, data))
    made = 0
    i = 0
    while made < args.mutations and i < args.mutations * 3:
        base, ops, data = mutate(rng, bases)
        i += 1
        stem = os.path.splitext(base)[0]
        if corpus.add("mut-%05d-%s-%s" % (made, ops, stem), data, "mutations"):
            made += 1
    if not args.no_real:
        real_docs(corpus)
    if args.unit_tests:
        unit_fixtures(corpus, args.unit_tests, args.max_fixture_size)
    corpus.manifest()
    total = sum(r[2] for r in corpus.rows)
    print("make_corpus: %d files, %.1f MB in %s (%s)" % (
        len(corpus.rows), total / 1e6, args.out,
        ", ".join("%s %d" % kv for kv in corpus.counts.items())))


if __name__ == "__main__":
    main()
