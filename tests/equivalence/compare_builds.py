#!/usr/bin/python3
"""Runs two builds of the quarlen program over a corpus and compares every
result: for each file `scan` and the four sanitize modes (default, --js,
--attachments, --actions), the exit status, stdout, stderr, the output
file's bytes (or its absence) and any other file left in the output's
directory. Exit status 0 only when every run is the same (or an expected
difference listed with --allow).

  compare_builds.py --ref REF_CLI --new NEW_CLI CORPUS_DIR
  compare_builds.py --ref-rev pre-structure --new build-rel/cli/quarlen CORPUS_DIR

--ref-rev/--new-rev REV builds that git revision into a temporary detached
worktree (cmake Release, the quarlen_cli target only) and uses it; the
worktree is removed afterwards unless --keep-builds.

Both builds run each file with the same arguments from directories of the
same name, so messages that name a path are comparable: the input by its
absolute path, the output as out.pdf in the working directory.

--allow FILE lists expected differences, one a line:
    GLOB MODES REASON...
GLOB is matched against the corpus file name; MODES is a comma-separated
list of scan, default, js, attachments, actions, or *. Such differences
are reported apart and do not fail the run; entries that match nothing are
listed, as a hint that a mend no longer shows (or never did).
"""

import argparse
import fnmatch
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

MODES = [("scan", None), ("default", []), ("js", ["--js"]), ("attachments", ["--attachments"]),
         ("actions", ["--actions"])]
SKIP_NAMES = {"MANIFEST.tsv"}

# ---------------------------------------------------------------- one run


def run_one(cli, mode_args, src, work, timeout):
    """Runs the program once in an empty directory work; returns a record
    of everything it did there."""
    if mode_args is None:
        argv = [cli, "scan", src]
    else:
        argv = [cli, "sanitize"] + mode_args + [src, "out.pdf"]
    try:
        p = subprocess.run(argv, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        rc, out, err = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        rc, out, err = "timeout", e.stdout or b"", e.stderr or b""
    path = os.path.join(work, "out.pdf")
    data = None
    if os.path.lexists(path):
        with open(path, "rb") as f:
            data = f.read()
    left = sorted(n for n in os.listdir(work) if n != "out.pdf")
    return {"rc": rc, "stdout": out, "stderr": err, "output": data, "left": left}


def clear(d):
    for n in os.listdir(d):
        p = os.path.join(d, n)
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        else:
            os.unlink(p)


def first_diff(a, b):
    n = min(len(a), len(b))
    for i in range(0, n, 4096):
        if a[i:i + 4096] != b[i:i + 4096]:
            for k in range(i, min(i + 4096, n)):
                if a[k] != b[k]:
                    return k
    return n


def show(b, limit=300):
    s = b.decode("utf-8", errors="backslashreplace").rstrip("\n")
    if len(s) > limit:
        s = s[:limit] + "...(%d bytes)" % len(b)
    return s.replace("\n", "\n           ") if s else "(nothing)"


def differences(ref, new):
    """What differs between two records, as text lines."""
    what = []
    if ref["rc"] != new["rc"]:
        what.append("exit status: ref %s, new %s" % (ref["rc"], new["rc"]))
    for stream in ("stdout", "stderr"):
        if ref[stream] != new[stream]:
            what.append("%s:\n      ref: %s\n      new: %s" % (stream, show(ref[stream]), show(new[stream])))
    a, b = ref["output"], new["output"]
    if a != b:
        if a is None or b is None:
            what.append("output: ref %s, new %s" % ("absent" if a is None else "%d bytes" % len(a),
                                                     "absent" if b is None else "%d bytes" % len(b)))
        else:
            what.append("output: ref %d bytes, new %d bytes, first difference at offset %d"
                        % (len(a), len(b), first_diff(a, b)))
    if ref["left"] != new["left"]:
        what.append("other files left: ref %s, new %s" % (ref["left"], new["left"]))
    if not what and ref["rc"] == "timeout":
        what.append("both timed out: nothing compared")
    return what


# ---------------------------------------------------------------- workers

_cfg = {}


def init_worker(cfg):
    _cfg.update(cfg)
    base = tempfile.mkdtemp(prefix="quarlen-equiv-", dir=cfg["scratch"])
    # The same directory name under both builds' parents: a message naming
    # the output (out.pdf relative to it) reads alike.
    _cfg["ref_dir"] = os.path.join(base, "ref", "run")
    _cfg["new_dir"] = os.path.join(base, "new", "run")
    os.makedirs(_cfg["ref_dir"])
    os.makedirs(_cfg["new_dir"])


def compare_file(name):
    src = os.path.join(_cfg["corpus"], name)
    found = []
    for mode, args in _cfg["modes"]:
        recs = {}
        for side in ("ref", "new"):
            d = _cfg[side + "_dir"]
            clear(d)
            recs[side] = run_one(_cfg[side], args, src, d, _cfg["timeout"])
        what = differences(recs["ref"], recs["new"])
        if what:
            if _cfg["keep"]:
                keep_outputs(name, mode, recs)
            found.append((mode, what))
    return name, found


def keep_outputs(name, mode, recs):
    d = os.path.join(_cfg["keep"], "%s.%s" % (name, mode))
    os.makedirs(d, exist_ok=True)
    for side, rec in recs.items():
        if rec["output"] is not None:
            with open(os.path.join(d, side + ".pdf"), "wb") as f:
                f.write(rec["output"])
        for stream in ("stdout", "stderr"):
            with open(os.path.join(d, "%s.%s" % (side, stream)), "wb") as f:
                f.write(rec[stream])
    shutil.copyfile(os.path.join(_cfg["corpus"], name), os.path.join(d, "input.pdf"))


# ---------------------------------------------------------------- builds of a revision


def build_rev(rev, jobs, keep):
    """Builds the program of git revision rev in a new detached worktree;
    returns (cli path, cleanup function)."""
    top = subprocess.run(["git", "-C", ROOT, "rev-parse", "--show-toplevel"], capture_output=True,
                         text=True, check=True).stdout.strip()
    where = tempfile.mkdtemp(prefix="quarlen-rev-")
    tree = os.path.join(where, "src")
    build = os.path.join(where, "build")
    print("building %s in %s" % (rev, where), file=sys.stderr)
    subprocess.run(["git", "-C", top, "worktree", "add", "--detach", tree, rev], check=True,
                   stdout=subprocess.DEVNULL)

    def cleanup():
        if keep:
            print("kept the build of %s: %s" % (rev, where), file=sys.stderr)
            return
        subprocess.run(["git", "-C", top, "worktree", "remove", "--force", tree], check=False)
        shutil.rmtree(where, ignore_errors=True)

    try:
        subprocess.run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DQUARLEN_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "quarlen_cli", "-j%d" % jobs], check=True,
                       stdout=subprocess.DEVNULL)
    except subprocess.CalledProcessError:
        cleanup()
        raise
    return os.path.join(build, "cli", "quarlen"), cleanup


# ---------------------------------------------------------------- expected differences


def read_allow(path):
    rules = []
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                sys.exit("%s:%d: want GLOB MODES REASON" % (path, lineno))
            modes = parts[1].split(",")
            bad = [m for m in modes if m != "*" and m not in dict(MODES)]
            if bad:
                sys.exit("%s:%d: unknown mode %s" % (path, lineno, ",".join(bad)))
            rules.append({"glob": parts[0], "modes": modes, "reason": parts[2], "used": 0,
                          "where": "%s:%d" % (path, lineno)})
    return rules


def allowed(rules, name, mode):
    for r in rules:
        if fnmatch.fnmatchcase(name, r["glob"]) and ("*" in r["modes"] or mode in r["modes"]):
            r["used"] += 1
            return r
    return None


# ---------------------------------------------------------------- main


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    g = ap.add_mutually_exclusive_group(required=True)
    g.add_argument("--ref", help="the reference program")
    g.add_argument("--ref-rev", metavar="REV", help="build the reference from this git revision")
    g2 = ap.add_mutually_exclusive_group(required=True)
    g2.add_argument("--new", help="the program to check")
    g2.add_argument("--new-rev", metavar="REV", help="build the program to check from this git revision")
    ap.add_argument("corpus", help="directory of input files (make_corpus.py writes one)")
    ap.add_argument("--allow", metavar="FILE", help="expected differences: GLOB MODES REASON per line")
    ap.add_argument("--keep", metavar="DIR", help="copy input, outputs and messages of every difference here")
    ap.add_argument("--keep-builds", action="store_true", help="leave the --ref-rev/--new-rev builds in place")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--timeout", type=float, default=30, help="seconds per run (default 30)")
    ap.add_argument("--modes", default=",".join(m for m, _ in MODES),
                    help="comma-separated subset of scan,default,js,attachments,actions")
    ap.add_argument("--max-shown", type=int, default=50, help="differences printed in full (default 50)")
    args = ap.parse_args()

    wanted = args.modes.split(",")
    modes = [m for m in MODES if m[0] in wanted]
    if len(modes) != len(wanted):
        sys.exit("unknown mode in --modes %s" % args.modes)
    rules = read_allow(args.allow) if args.allow else []
    names = sorted(n for n in os.listdir(args.corpus)
                   if n not in SKIP_NAMES and os.path.isfile(os.path.join(args.corpus, n)))
    if not names:
        sys.exit("no files in %s" % args.corpus)

    cleanups = []
    try:
        ref, new = args.ref, args.new
        if args.ref_rev:
            ref, c = build_rev(args.ref_rev, args.jobs, args.keep_builds)
            cleanups.append(c)
        if args.new_rev:
            new, c = build_rev(args.new_rev, args.jobs, args.keep_builds)
            cleanups.append(c)
        return compare(args, os.path.abspath(ref), os.path.abspath(new), names, modes, rules)
    finally:
        for c in cleanups:
            c()


def compare(args, ref, new, names, modes, rules):
    for cli in (ref, new):
        if not os.access(cli, os.X_OK):
            sys.exit("not a program: %s" % cli)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    corpus = os.path.abspath(args.corpus)
    # Larger files first, so that no long run is left for the end.
    names.sort(key=lambda n: -os.path.getsize(os.path.join(corpus, n)))
    scratch_base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    scratch = tempfile.mkdtemp(prefix="quarlen-equiv-", dir=scratch_base)
    cfg = {"ref": ref, "new": new, "corpus": corpus, "modes": modes, "timeout": args.timeout,
           "keep": os.path.abspath(args.keep) if args.keep else None, "scratch": scratch}
    print("ref: %s\nnew: %s\ncorpus: %s (%d files), modes: %s, %d jobs"
          % (ref, new, corpus, len(names), ",".join(m for m, _ in modes), args.jobs))
    start = time.time()
    results = []
    try:
        with multiprocessing.Pool(args.jobs, init_worker, (cfg,)) as pool:
            for i, r in enumerate(pool.imap_unordered(compare_file, names, chunksize=4), 1):
                results.append(r)
                if sys.stderr.isatty() and i % 100 == 0:
                    print("\r%d/%d files" % (i, len(names)), end="", file=sys.stderr)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if sys.stderr.isatty():
        print("\r", end="", file=sys.stderr)
    elapsed = time.time() - start

    diffs, expected = [], []
    for name, found in sorted(results):
        for mode, what in found:
            rule = allowed(rules, name, mode)
            (expected if rule else diffs).append((name, mode, what, rule))
    by_mode = {m: 0 for m, _ in modes}
    exp_by_mode = {m: 0 for m, _ in modes}
    for _, mode, _, _ in diffs:
        by_mode[mode] += 1
    for _, mode, _, _ in expected:
        exp_by_mode[mode] += 1

    for name, mode, what, _ in diffs[:args.max_shown]:
        print("DIFFERENT %s [%s]" % (name, mode))
        for w in what:
            print("    " + w)
    if len(diffs) > args.max_shown:
        print("... and %d more differences (--max-shown)" % (len(diffs) - args.max_shown))
    if expected:
        print("expected differences (--allow):")
        for name, mode, what, rule in expected[:args.max_shown]:
            print("  %s [%s]: %s (%s)" % (name, mode, rule["reason"], "; ".join(w.split("\n")[0] for w in what)))
        if len(expected) > args.max_shown:
            print("  ... and %d more" % (len(expected) - args.max_shown))
    unused = [r for r in rules if not r["used"]]
    for r in unused:
        print("allow entry matched nothing: %s %s %s" % (r["where"], r["glob"], ",".join(r["modes"])))

    runs = len(names) * len(modes)
    print("files %d, runs %d per build (%d in all), %.1f s" % (len(names), runs, 2 * runs, elapsed))
    print("differences: %d (%s)" % (len(diffs), ", ".join("%s %d" % kv for kv in by_mode.items())))
    if rules:
        print("expected differences: %d (%s)" % (len(expected), ", ".join("%s %d" % kv for kv in exp_by_mode.items())))
    print("RESULT: %s" % ("SAME" if not diffs else "DIFFERENT"))
    return 0 if not diffs else 1


if __name__ == "__main__":
    sys.exit(main())
