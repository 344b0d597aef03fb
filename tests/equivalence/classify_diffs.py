#!/usr/bin/python3
"""Groups the differences compare_builds.py kept (--keep DIR) by what
changed, so that a change of behaviour can be checked class by class
rather than file by file.

    classify_diffs.py DIR [--examples N]

A scan difference is named by the fields that changed ("javascript:True->
False"); an output difference by what happened to each object that differs:
"kept (was empty)" for an object the reference wrote as << >> and the new
build writes with its text, "emptied" for the reverse, "edited" for two
different texts, each with a rough kind read from the text (catalog, page,
annotation subtype, stream...). Prints one line per class, most frequent
first, with a count and example directories.
"""

import argparse
import collections
import json
import os
import re
import sys

OBJ = re.compile(rb"(?m)^(\d+) 0 obj\n")
KINDS = [(b"/Catalog", "catalog"), (b"/Type /Pages", "pages node"), (b"/Type/Pages", "pages node"),
         (b"/Subtype /Text", "text note"), (b"/Subtype/Text", "text note"), (b"/Widget", "widget"),
         (b"/Link", "link"), (b"/Type /Page", "page"), (b"/Type/Page", "page"), (b"\nstream\n", "stream"),
         (b"/JavaScript", "javascript action"), (b"/Filespec", "file specification")]


def objects(data):
    found = {}
    heads = list(OBJ.finditer(data))
    for i, m in enumerate(heads):
        end = heads[i + 1].start() if i + 1 < len(heads) else data.find(b"\nxref\n", m.end())
        found[int(m.group(1))] = data[m.end():end]
    return found


def kind(body):
    for needle, name in KINDS:
        if needle in body:
            return name
    return "other"


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def classify(d):
    mode = d.rsplit(".", 1)[-1]
    ref_out, new_out = read(os.path.join(d, "ref.pdf")), read(os.path.join(d, "new.pdf"))
    if mode == "scan":
        r = (read(os.path.join(d, "ref.stdout")) or b"").strip()
        n = (read(os.path.join(d, "new.stdout")) or b"").strip()
        try:
            rj = json.loads(r) if r else {}
            nj = json.loads(n) if n else {}
        except ValueError:
            return (mode, "stdout not JSON")
        # Whether a line names its file is the program's shape, not a result.
        rj.pop("file", None)
        nj.pop("file", None)
        changed = sorted(f"{k}:{rj.get(k)}->{nj.get(k)}" for k in set(rj) | set(nj) if rj.get(k) != nj.get(k))
        if "error" in changed[0] if changed else False:
            return (mode, "report", "error line") if not r else (mode, "report") + tuple(changed)
        return (mode, "report") + (tuple(changed) or ("same but for the line's shape",))
    if ref_out is None or new_out is None:
        err = (read(os.path.join(d, "new.stderr" if new_out is None else "ref.stderr")) or b"").decode("utf-8", "replace")
        why = err.split(" \u2014 ")[0].split(": ")[-1][:60] if err else ""
        return (mode, "written" if ref_out is not None else "not written",
                "written" if new_out is not None else "not written", why)
    a, b = objects(ref_out), objects(new_out)
    what = set()
    for n in set(a) | set(b):
        x, y = a.get(n), b.get(n)
        if x == y:
            continue
        if x is not None and x.startswith(b"<< >>") and y is not None:
            what.add("kept (was empty): " + kind(y))
        elif y is not None and y.startswith(b"<< >>"):
            what.add("emptied: " + kind(x or b""))
        else:
            what.add("edited: " + kind(x or y or b""))
    return (mode, "output") + tuple(sorted(what))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dir")
    ap.add_argument("--examples", type=int, default=2)
    args = ap.parse_args()
    classes = collections.defaultdict(list)
    for name in sorted(os.listdir(args.dir)):
        path = os.path.join(args.dir, name)
        if os.path.isdir(path):
            classes[classify(path)].append(name)
    for c, names in sorted(classes.items(), key=lambda kv: -len(kv[1])):
        print(f"{len(names):6d}  {' | '.join(c)}  e.g. {', '.join(names[:args.examples])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
