#!/usr/bin/python3
"""Sanitizes every file of a corpus with one mode and has the independent
reader (tests/support/walker.py, pikepdf) walk each written output; lists
every output in which the reader still finds a kind the mode removes.

    reader_finds.py --quarlen BIN [--mode full] [-j 6] [--keep DIR] CORPUS

Prints "FILE<TAB>FINDING" lines, then a count per kind. A finding reached
only through a key qpdf made up while recovering a broken dictionary
(/QPDFFake1...) is left out with --no-fake: no reader treats such a key
as the entry it stood for. Exit status 1 when anything was found.
"""

import argparse
import collections
import concurrent.futures
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WALKER = os.path.join(HERE, "..", "support", "walker.py")
READER = "/usr/bin/python3"

# The kinds each mode removes, as the walker names them.
KINDS = {
    "full": {"launch", "attachments", "actions", "js", "forms", "richmedia", "click"},
    "js": {"js"},
    "actions": {"actions"},
    "attachments": {"attachments"},
}


def sanitize(args, name, out_dir):
    out = os.path.join(out_dir, name)
    try:
        subprocess.run([args.quarlen, "sanitize", "--" + args.mode, os.path.join(args.corpus, name), out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    return out if os.path.exists(out) else None


def walk(walker, paths):
    r = subprocess.run([READER, walker] + paths, capture_output=True, text=True)
    return r.stdout


def fake_free_walker(tmp):
    # The same walker, not following the keys qpdf invents for the pieces
    # of a dictionary it had to repair.
    with open(WALKER) as f:
        src = f.read()
    old = 'if k not in ("/Parent", "/P"):'
    if old not in src:
        sys.exit("reader_finds: the walker's key filter changed; update --no-fake")
    path = os.path.join(tmp, "walker_nofake.py")
    with open(path, "w") as f:
        f.write(src.replace(old, 'if k not in ("/Parent", "/P") and not k.startswith("/QPDFFake"):'))
    return path


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--quarlen", required=True)
    p.add_argument("--mode", default="full", choices=sorted(KINDS))
    p.add_argument("-j", type=int, default=6)
    p.add_argument("--keep", help="directory for the outputs (default: a temporary one)")
    p.add_argument("--no-fake", action="store_true", help="do not follow qpdf's /QPDFFake keys")
    p.add_argument("corpus")
    args = p.parse_args()
    if not os.access(READER, os.X_OK):
        sys.exit("reader_finds: %s (with pikepdf) is needed" % READER)
    with tempfile.TemporaryDirectory() as tmp:
        out_dir = args.keep or tmp
        os.makedirs(out_dir, exist_ok=True)
        walker = fake_free_walker(tmp) if args.no_fake else WALKER
        names = sorted(n for n in os.listdir(args.corpus) if n != "MANIFEST.tsv")
        with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
            outs = [o for o in pool.map(lambda n: sanitize(args, n, out_dir), names) if o]
            batches = [outs[i:i + 100] for i in range(0, len(outs), 100)]
            text = "".join(pool.map(lambda b: walk(walker, b), batches))
    kinds = KINDS[args.mode]
    per_kind = collections.Counter()
    files = set()
    current = None
    for line in text.splitlines():
        if line.startswith("== "):
            current = os.path.basename(line[3:])
            continue
        kind = line.split(":", 1)[0]
        if kind in kinds:
            print("%s\t%s" % (current, line))
            per_kind[kind] += 1
            files.add(current)
    print("# %d outputs of %d inputs, %d with a finding" % (len(outs), len(names), len(files)))
    for kind, n in per_kind.most_common():
        print("#   %s: %d" % (kind, n))
    return 1 if files else 0


if __name__ == "__main__":
    sys.exit(main())
