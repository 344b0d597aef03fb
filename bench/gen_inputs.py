#!/usr/bin/python3
"""Writes the benchmark inputs into a directory (default bench/inputs).

Every input is made from a fixed seed, so two runs write the same bytes.
Nothing is downloaded. Usage: gen_inputs.py [--out DIR] [--scale F] [NAME...]

--scale multiplies the object counts and stream sizes (0.5 halves every
input), which is how the runner checks that doubling an input at most about
doubles the time.
"""

import argparse
import os
import random
import sys
import zlib


class Writer:
    """A PDF body assembled as a list of byte chunks, with the offset of
    every object recorded for a classic cross-reference table."""

    def __init__(self, f):
        self.f = f
        self.pos = 0
        self.offsets = {}
        self.put(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

    def put(self, b):
        self.f.write(b)
        self.pos += len(b)

    def obj(self, num, body):
        self.offsets[num] = self.pos
        self.put(b"%d 0 obj\n%s\nendobj\n" % (num, body))

    def stream(self, num, dict_body, data):
        self.offsets[num] = self.pos
        self.put(b"%d 0 obj\n<< %s /Length %d >>\nstream\n" % (num, dict_body, len(data)))
        self.put(data)
        self.put(b"\nendstream\nendobj\n")

    def xref_table(self, root, info=None):
        size = max(self.offsets) + 1 if self.offsets else 1
        start = self.pos
        out = [b"xref\n0 %d\n0000000000 65535 f \n" % size]
        for n in range(1, size):
            off = self.offsets.get(n)
            out.append(b"%010d 00000 n \n" % off if off is not None else b"0000000000 65535 f \n")
        self.put(b"".join(out))
        extra = b" /Info %d 0 R" % info if info else b""
        self.put(b"trailer\n<< /Size %d /Root %d 0 R%s >>\nstartxref\n%d\n%%%%EOF\n"
                 % (size, root, extra, start))


def content_stream(rng, page, length):
    """A page's content: text lines and a few path operators."""
    lines = []
    n = 0
    while n < length:
        s = b"BT /F1 10 Tf 72 %d Td (Line %d of page %d: %s) Tj ET\n" % (
            rng.randrange(40, 760), n, page, b"lorem ipsum dolor sit amet"[: rng.randrange(5, 26)])
        if rng.random() < 0.2:
            s += b"%d %d m %d %d l S\n" % (rng.randrange(600), rng.randrange(800),
                                          rng.randrange(600), rng.randrange(800))
        lines.append(s)
        n += len(s)
    return b"".join(lines)


def image_bytes(rng, size):
    # Raw image samples: incompressible bytes, so "obj", "endstream" and
    # ">>" turn up in them as in real compressed data.
    return rng.randbytes(size)


def page_tree(next_num, leaves, fanout=50):
    """Balanced /Pages nodes above the given leaf numbers. Returns the
    objects (num, body) of the nodes, the root number, the parent of every
    leaf and the next free number."""
    nodes = []
    parent = {}
    level = list(leaves)
    while True:
        groups = [level[i:i + fanout] for i in range(0, len(level), fanout)]
        up = []
        for g in groups:
            num = next_num
            next_num += 1
            for k in g:
                parent[k] = num
            up.append(num)
            nodes.append([num, g])
        level = up
        if len(level) == 1:
            break
    counts = {}
    bodies = []
    # Leaves count 1; a node counts the leaves below it.
    for num, kids in nodes:
        counts[num] = sum(counts.get(k, 1) for k in kids)
    root = level[0]
    for num, kids in nodes:
        kid_refs = b" ".join(b"%d 0 R" % k for k in kids)
        par = b" /Parent %d 0 R" % parent[num] if num in parent else b""
        bodies.append((num, b"<< /Type /Pages%s /Kids [%s] /Count %d >>" % (par, kid_refs, counts[num])))
    return bodies, root, parent, next_num


def typical_objects(rng, scale, pages, annots_per_page, images, image_size, content_len):
    """The objects of a typical document as (num, kind, payload): kind
    'obj' with a body, or 'stream' with (dict, data). Object 1 is the
    catalog; it opens with a JavaScript action, one page carries automatic
    actions and one annotation a script, and a file is embedded."""
    objs = []
    num = 2
    font = num
    num += 1
    objs.append((font, "obj", b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"))
    js = num
    num += 1
    objs.append((js, "obj", b"<< /S /JavaScript /JS (app.alert\\('hello'\\);) >>"))
    efile = num
    num += 1
    objs.append((efile, "stream", (b"/Type /EmbeddedFile", b"attached file contents\n" * 40)))
    fspec = num
    num += 1
    objs.append((fspec, "obj", b"<< /Type /Filespec /F (notes.txt) /EF << /F %d 0 R >> >>" % efile))
    image_nums = []
    for i in range(images):
        n = num
        num += 1
        w = 256
        h = max(1, image_size // (w * 3))
        objs.append((n, "stream", (b"/Type /XObject /Subtype /Image /Width %d /Height %d "
                                   b"/ColorSpace /DeviceRGB /BitsPerComponent 8" % (w, h),
                                   image_bytes(rng, w * h * 3))))
        image_nums.append(n)
    page_nums = []
    for p in range(pages):
        page = num
        contents = num + 1
        res = num + 2
        annots = list(range(num + 3, num + 3 + annots_per_page))
        num += 3 + annots_per_page
        xobj = b""
        if image_nums and p % max(1, pages // len(image_nums)) == 0:
            img = image_nums[(p * len(image_nums)) // pages]
            xobj = b" /XObject << /Im0 %d 0 R >>" % img
        objs.append((res, "obj", b"<< /Font << /F1 %d 0 R >>%s /ProcSet [/PDF /Text /ImageC] >>"
                     % (font, xobj)))
        objs.append((contents, "stream", (b"", content_stream(rng, p, content_len))))
        for k, a in enumerate(annots):
            if p == 3 and k == 0:
                body = b"<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A %d 0 R >>" % js
            elif p == 5 and k == 0:
                body = (b"<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS %d 0 R >>"
                        % fspec)
            else:
                body = (b"<< /Type /Annot /Subtype /Link /Rect [%d %d %d %d] /Border [0 0 0] "
                        b"/A << /S /URI /URI (https://example.org/p%d/a%d) >> >>"
                        % (k * 20, 700, k * 20 + 18, 712, p, k))
            objs.append((a, "obj", body))
        extra = b" /AA << /O %d 0 R >>" % js if p == 1 else b""
        annot_refs = b" ".join(b"%d 0 R" % a for a in annots)
        objs.append((page, "page", (b"/Type /Page /MediaBox [0 0 612 792] /Resources %d 0 R "
                                    b"/Contents %d 0 R /Annots [%s]%s" % (res, contents, annot_refs, extra))))
        page_nums.append(page)
    nodes, tree_root, parent, num = page_tree(num, page_nums)
    # Pages learn their parent now that the tree is known.
    fixed = []
    for n, kind, payload in objs:
        if kind == "page":
            fixed.append((n, "obj", b"<< %s /Parent %d 0 R >>" % (payload, parent[n])))
        else:
            fixed.append((n, kind, payload))
    for n, body in nodes:
        fixed.append((n, "obj", body))
    names = num
    num += 1
    fixed.append((names, "obj", b"<< /EmbeddedFiles << /Names [(notes.txt) %d 0 R] >> >>" % fspec))
    info = num
    num += 1
    fixed.append((info, "obj", b"<< /Producer (quarlen bench) /Title (Benchmark document) >>"))
    fixed.append((1, "obj", b"<< /Type /Catalog /Pages %d 0 R /Names %d 0 R /OpenAction %d 0 R >>"
                  % (tree_root, names, js)))
    fixed.sort(key=lambda o: o[0])
    return fixed, info


def write_classic(path, objs, info):
    with open(path, "wb") as f:
        w = Writer(f)
        for n, kind, payload in objs:
            if kind == "obj":
                w.obj(n, payload)
            else:
                w.stream(n, payload[0], payload[1])
        w.xref_table(1, info)


def write_objstm(path, objs, info, per_stream=200):
    """Every non-stream object inside compressed object streams, with a
    cross-reference stream instead of a table."""
    with open(path, "wb") as f:
        w = Writer(f)
        loose = [o for o in objs if o[1] == "obj"]
        top = max(o[0] for o in objs)
        next_num = top + 1
        where = {}  # num -> (stream number, index) for members
        for n, kind, payload in objs:
            if kind == "stream":
                w.stream(n, payload[0], payload[1])
        for i in range(0, len(loose), per_stream):
            group = loose[i:i + per_stream]
            header = []
            body = []
            off = 0
            for k, (n, _, b) in enumerate(group):
                header.append(b"%d %d" % (n, off))
                body.append(b)
                off += len(b) + 1
            head = b" ".join(header) + b"\n"
            data = head + b"\n".join(body) + b"\n"
            sn = next_num
            next_num += 1
            for k, (n, _, _) in enumerate(group):
                where[n] = (sn, k)
            w.stream(sn, b"/Type /ObjStm /N %d /First %d /Filter /FlateDecode" % (len(group), len(head)),
                     zlib.compress(data, 6))
        xref_num = next_num
        size = xref_num + 1
        rows = []
        w.offsets[xref_num] = w.pos
        for n in range(size):
            if n in where:
                rows.append(b"\x02" + where[n][0].to_bytes(4, "big") + where[n][1].to_bytes(2, "big"))
            elif n in w.offsets:
                rows.append(b"\x01" + w.offsets[n].to_bytes(4, "big") + b"\x00\x00")
            else:
                rows.append(b"\x00\x00\x00\x00\x00\xff\xff")
        data = zlib.compress(b"".join(rows), 6)
        start = w.pos
        w.put(b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Info %d 0 R "
              b"/Filter /FlateDecode /Length %d >>\nstream\n" % (xref_num, size, info, len(data)))
        w.put(data)
        w.put(b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % start)


def gen_typical(path, scale, rng):
    objs, info = typical_objects(rng, scale, pages=max(4, int(40 * scale)), annots_per_page=3,
                                 images=max(1, int(4 * scale)), image_size=60000, content_len=2000)
    write_classic(path, objs, info)


def big_objects(scale, rng):
    # About 200 MB and 200,000 objects at scale 1: 25,000 pages of eight
    # objects each, 2,000 raw images of 70 KB.
    return typical_objects(rng, scale, pages=max(8, int(25000 * scale)), annots_per_page=5,
                           images=max(2, int(2000 * scale)), image_size=70000, content_len=1200)


def gen_big(path, scale, rng):
    objs, info = big_objects(scale, rng)
    write_classic(path, objs, info)


def gen_big_objstm(path, scale, rng):
    objs, info = big_objects(scale, rng)
    write_objstm(path, objs, info)


def gen_million(path, scale, rng):
    # 1,000,000 small objects: 10,000 pages with 99 annotations each.
    pages = max(2, int(10000 * scale))
    per = 99
    with open(path, "wb") as f:
        w = Writer(f)
        num = 2
        page_nums = []
        bodies = []
        for p in range(pages):
            page = num
            annots = range(num + 1, num + 1 + per)
            num += 1 + per
            page_nums.append(page)
            for a in annots:
                bodies.append((a, b"<< /Subtype /Text /Rect [0 0 9 9] >>"))
            bodies.append((page, b" ".join(b"%d 0 R" % a for a in annots)))
        nodes, root, parent, num = page_tree(num, page_nums)
        w.obj(1, b"<< /Type /Catalog /Pages %d 0 R >>" % root)
        for n, b in bodies:
            if n in parent:
                w.obj(n, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Annots [%s] >>"
                      % (parent[n], b))
            else:
                w.obj(n, b)
        for n, b in nodes:
            w.obj(n, b)
        w.xref_table(1)


def gen_headers_no_endobj(path, scale, rng):
    # A million "1 0 obj 1" headers and no endobj anywhere.
    n = int(1000000 * scale)
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n")
        f.write(b"1 0 obj 1\n" * n)


def gen_unclosed_dicts(path, scale, rng):
    # Hundreds of thousands of dictionaries whose ">>" never comes, each
    # with its endobj, then one well-formed catalog at the end.
    n = int(400000 * scale)
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n")
        chunk = []
        for i in range(n):
            chunk.append(b"%d 0 obj\n<< /Type /Annot /Rect [0 0 1 1] /P %d 0 R\nendobj\n" % (i + 2, i + 1))
        f.write(b"".join(chunk))
        f.write(b"1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n")


def gen_unclosed_strings(path, scale, rng):
    # Dictionaries that open a literal string and never end it: every
    # close search meets a string that runs to the end of the file.
    n = int(300000 * scale)
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n")
        f.write(b"".join(b"%d 0 obj\n<< /T (unterminated title\nendobj\n" % (i + 2) for i in range(n)))
        f.write(b"1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n")


def gen_stray_closes(path, scale, rng):
    # Objects that start with a single "<" and then meet ">>": the close
    # search counts below zero and looks for a way back up.
    n = int(400000 * scale)
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n")
        f.write(b"".join(b"%d 0 obj\n<4142> >>\nendobj\n" % (i + 2) for i in range(n)))
        f.write(b"1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n")


def gen_headers_in_stream(path, scale, rng):
    # One 50 MB stream whose data is full of "N 0 obj" sequences.
    target = int(50 * 1000 * 1000 * scale)
    parts = []
    n = 0
    i = 0
    while n < target:
        s = b"%d 0 obj << /Type /Page /Parent 3 0 R >> endobj\n" % (i % 900000 + 10)
        parts.append(s)
        n += len(s)
        i += 1
    data = b"".join(parts)
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 3 0 R >>")
        w.stream(2, b"", data)
        w.obj(3, b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        w.obj(4, b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 2 0 R >>")
        w.xref_table(1)


def gen_many_streams(path, scale, rng):
    # Tens of thousands of small streams, half with indirect lengths.
    n = int(50000 * scale)
    with open(path, "wb") as f:
        w = Writer(f)
        w.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        w.obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        w.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
        num = 4
        for i in range(n):
            data = rng.randbytes(rng.randrange(50, 400))
            if i % 2:
                w.offsets[num] = w.pos
                w.put(b"%d 0 obj\n<< /Length %d 0 R >>\nstream\n" % (num, num + 1))
                w.put(data)
                w.put(b"\nendstream\nendobj\n")
                w.obj(num + 1, b"%d" % len(data))
                num += 2
            else:
                w.stream(num, b"/Filter /DCTDecode", data)
                num += 1
        w.xref_table(1)


INPUTS = [
    ("typical", gen_typical),
    ("big", gen_big),
    ("big_objstm", gen_big_objstm),
    ("million", gen_million),
    ("headers_no_endobj", gen_headers_no_endobj),
    ("unclosed_dicts", gen_unclosed_dicts),
    ("unclosed_strings", gen_unclosed_strings),
    ("stray_closes", gen_stray_closes),
    ("headers_in_stream", gen_headers_in_stream),
    ("many_streams", gen_many_streams),
]


def file_name(name, scale):
    return "%s.pdf" % name if scale == 1.0 else "%s@%g.pdf" % (name, scale)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "inputs"))
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--force", action="store_true", help="rewrite inputs that exist")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    known = dict(INPUTS)
    for name in args.names:
        if name not in known:
            sys.exit("unknown input %s (known: %s)" % (name, ", ".join(known)))
    for name, gen in INPUTS:
        if args.names and name not in args.names:
            continue
        path = os.path.join(args.out, file_name(name, args.scale))
        if os.path.exists(path) and not args.force:
            continue
        rng = random.Random("quarlen-bench-%s" % name)
        tmp = path + ".tmp"
        gen(tmp, args.scale, rng)
        os.replace(tmp, path)
        print("wrote %s (%.1f MB)" % (path, os.path.getsize(path) / 1e6), file=sys.stderr)


if __name__ == "__main__":
    main()
