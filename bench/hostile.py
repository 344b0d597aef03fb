#!/usr/bin/python3
"""Times the hostile inputs of gen_hostile.py at two sizes, one core each
run: MB/s of a scan and of a full sanitize, the doubling ratio (time at the
larger size over time at the smaller), the output's size against the
input's, and peak memory.

    bench/hostile.py                         # every class at 10 and 20 MiB
    bench/hostile.py --sizes 1M,2M nested_pages
    bench/hostile.py --qrun /path/to/qrun    # another build's driver

A run that passes --timeout seconds is shown as "timeout". Only the standard
library is used; peak memory comes from /usr/bin/time (or wait4's rusage).
"""

import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_hostile  # noqa: E402
import run as bench_run  # noqa: E402


def one(argv, runs, timeout, fresh=None):
    """Fastest time, largest peak (KB) and success of `runs` runs; `fresh`
    is an output removed before each, so every run writes a new file."""
    best, peak, ok = None, 0, True
    for _ in range(runs):
        if fresh and os.path.exists(fresh):
            os.unlink(fresh)
        t, kb, rc = bench_run.run_once(argv, timeout, peak=True)
        if rc is None:
            return None, kb, False
        best = t if best is None else min(best, t)
        peak = max(peak, kb)
        ok = ok and rc == 0
    return best, peak, ok


def rate(size, t):
    return "-" if not t else "%.0f" % (size / 1e6 / t)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="*")
    ap.add_argument("--sizes", default="10M,20M", help="two sizes, the second about twice the first")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--inputs", default=os.path.join(HERE, "inputs", "hostile"))
    ap.add_argument("--build-dir", default=os.path.join(bench_run.ROOT, "build-bench"))
    ap.add_argument("--qrun", help="the driver to time (default: built in --build-dir)")
    args = ap.parse_args()

    qrun = args.qrun
    if not qrun:
        bench_run.build(args.build_dir)
        qrun = os.path.join(args.build_dir, "bench", "qrun")
    sizes = [gen_hostile.parse_size(s) for s in args.sizes.split(",")]
    names = args.names or [n for n, _ in gen_hostile.HOSTILE]
    os.makedirs(args.inputs, exist_ok=True)

    print("Fastest of %d runs; MB/s of the input; x2 = time at %s over time at %s."
          % (args.runs, args.sizes.split(",")[-1], args.sizes.split(",")[0]))
    head = ("class", "MB", "scan s", "scan MB/s", "scan x2", "full s", "full MB/s", "full x2",
            "out/in", "scan peak/in", "full peak/in")
    fmt = "%-22s %6s %8s %9s %7s %8s %9s %7s %6s %12s %12s"
    print(fmt % head)
    out_dir = tempfile.mkdtemp(prefix="quarlen-hostile-")
    for name in names:
        rows = []
        for size in sizes:
            path = gen_hostile.write(name, size, args.inputs)
            real = os.path.getsize(path)
            out = os.path.join(out_dir, "out.pdf")
            ts, ps, oks = one([qrun, "scan", path], args.runs, args.timeout)
            tf, pf, okf = one([qrun, "full", path, out], args.runs, args.timeout, fresh=out)
            out_size = os.path.getsize(out) if okf and os.path.exists(out) else 0
            if os.path.exists(out):
                os.unlink(out)
            rows.append((real, ts, oks, ps, tf, okf, pf, out_size))
        small = rows[0]
        for real, ts, oks, ps, tf, okf, pf, out_size in rows:
            x2s = bench_run.ratio(ts, small[1]) if (real, ts) != small[:2] else ""
            x2f = bench_run.ratio(tf, small[4]) if (real, tf) != (small[0], small[4]) else ""
            print(fmt % (name, "%.1f" % (real / 1e6), bench_run.fmt_t(ts, oks), rate(real, ts), x2s,
                         bench_run.fmt_t(tf, okf), rate(real, tf), x2f,
                         "%.2f" % (out_size / real) if out_size else "-",
                         "%.2f" % (ps * 1024 / real), "%.2f" % (pf * 1024 / real)))
        sys.stdout.flush()
    os.rmdir(out_dir)


if __name__ == "__main__":
    main()
