#!/usr/bin/python3
"""The ctest entry of the equivalence check (label `equivalence`): makes
the corpus in BUILD/equivalence-corpus (with the files this build's unit
tests write) and compares this build's program with the one that the
environment variable QUARLEN_REF_CLI names. QUARLEN_EQUIV_ALLOW may name a
file of expected differences (compare_builds.py --allow).

Without QUARLEN_REF_CLI the test is skipped, in CI as well: it needs a
second build, so it runs only when asked for.

Usage: run_against_ref.py --new CLI --build BUILD_DIR
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--new", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    ref = os.environ.get("QUARLEN_REF_CLI")
    if not ref:
        print("SKIPPED: QUARLEN_REF_CLI is not set; set it to a reference build's quarlen program "
              "to compare this build with it")
        return 0
    corpus = os.path.join(args.build, "equivalence-corpus")
    subprocess.run([sys.executable, os.path.join(HERE, "make_corpus.py"), corpus, "--unit-tests", args.build],
                   check=True)
    cmd = [sys.executable, os.path.join(HERE, "compare_builds.py"), "--ref", ref, "--new", args.new, corpus]
    if os.environ.get("QUARLEN_EQUIV_ALLOW"):
        cmd += ["--allow", os.environ["QUARLEN_EQUIV_ALLOW"]]
    return subprocess.run(cmd).returncode


if __name__ == "__main__":
    sys.exit(main())
