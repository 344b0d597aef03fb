#!/usr/bin/env python3
"""Times the program's batches: a generated tree of small PDFs (the
examples, in nested directories) scanned and sanitized with -j 1 and with
one worker per processor; prints files per second (best of --runs).

    bench/batch.py [--files 4000] [--runs 5] [--cli build/cli/quarlen]
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")


def make_tree(root, count):
    names = sorted(n for n in os.listdir(EXAMPLES) if n.endswith(".pdf"))
    for i in range(count):
        d = os.path.join(root, f"a{i % 10}", f"b{i % 7}")
        os.makedirs(d, exist_ok=True)
        shutil.copyfile(os.path.join(EXAMPLES, names[i % len(names)]),
                        os.path.join(d, f"doc{i:05d}.pdf"))


def best(args, runs, before=None):
    times = []
    for _ in range(runs):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--files", type=int, default=4000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cli", default=os.path.join(HERE, "..", "build", "cli", "quarlen"))
    a = ap.parse_args()
    cores = os.cpu_count() or 1
    work = tempfile.mkdtemp(prefix="quarlen-batch-")
    try:
        tree, out = os.path.join(work, "tree"), os.path.join(work, "out")
        make_tree(tree, a.files)

        def fresh_out():
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)
        print(f"{a.files} files, {cores} processors, best of {a.runs}")
        for jobs in (1, cores):
            t = best([a.cli, "scan", "-q", "-r", "-j", str(jobs), tree], a.runs)
            print(f"scan     -j {jobs:<3} {t:7.3f} s  {a.files / t:9.0f} files/s")
        for jobs in (1, cores):
            t = best([a.cli, "sanitize", "-q", "-r", "-j", str(jobs), "-o", out, tree], a.runs,
                     fresh_out)
            print(f"sanitize -j {jobs:<3} {t:7.3f} s  {a.files / t:9.0f} files/s")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
