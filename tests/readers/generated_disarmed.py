#!/usr/bin/python3
"""Generated documents, disarmed by `quarlen sanitize --full` and read by
an independent reader: pikepdf, walking everything the trailer reaches
(tests/support/walker.py), must find no JavaScript, launch, automatic
action, form, attachment, rich-media player or action a click runs in any
copy. The documents come from the equivalence corpus's generator (page
trees, annotations of every kind inline and by reference, name trees,
object streams, incremental updates), from fixed seeds.

    QUARLEN_CLI=build/cli/quarlen tests/readers/generated_disarmed.py [COUNT]

Skips (exit 77) when pikepdf is missing, unless CI=true.
"""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "equivalence"))
import make_corpus  # noqa: E402

WALKER = os.path.join(ROOT, "tests", "support", "walker.py")
KINDS = ("js", "launch", "actions", "forms", "attachments", "richmedia", "click")


def walk(paths):
    """(path, line) for every line the walker prints about each path."""
    for k in range(0, len(paths), 100):
        p = subprocess.run(["/usr/bin/python3", WALKER] + paths[k:k + 100], capture_output=True, text=True)
        if p.returncode != 0:
            raise SystemExit("the walker failed: " + p.stderr)
        current = None
        for line in p.stdout.splitlines():
            if line.startswith("== "):
                current = line[3:]
            else:
                yield current, line


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    cli = os.environ["QUARLEN_CLI"]
    probe = subprocess.run(["/usr/bin/python3", "-c", "import pikepdf"], capture_output=True)
    if probe.returncode != 0:
        if os.environ.get("CI") == "true":
            print("pikepdf is missing for /usr/bin/python3 (required in CI)")
            return 1
        print("SKIPPED: pikepdf is missing for /usr/bin/python3")
        return 77
    work = tempfile.mkdtemp(prefix="quarlen-generated-")
    outs = []
    for i in range(count):
        data = make_corpus.Synth(random.Random("readers-synth-%d" % i)).write()
        src = os.path.join(work, "in-%03d.pdf" % i)
        dst = os.path.join(work, "out-%03d.pdf" % i)
        with open(src, "wb") as f:
            f.write(data)
        r = subprocess.run([cli, "sanitize", "--full", src, dst], capture_output=True, text=True)
        if r.returncode == 0:
            outs.append(dst)
        elif "encrypted" not in r.stderr and "no document catalog" not in r.stderr:
            print("sanitize failed on %s: %s" % (src, r.stderr.strip()))
            return 1
    found = []
    unreadable = set()
    for path, line in walk(outs):
        if line.startswith("error:"):
            unreadable.add(path)
        elif line.split(":")[0] in KINDS:
            found.append("%s: %s" % (os.path.basename(path), line))
    # A copy the reader cannot read (a page tree that loops, say) is a
    # finding only where the reader could read the input.
    for path, line in walk([p.replace("out-", "in-") for p in sorted(unreadable)]):
        if not line.startswith("error:") and line.startswith("pages:"):
            found.append("%s: unreadable, its input is not" % os.path.basename(path).replace("in-", "out-"))
    print("%d documents, %d disarmed copies read" % (count, len(outs)))
    for f in found:
        print(f)
    if found:
        print("the inputs are in", work)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
