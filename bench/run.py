#!/usr/bin/python3
"""Builds the library in Release, writes the benchmark inputs and measures
them side by side with the tools a user would pick instead.

For every input it prints the median wall time of: `cat FILE >/dev/null`,
`cp`, `grep -c obj`, a scan, a full sanitize, and `qpdf IN OUT` and
`mutool clean IN OUT` when they are installed; MB/s of scan and sanitize;
peak memory (maximum resident set) of scan and sanitize; and the ratios the
library is held to. Then it runs the decoder benchmark against zlib.

    bench/run.py                   # everything, 3 runs per measurement
    bench/run.py big million       # only these inputs
    bench/run.py --doubling        # also each input at half size: time ratio
    bench/run.py --no-others       # skip qpdf and mutool

Only the standard library is used; peak memory comes from wait4's rusage.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gen_inputs  # noqa: E402

HOSTILE = {"headers_no_endobj", "unclosed_dicts", "unclosed_strings", "stray_closes",
           "headers_in_stream", "many_streams"}


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUARLEN_BENCH=ON", "-DQUARLEN_TESTS=OFF"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2),
                    "--target", "qrun", "inflate_bench"], check=True, stdout=subprocess.DEVNULL)


TIME = shutil.which("time", path="/usr/bin:/bin")
PEAK_FILE = "/tmp/quarlen-bench-peak-%d" % os.getpid()


def run_once(argv, timeout, stdout=subprocess.DEVNULL, peak=False):
    """(seconds, peak KB, exit status) of one run; status None on timeout.
    A child forked from this interpreter starts out as large as it, which
    its peak memory would include; so the peak is taken by /usr/bin/time
    (a small program) when it is there, else from wait4's rusage."""
    wrapped = peak and TIME
    if wrapped:
        argv = [TIME, "-f", "%M", "-o", PEAK_FILE] + argv
    t0 = time.perf_counter()
    # A session of its own, so that a timeout ends the measured program
    # too, not only /usr/bin/time around it.
    p = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = t0 + timeout
    while True:
        pid, status, ru = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if time.perf_counter() > deadline:
            os.killpg(p.pid, signal.SIGKILL)
            os.wait4(p.pid, 0)
            return timeout, 0, None
        time.sleep(0.0005)
    t = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    kb = ru.ru_maxrss
    if wrapped:
        with open(PEAK_FILE) as f:
            lines = f.read().split()
        kb = int(lines[-1]) if lines and lines[-1].isdigit() else kb
        os.unlink(PEAK_FILE)
    return t, kb, p.returncode


BEST = {}  # argv tuple -> fastest run, for the doubling ratios


def measure(argv, runs, timeout, peak=False, stdout=subprocess.DEVNULL, fresh=None):
    """Median time, largest peak memory (KB) and whether every run
    succeeded; None for the time when a run timed out. The fastest run is
    kept in BEST. `fresh` names an output removed before every run: a
    sanitize that replaces a file flushes it to disk first, and the
    figures are of writing a new file, as a batch does."""
    times, peaks, ok = [], [], True
    for _ in range(runs):
        if fresh and os.path.exists(fresh):
            os.unlink(fresh)
        if hasattr(stdout, "seek"):
            stdout.seek(0)
            stdout.truncate()
        t, kb, rc = run_once(argv, timeout, stdout=stdout, peak=peak)
        if rc is None:
            return None, 0, False
        times.append(t)
        peaks.append(kb)
        ok = ok and rc == 0
    BEST[tuple(argv)] = min(times)
    return statistics.median(times), max(peaks), ok


def fmt_t(t, ok=True):
    if t is None:
        return "timeout"
    s = "%.3f" % t if t < 10 else "%.1f" % t
    return s if ok else s + "!"


def ratio(a, b):
    if a is None or b is None or b <= 0:
        return "-"
    return "%.1f" % (a / b)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="*", help="inputs to measure (default: all)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--other-timeout", type=float, default=60.0,
                    help="time limit for qpdf and mutool, which are slow on hostile shapes")
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--no-others", action="store_true", help="do not run qpdf and mutool")
    ap.add_argument("--doubling", action="store_true",
                    help="also measure each input at half size and print the time ratio")
    args = ap.parse_args()

    if not args.no_build:
        build(args.build_dir)
    qrun = os.path.join(args.build_dir, "bench", "qrun")
    inputs_dir = os.path.join(HERE, "inputs")
    scratch = os.path.join(inputs_dir, "scratch")
    os.makedirs(scratch, exist_ok=True)
    names = args.names or [n for n, _ in gen_inputs.INPUTS]
    scales = [1.0] + ([0.5] if args.doubling else [])
    gen = [sys.executable, os.path.join(HERE, "gen_inputs.py"), "--out", inputs_dir]
    for sc in scales:
        subprocess.run(gen + ["--scale", str(sc)] + names, check=True)

    qpdf = None if args.no_others else shutil.which("qpdf")
    mutool = None if args.no_others else shutil.which("mutool")
    out = os.path.join(scratch, "out.pdf")
    rows = []
    for name in names:
        path = os.path.join(inputs_dir, gen_inputs.file_name(name, 1.0))
        size_mb = os.path.getsize(path) / 1e6
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL)  # warm the page cache
        r = {"name": name, "mb": size_mb}
        r["cat"], _, _ = measure(["cat", path], args.runs, args.timeout)  # stdout is /dev/null
        r["cp"], _, _ = measure(["cp", path, out], args.runs, args.timeout)
        # grep stops at the first match when its output is /dev/null, so it
        # writes its count to a file.
        with open(os.path.join(scratch, "grep.txt"), "w+") as gout:
            r["grep"], _, _ = measure(["grep", "-c", "obj", path], args.runs, args.timeout,
                                      stdout=gout)
        r["scan"], r["scan_kb"], r["scan_ok"] = measure([qrun, "scan", path], args.runs, args.timeout,
                                                         peak=True)
        r["full"], r["full_kb"], r["full_ok"] = measure([qrun, "full", path, out], args.runs,
                                                         args.timeout, peak=True, fresh=out)
        r["qpdf"] = r["mutool"] = None
        r["qpdf_ok"] = r["mutool_ok"] = True
        if qpdf:
            r["qpdf"], _, r["qpdf_ok"] = measure([qpdf, path, out], 1, args.other_timeout, fresh=out)
        if mutool:
            r["mutool"], _, r["mutool_ok"] = measure([mutool, "clean", path, out], 1, args.other_timeout, fresh=out)
        if args.doubling:
            half = os.path.join(inputs_dir, gen_inputs.file_name(name, 0.5))
            # Measured like the whole inputs, through the same wrapper.
            measure([qrun, "scan", half], args.runs, args.timeout, peak=True)
            measure([qrun, "full", half, out], args.runs, args.timeout, peak=True, fresh=out)
            # Fastest runs: the medians carry the machine's noise twice.
            r["scan_best"] = BEST[(qrun, "scan", path)]
            r["full_best"] = BEST[(qrun, "full", path, out)]
            r["scan_half"] = BEST[(qrun, "scan", half)]
            r["full_half"] = BEST[(qrun, "full", half, out)]
        rows.append(r)
        print("measured %s" % name, file=sys.stderr)
    for f in os.listdir(scratch):
        os.unlink(os.path.join(scratch, f))

    print()
    print("Times in seconds (median of %d runs; qpdf and mutool once). '!' = the call failed." % args.runs)
    hdr = ("input", "MB", "cat", "cp", "grep", "scan", "full", "scan MB/s", "full MB/s",
           "scan peak MB", "full peak MB", "qpdf", "mutool")
    table = [hdr]
    for r in rows:
        table.append((r["name"], "%.1f" % r["mb"], fmt_t(r["cat"]), fmt_t(r["cp"]), fmt_t(r["grep"]),
                      fmt_t(r["scan"], r["scan_ok"]), fmt_t(r["full"], r["full_ok"]),
                      "%.0f" % (r["mb"] / r["scan"]) if r["scan"] else "-",
                      "%.0f" % (r["mb"] / r["full"]) if r["full"] else "-",
                      "%.0f" % (r["scan_kb"] / 1024), "%.0f" % (r["full_kb"] / 1024),
                      fmt_t(r["qpdf"], r["qpdf_ok"]) if qpdf else "-",
                      fmt_t(r["mutool"], r["mutool_ok"]) if mutool else "-"))
    print_table(table)

    print()
    print("Ratios (targets: mutool/full >= 4 and qpdf/full >= 20 on big, big_objstm, million;")
    print("full/cp <= 6 and scan/cat <= 6 on big; scan/grep and full/grep <= 20 on hostile shapes;")
    print("full peak / input size < 2.5 plus the decoded object streams)")
    hdr = ("input", "mutool/full", "qpdf/full", "full/cp", "scan/cat", "scan/grep", "full/grep",
           "peak/size")
    table = [hdr]
    for r in rows:
        table.append((r["name"], ratio(r["mutool"], r["full"]), ratio(r["qpdf"], r["full"]),
                      ratio(r["full"], r["cp"]), ratio(r["scan"], r["cat"]),
                      ratio(r["scan"], r["grep"]), ratio(r["full"], r["grep"]),
                      "%.2f" % (r["full_kb"] * 1024 / 1e6 / r["mb"])))
    print_table(table)

    if args.doubling:
        print()
        print("Doubling: time of the full input over the time of the half-size one (fastest runs)")
        table = [("input", "scan x2", "full x2")]
        for r in rows:
            table.append((r["name"], ratio(r["scan_best"], r["scan_half"]),
                          ratio(r["full_best"], r["full_half"])))
        print_table(table)

    ib = os.path.join(args.build_dir, "bench", "inflate_bench")
    if os.path.exists(ib):
        print()
        print("Decoder against zlib's uncompress:")
        sys.stdout.flush()
        subprocess.run([ib])


def print_table(table):
    widths = [max(len(str(row[i])) for row in table) for i in range(len(table[0]))]
    for k, row in enumerate(table):
        print("  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(row, widths))))
        if k == 0:
            print("  ".join("-" * w for w in widths))


if __name__ == "__main__":
    main()
