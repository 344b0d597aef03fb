#!/usr/bin/python3
"""Writes hostile inputs: files whose shape (shared, nested, overlapping or
never closed structures) would make a reader that re-reads per referrer,
restarts a walk per header or repeats shared bytes per object cost far more
than a constant per byte.

Every class is made at a requested size in bytes from a fixed seed, so two
runs write the same bytes. Usage:

    gen_hostile.py --out DIR --size 10M [NAME...]

bench/hostile.py times them; this file only writes them.
"""

import argparse
import os
import random
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_inputs import Writer  # noqa: E402


def fill(size, piece):
    """piece(i) -> bytes, repeated until about size bytes."""
    out, n, i = [], 0, 0
    while n < size:
        b = piece(i)
        out.append(b)
        n += len(b)
        i += 1
    return b"".join(out), i


def skeleton(w, kids=b"4 0 R", count=1):
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    w.obj(2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, count))


def random_data(rng, size, paren_every=0):
    data = bytearray(rng.randbytes(size))
    if paren_every:
        for i in range(0, size, paren_every):
            data[i] = ord("(") if (i // paren_every) % 2 else ord(")")
    return data


def gen_false_headers(path, size, rng, paren_every=0):
    # Random stream data holding many false "N 0 obj" headers, a third of
    # them opening a dictionary that never closes.
    data = random_data(rng, size, paren_every)
    step = 200
    for k, at in enumerate(range(64, size - 64, step)):
        if k % 3 == 0:
            h = b" %d 0 obj << /Type /Page /Parent 2 0 R " % (k + 10)
        else:
            h = b" %d 0 obj << /L %d >> endobj " % (k + 10, k)
        data[at:at + len(h)] = h
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.stream(3, b"", bytes(data))
        w.obj(4, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>")
        w.xref_table(1)


def gen_false_headers_parens(path, size, rng):
    gen_false_headers(path, size, rng, paren_every=32)


def gen_overlapping_dicts(path, size, rng):
    # Every header opens a dictionary inside the one before it, so all of
    # them share one close at the very end, after a long run of ">>".
    body, n = fill(size // 2, lambda i: b"%d 0 obj\n<< /K%d 1 /N << /X (a) " % (i + 10, i))
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        w.put(body)
        w.put(b">> >> " * n + b"\nendobj\n")
        w.xref_table(1)


def gen_kids_unclosed(path, size, rng):
    # The page tree's /Kids names objects whose dictionaries never close.
    n = size // 60
    kids = b" ".join(b"%d 0 R" % (i + 4) for i in range(n))
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w, kids, n)
        for i in range(n):
            w.put(b"%d 0 obj\n<< /Type /Page /Parent 2 0 R\nendobj\n" % (i + 4))
        w.xref_table(1)


def gen_pages_chain_unclosed(path, size, rng):
    # A chain of /Pages nodes, each /Kids array never closed, so each node's
    # array runs on over every later node's numbers.
    n = size // 50
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        for i in range(n):
            w.put(b"%d 0 obj\n<< /Type /Pages /Kids [%d 0 R\nendobj\n" % (i + 2, i + 3))
        w.obj(n + 2, b"<< /Type /Page /Parent 2 0 R >>")
        w.xref_table(1)


def annotated_pages(w, n_pages, annots, first):
    nums = list(range(first, first + n_pages))
    skeleton_kids = b" ".join(b"%d 0 R" % p for p in nums)
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    w.obj(2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (skeleton_kids, n_pages))
    for p in nums:
        w.obj(p, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots %s >>" % annots)
    return first + n_pages


def gen_shared_annots_array(path, size, rng):
    # Many pages whose /Annots name one array of half the file.
    n_refs = size // 2 // 8
    n_pages = size // 2 // 90
    with open(path, "wb") as f:
        w = Writer(f)
        nxt = annotated_pages(w, n_pages, b"3 0 R", 10)
        w.obj(3, b"[" + b" ".join(b"%d 0 R" % (nxt + (i % 1000)) for i in range(n_refs)) + b"]")
        for i in range(1000):
            w.obj(nxt + i, b"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>")
        w.xref_table(1)


def gen_shared_annots_array_aa(path, size, rng):
    # The same, each page with an automatic action that full takes out, so
    # that every page is edited and each edited page's list is read again.
    n_refs = size // 2 // 8
    n_pages = size // 2 // 110
    with open(path, "wb") as f:
        w = Writer(f)
        nums = list(range(10, 10 + n_pages))
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        w.obj(2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % p for p in nums), n_pages))
        for p in nums:
            w.obj(p, b"<< /Type /Page /Parent 2 0 R /Annots 3 0 R /AA << /O 4 0 R >> >>")
        w.obj(4, b"<< /S /Named /N /NextPage >>")
        nxt = 10 + n_pages
        w.obj(3, b"[" + b" ".join(b"%d 0 R" % (nxt + (i % 1000)) for i in range(n_refs)) + b"]")
        for i in range(1000):
            w.obj(nxt + i, b"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>")
        w.xref_table(1)


def gen_shared_annots(path, size, rng):
    # Many pages sharing the same 2048 annotations.
    n_ann = 2048
    arr = b"[" + b" ".join(b"%d 0 R" % (10 + i) for i in range(n_ann)) + b"]"
    n_pages = max(1, (size - n_ann * 70) // (len(arr) + 90))
    with open(path, "wb") as f:
        w = Writer(f)
        for i in range(n_ann):
            w.obj(10 + i, b"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (x) >> >>")
        annotated_pages(w, n_pages, arr, 10 + n_ann)
        w.xref_table(1)


def gen_shared_aa(path, size, rng):
    # Many pages whose /AA names one large action dictionary.
    big = b"<< /O << /S /Named /N /NextPage >> /Pad (" + b"x" * (size // 2) + b") >>"
    n_pages = size // 2 // 90
    with open(path, "wb") as f:
        w = Writer(f)
        nums = list(range(10, 10 + n_pages))
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        w.obj(2, b"<< /Type /Pages /Kids [%s] /Count %d >>"
              % (b" ".join(b"%d 0 R" % p for p in nums), n_pages))
        w.obj(3, big)
        for p in nums:
            w.obj(p, b"<< /Type /Page /Parent 2 0 R /AA 3 0 R >>")
        w.xref_table(1)


def gen_nested_pages(path, size, rng):
    # Page dictionaries nested so that each page's text holds every later
    # page: all the closes come at the end.
    n = size // 70
    kids = b" ".join(b"%d 0 R" % (i + 4) for i in range(n))
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w, kids, n)
        w.put(b"".join(b"%d 0 obj\n<< /Type /Page /Parent 2 0 R /X " % (i + 4) for i in range(n)))
        w.put(b"<< >> " + b">> " * n + b"\nendobj\n")
        w.xref_table(1)


def gen_nested_inline_pages(path, size, rng):
    # Page-tree nodes each holding a page written inline in its /Kids, and
    # the next node nested in that inline page: each inline page holds
    # every later one.
    n = max(1, size // 105)
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        w.put(b"".join(b"%d 0 obj << /Type /Pages /Kids [%d 0 R << /Type /Page /AA << /O << /S /Launch "
                       b"/F (x) >> >> /X " % (i + 2, i + 3) for i in range(n)))
        w.put(b"%d 0 obj << /Type /Page >>" % (n + 2) + b" >> ] >>" * n + b"\nendobj\n")
        w.put(b"trailer\n<< /Root 1 0 R >>\n")


def gen_nested_inline_nodes(path, size, rng):
    # The same nodes, each nested in the last one's dictionary after its
    # /Kids, so that each node's text holds every later node.
    n = max(1, size // 105)
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        w.put(b"".join(b"%d 0 obj << /Type /Pages /Kids [<< /Type /Page /AA << /O << /S /Launch /F (x) >> >> >> "
                       b"%d 0 R] /X " % (i + 2, i + 3) for i in range(n)))
        w.put(b"%d 0 obj << /Type /Page >>" % (n + 2) + b" >>" * n + b"\nendobj\n")
        w.put(b"trailer\n<< /Root 1 0 R >>\n")


def gen_nested_annots(path, size, rng):
    # Annotations nested the same way, all on one page.
    n = size // 80
    annots = b"[" + b" ".join(b"%d 0 R" % (i + 10) for i in range(n)) + b"]"
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R /Annots 5 0 R >>")
        w.obj(5, annots)
        w.put(b"".join(b"%d 0 obj\n<< /Type /Annot /Subtype /Link /X " % (i + 10) for i in range(n)))
        w.put(b"<< >> " + b">> " * n + b"\nendobj\n")
        w.xref_table(1)


def gen_names_tree_shared_kids(path, size, rng):
    # An embedded-files name tree whose nodes' /Kids all name one large
    # array of further nodes.
    n_nodes = 2000
    n_refs = size // 2 // 9
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R /Names 5 0 R >>")
        w.obj(2, b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        w.obj(5, b"<< /EmbeddedFiles 6 0 R >>")
        w.obj(6, b"<< /Kids 7 0 R >>")
        w.obj(7, b"[" + b" ".join(b"%d 0 R" % (10 + i % n_nodes) for i in range(n_refs)) + b"]")
        for i in range(n_nodes):
            w.obj(10 + i, b"<< /Kids 7 0 R /Limits [(a) (z)] >>")
        w.xref_table(1)


def flate_bomb(decoded):
    return zlib.compress(b"0" * decoded, 9)


def gen_objstm_shared_close(path, size, rng):
    # Headers "N 0 obj <>" whose empty hex string, read as the start of a
    # dictionary, each share the close of one object stream's dictionary:
    # the walk from each passes over the later ones' "<>" and ends at that
    # dictionary's ">>", so every one of them looks like that stream.
    data = flate_bomb(64 << 20)
    n = max(1, (size - len(data)) // 14)
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        w.put(b"".join(b"%d 0 obj <>\n" % (i + 10) for i in range(n)))
        w.put(b"9 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length %d >>\nstream\n"
              % len(data))
        w.put(data)
        w.put(b"\nendstream\nendobj\n")
        w.xref_table(1)


def gen_stream_shared_close(path, size, rng):
    # The same over a plain stream of half the file.
    data = rng.randbytes(size // 2)
    n = max(1, (size // 2) // 14)
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        w.put(b"".join(b"%d 0 obj <>\n" % (i + 10) for i in range(n)))
        w.put(b"9 0 obj\n<< /Length %d >>\nstream\n" % len(data))
        w.put(data)
        w.put(b"\nendstream\nendobj\n")
        w.xref_table(1)


def gen_length_digit_run(path, size, rng):
    # Streams whose /Length names an object that is one long run of digits.
    digits = b"9" * (size // 2)
    n = max(1, (size // 2) // 80)
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        w.obj(3, digits)
        for i in range(n):
            w.offsets[10 + i] = w.pos
            w.put(b"%d 0 obj\n<< /Length 3 0 R >>\nstream\nabcdefgh\nendstream\nendobj\n" % (10 + i))
        w.xref_table(1)


def gen_shared_stream_output(path, size, rng):
    # 200 headers whose bodies all run into one stream of half the file, so
    # a writer that copies each body would write it 200 times.
    data = rng.randbytes(size // 2)
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        w.put(b"".join(b"%d 0 obj <<\n" % (i + 10) for i in range(200)))
        w.put(b"9 0 obj\n<< /Length %d >>\nstream\n" % len(data))
        w.put(data)
        w.put(b"\nendstream\nendobj\n")
        w.xref_table(1)


def gen_tiny_one_endobj(path, size, rng):
    # The smallest objects, and one endobj at the very end.
    body, n = fill(size, lambda i: b"%d 0 obj " % (i % 8000000 + 1))
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n")
        f.write(body)
        f.write(b"endobj\n")


def gen_sparse_numbers(path, size, rng):
    # Small objects numbered up to the largest number allowed, so that a
    # table of every number from 1 would dwarf the objects.
    n = max(1, size // 30)
    nums = sorted(rng.sample(range(5, 8388607), n))
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        w.put(b"".join(b"%d 0 obj\n1\nendobj\n" % k for k in nums))
        w.obj(8388607, b"(last)")
        w.put(b"trailer\n<< /Root 1 0 R >>\n")


def gen_objstm_shared_members(path, size, rng):
    # Object streams whose header gives every other member the same offset,
    # so that half of a stream's members are the same stretch of its data:
    # a writer that copies each member would write that stretch once per
    # member.
    per_stream = min(100000, max(2, size // 64))
    text = b"(" + bytes(rng.choice(b"abcdefgh") for _ in range(max(16, min(size // 8, 1 << 19)))) + b")"
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        k = 0
        while w.pos < size:
            head = b"".join(b"%d %d " % (1000 + k * per_stream + j, 0 if j % 2 == 0 else len(text))
                            for j in range(per_stream))
            w.stream(10 + k, b"/Type /ObjStm /N %d /First %d" % (per_stream, len(head)), head + text)
            k += 1
        w.xref_table(1)



# ---- runs of openers that never close (the byte walkers' classes) --------
#
# A value that never ends inside its text, made of a long run of one opener:
# a walker that retried one byte further after each failed skip would walk
# the rest of the run again from every byte of it, M^2/2 for a run of M.


def opener_runs(size, rng):
    """Four runs of about size/20 bytes each: "[", "(", "<<" and "<"."""
    m = max(16, size // 20)
    return [b"[" * m, b"(" * m, b"<<" * (m // 2), b"<" * m]


def gen_unclosed_runs(path, size, rng):
    # Each run stands in the catalog, an outline item, an annotation and an
    # object stream's dictionary (whose filters the loader reads), both as
    # a value and where a key belongs, in dictionaries that close and in
    # ones that do not.
    runs = opener_runs(size, rng)  # 20 uses of the runs: about size bytes
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /OpenAction << /S /JavaScript /JS (a) >> "
              b"/AA %s >>" % runs[0])
        w.obj(2, b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        w.obj(4, b"<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R] >>")
        w.obj(5, b"<< /First 8 0 R /Last 8 0 R /Count 1 >>")
        num = 10
        for r in runs:
            w.obj(num, b"<< /Type /Annot /Subtype /Link /A << /S /URI /URI (x) >> /Border %s >>" % r)
            w.obj(num + 1, b"<< /Title (t) /Parent 5 0 R /A << /S /JavaScript /JS (b) >> %s /Next 8 0 R" % r)
            w.stream(num + 2, b"/Type /ObjStm /N 1 /First 6 /X %s" % r, b"30 0 << /S /JavaScript >>")
            w.stream(num + 3, b"/Type /ObjStm /N 1 /First 6 %s /Filter /FlateDecode" % r,
                     zlib.compress(b"31 0 << /S /JavaScript >>"))
            num += 4
        w.obj(6, b"<< /Type /Annot /Subtype /Widget /AA << /K %s >> >>" % runs[1])
        w.obj(7, b"<< /Type /Annot /Subtype /Link /A << /S /Launch /F %s" % runs[2])
        w.obj(8, b"<< /Title (o) /Parent 5 0 R /A << /S /JavaScript /Next %s >> >>" % runs[3])
        w.xref_table(1)


WALKER_CLASSES = [
    ("unclosed_runs", gen_unclosed_runs),
]

# ---- end of the byte walkers' classes ---------------------------------------

# ---- decoding and loader costs (object-stream bombs, page-tree chains,
# cross-reference chains) -------------------------------------------------

_bomb_cache = {}


def zeros_deflated(n, twice=False):
    """zlib data of n NUL bytes (a multiple of 1 MiB), deflated once or
    twice. Each MiB is flushed whole, so its blocks are the same bytes
    every time and are made once."""
    k = (n, twice)
    if k not in _bomb_cache:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        piece = c.compress(b"\0" * (1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
        end = zlib.compressobj(9, zlib.DEFLATED, -15).flush()
        adler = ((n % 65521) << 16) | 1
        data = b"\x78\xda" + piece * (n >> 20) + end + adler.to_bytes(4, "big")
        _bomb_cache[k] = zlib.compress(data, 9) if twice else data
    return _bomb_cache[k]


def gen_objstm_chain_bombs(path, size, rng):
    # Small object streams whose two Flate stages expand to 1 GiB of zeros,
    # two per MiB, padded between by plain random streams.
    bomb = zeros_deflated(1 << 30, twice=True)
    pad = max(0, (1 << 19) - len(bomb) - 200)
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        k = 10
        while w.pos < size:
            w.stream(k, b"/Type /ObjStm /N 1 /First 4 /Filter [/FlateDecode /FlateDecode]", bomb)
            w.stream(k + 1, b"", rng.randbytes(pad))
            k += 2
        w.xref_table(1)


def adler32_combine(a1, a2, len2):
    """The Adler-32 of two pieces from theirs (RFC 1950's sums, combined)."""
    base = 65521
    s1 = ((a1 & 0xffff) + (a2 & 0xffff) + base - 1) % base
    s2 = ((a1 >> 16) + (a2 >> 16) + (len2 % base) * (a1 & 0xffff) + base - (len2 % base)) % base
    return (s2 << 16) | s1


def zlib_with_tail(head, tail_raw, tail_adler, tail_len):
    """zlib data of head + tail, where tail_raw is the raw Deflate of the
    tail made by a fresh compressor: the head is flushed whole first, so
    the tail's blocks stand on their own."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    adler = adler32_combine(zlib.adler32(head), tail_adler, tail_len)
    return b"\x78\xda" + raw + tail_raw + adler.to_bytes(4, "big")


def gen_objstm_big_members(path, size, rng):
    # Tiny double-Flate object streams each holding 64 members of 1 MiB,
    # every one a string a writer would copy out.
    per = 64
    member = b"(" + b"a" * ((1 << 20) - 3) + b") "
    k = ("members", per)
    if k not in _bomb_cache:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        raw = b"".join(c.compress(member) for _ in range(per)) + c.flush()
        adler = 1
        for _ in range(per):
            adler = zlib.adler32(member, adler)
        _bomb_cache[k] = (raw, adler)
    tail_raw, tail_adler = _bomb_cache[k]
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        n, first_num = 10, 1000
        while w.pos < size:
            head = b"".join(b"%d %d " % (first_num + j, j * len(member)) for j in range(per))
            inner = zlib_with_tail(head, tail_raw, tail_adler, per * len(member))
            w.stream(n, b"/Type /ObjStm /N %d /First %d /Filter [/FlateDecode /FlateDecode]"
                     % (per, len(head)), zlib.compress(inner, 9))
            n += 1
            first_num += per
        w.xref_table(1)


def gen_objstm_bombs(path, size, rng):
    # Many object streams of one Flate stage, each 64 MiB of zeros.
    bomb = zeros_deflated(64 << 20)
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        k = 10
        while w.pos < size:
            w.stream(k, b"/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", bomb)
            k += 1
        w.xref_table(1)


def gen_kids_chain(path, size, rng):
    # A page tree one node wide and as deep as the file allows: each node's
    # /Kids names the next node and one page.
    n = max(1, size // 170)
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        for i in range(n):
            w.obj(2 + 2 * i, b"<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count 1 >>" % (3 + 2 * i, 4 + 2 * i))
            w.obj(3 + 2 * i, b"<< /Type /Page /Parent %d 0 R >>" % (2 + 2 * i))
        w.obj(2 + 2 * n, b"<< /Type /Page >>")
        w.xref_table(1)


def gen_prev_chain(path, size, rng):
    # Incremental updates, each section a classic table and a trailer whose
    # /Prev names the section before.
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        prev = None
        while w.pos < size:
            start = w.pos
            extra = b" /Prev %d" % prev if prev is not None else b""
            w.put(b"xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 5 /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n"
                  % (extra, start))
            prev = start


def gen_xref_stream_chain(path, size, rng):
    # Cross-reference streams whose /Prev chain loops, each dictionary
    # never closed, so that every search of one runs to the end of the file.
    n = max(1, size // 20)
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        w.put(b"".join(b"%d 0 obj\n<< /L %d\n" % (10 + i, i) for i in range(n)))
        first = w.pos
        for i in range(40):
            w.put(b"%d 0 obj\n<< /Type /XRef /Prev %d /W [1 1 1] " % (100000 + i, first))
        w.put(b"\nstartxref\n%d\n%%%%EOF\n" % first)


def gen_objstm_many_members(path, size, rng):
    # Many plain object streams, each of a hundred thousand one-byte members.
    per = 100000
    head = b"".join(b"%d %d " % (j + 1, j) for j in range(per))
    body = b"1" * per
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w)
        w.obj(4, b"<< /Type /Page /Parent 2 0 R >>")
        k = 10
        while w.pos < size:
            w.stream(k, b"/Type /ObjStm /N %d /First %d" % (per, len(head)), head + body)
            k += 1
        w.xref_table(1)


def gen_kids_heads_open(path, size, rng):
    # A page-tree node whose kids have neither /Type nor endobj: each kid's
    # head runs on to the one endobj at the end of the file.
    n = max(1, size // 70)
    kids = b" ".join(b"%d 0 R" % (i + 4) for i in range(n))
    with open(path, "wb") as f:
        w = Writer(f)
        skeleton(w, kids, n)
        w.put(b"".join(b"%d 0 obj\n<< /Parent 2 0 R /X %d >>\n" % (i + 4, i) for i in range(n)))
        w.put(b"endobj\n")
        w.xref_table(1)

# ---- end of decoding and loader costs -------------------------------------



def gen_shared_uri_string(path, size, rng):
    # Links whose URIs all name one string object of half the file, most of
    # it the white space a URL parser drops before the scheme, the scheme
    # at its end one that runs a script.
    n_links = size // 2 // 110
    n_pages = max(1, n_links // 10)
    with open(path, "wb") as f:
        w = Writer(f)
        first = 10 + n_pages
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        kids = b" ".join(b"%d 0 R" % (10 + p) for p in range(n_pages))
        w.obj(2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, n_pages))
        w.obj(3, b"(" + b" " * (size // 2) + b"javascript:app.alert\\(1\\))")
        for p in range(n_pages):
            annots = b" ".join(b"%d 0 R" % (first + p * 10 + k) for k in range(10))
            w.obj(10 + p, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [%s] >>" % annots)
        for i in range(n_pages * 10):
            w.obj(first + i, b"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI 3 0 R >> >>")
        w.xref_table(1)


def gen_inline_outline_items(path, size, rng):
    # An outline whose items are written each inside the one before, all in
    # one object, each with an action that full takes out.
    item = b"<< /Title (i) /A << /S /Launch /F (calc.exe) >> /Next "
    n = size // (len(item) + 3)
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>")
        w.obj(2, b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        w.obj(3, b"<< /Type /Outlines /First " + item * n + b"<< /Title (last) >>" + b" >>" * n + b" >>")
        w.obj(4, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
        w.xref_table(1)



# ---- shared annotation lists that lose an annotation ----------------------
# Every page names one list of half the file from which the full mode drops
# an attachment: the list is to be judged once and, rebuilt, stay one list.

def shared_list_pages(w, n_pages, page_annots, first):
    nums = list(range(first, first + n_pages))
    w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    w.obj(2, b"<< /Type /Pages /Kids [%s] /Count %d >>"
          % (b" ".join(b"%d 0 R" % p for p in nums), n_pages))
    for i, p in enumerate(nums):
        w.obj(p, b"<< /Type /Page /Parent 2 0 R %s >>" % page_annots(i))
    return first + n_pages


def shared_list_annots(w, first, n=1000):
    # Links, and one attachment (the first) that the full mode drops.
    w.obj(first, b"<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 1 1] >>")
    for i in range(1, n):
        w.obj(first + i, b"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>")


def shared_list_refs(first, n_refs, n=1000):
    return b" ".join(b"%d 0 R" % (first + (i % n)) for i in range(n_refs))


def gen_shared_annots_twice(path, size, rng):
    # Every page names /Annots 3 0 R twice.
    n_refs = size // 2 // 8
    n_pages = size // 2 // 100
    with open(path, "wb") as f:
        w = Writer(f)
        nxt = shared_list_pages(w, n_pages, lambda i: b"/Annots 3 0 R /Annots 3 0 R", 10)
        w.obj(3, b"[" + shared_list_refs(nxt, n_refs) + b"]")
        shared_list_annots(w, nxt)
        w.xref_table(1)


def gen_shared_annots_twice_inline(path, size, rng):
    # The same, the shared array holding inline annotations among the
    # references.
    n_pages = size // 2 // 100
    link = b"<< /Subtype /Link /Rect [0 0 1 1] >>"
    with open(path, "wb") as f:
        w = Writer(f)
        nxt = shared_list_pages(w, n_pages, lambda i: b"/Annots 3 0 R /Annots 3 0 R", 10)
        body, _ = fill(size // 2, lambda i: b"%d 0 R %s " % (nxt + i % 1000, link))
        w.obj(3, b"[" + body + b"]")
        shared_list_annots(w, nxt)
        w.xref_table(1)


def gen_shared_annots_stream_holder(path, size, rng):
    # Every page names /Annots 3 0 R, a stream whose dictionary holds the
    # array.
    n_refs = size // 2 // 8
    n_pages = size // 2 // 80
    with open(path, "wb") as f:
        w = Writer(f)
        nxt = shared_list_pages(w, n_pages, lambda i: b"/Annots 3 0 R", 10)
        w.stream(3, b"/List [" + shared_list_refs(nxt, n_refs) + b"]", b"data")
        shared_list_annots(w, nxt)
        w.xref_table(1)


def gen_annots_holders_run_on(path, size, rng):
    # Each page names its own holder, a bare object header that runs on
    # into the one big array after the last of them.
    n_refs = size // 2 // 8
    n_pages = size // 2 // 110
    first = 10 + n_pages + 1000
    with open(path, "wb") as f:
        w = Writer(f)
        nxt = shared_list_pages(w, n_pages, lambda i: b"/Annots %d 0 R" % (first + i), 10)
        shared_list_annots(w, nxt)
        for i in range(n_pages):
            w.offsets[first + i] = w.pos
            w.put(b"%d 0 obj\n" % (first + i))
        w.put(b"[" + shared_list_refs(nxt, n_refs) + b"]\nendobj\n")
        w.xref_table(1)


SHARED_LIST_CLASSES = [
    ("shared_annots_twice", gen_shared_annots_twice),
    ("shared_annots_twice_inline", gen_shared_annots_twice_inline),
    ("shared_annots_stream_holder", gen_shared_annots_stream_holder),
    ("annots_holders_run_on", gen_annots_holders_run_on),
]

# ---- end of shared annotation lists ----------------------------------------


HOSTILE = [
    ("false_headers", gen_false_headers),
    ("false_headers_parens", gen_false_headers_parens),
    ("overlapping_dicts", gen_overlapping_dicts),
    ("kids_unclosed", gen_kids_unclosed),
    ("pages_chain_unclosed", gen_pages_chain_unclosed),
    ("shared_annots_array", gen_shared_annots_array),
    ("shared_annots_array_aa", gen_shared_annots_array_aa),
    ("shared_annots", gen_shared_annots),
    ("shared_aa", gen_shared_aa),
    ("nested_pages", gen_nested_pages),
    ("nested_annots", gen_nested_annots),
    ("nested_inline_pages", gen_nested_inline_pages),
    ("nested_inline_nodes", gen_nested_inline_nodes),
    ("names_tree_shared_kids", gen_names_tree_shared_kids),
    ("objstm_shared_close", gen_objstm_shared_close),
    ("stream_shared_close", gen_stream_shared_close),
    ("length_digit_run", gen_length_digit_run),
    ("shared_stream_output", gen_shared_stream_output),
    ("tiny_one_endobj", gen_tiny_one_endobj),
    ("sparse_numbers", gen_sparse_numbers),
    ("objstm_shared_members", gen_objstm_shared_members),
    # decoding and loader costs
    ("objstm_chain_bombs", gen_objstm_chain_bombs),
    ("objstm_big_members", gen_objstm_big_members),
    ("objstm_bombs", gen_objstm_bombs),
    ("kids_chain", gen_kids_chain),
    ("prev_chain", gen_prev_chain),
    ("xref_stream_chain", gen_xref_stream_chain),
    ("objstm_many_members", gen_objstm_many_members),
    ("kids_heads_open", gen_kids_heads_open),
    ("shared_uri_string", gen_shared_uri_string),
    ("inline_outline_items", gen_inline_outline_items),
] + WALKER_CLASSES + SHARED_LIST_CLASSES


def parse_size(text):
    mult = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in mult:
        return int(float(text[:-1]) * mult[text[-1:].upper()])
    return int(text)


def write(name, size, out_dir):
    """Writes one class at one size (if not there yet); returns its path."""
    path = os.path.join(out_dir, "%s@%d.pdf" % (name, size))
    if not os.path.exists(path):
        tmp = path + ".tmp"
        dict(HOSTILE)[name](tmp, size, random.Random("quarlen-hostile-%s" % name))
        os.replace(tmp, path)
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "inputs"))
    ap.add_argument("--size", default="10M")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    known = dict(HOSTILE)
    for name in args.names or known:
        if name not in known:
            sys.exit("unknown class %s (known: %s)" % (name, ", ".join(known)))
        path = write(name, parse_size(args.size), args.out)
        print("wrote %s (%.1f MB)" % (path, os.path.getsize(path) / 1e6), file=sys.stderr)


if __name__ == "__main__":
    main()
