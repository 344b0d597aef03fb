"""`python3 -m quarlen scan ...`: the program's scan, for those who have
the package alone (from pip). The options, lines, messages and exit
statuses are the program's own (see `quarlen --help`); there is no progress
line. Other commands go to an installed `quarlen` program when there is one.
"""

import json
import os
import shutil
import sys
from typing import Any, List, Optional, Tuple

import quarlen
from quarlen import _batch

USAGE = """Usage: python3 -m quarlen scan [OPTIONS] FILE...

Scan each FILE (with -r, the PDF files under each directory) and print one
line per file, as `quarlen scan` does.

  -r, --recursive        walk directories (names ending in .pdf, any case)
  --all-files            with -r, take every file, not only *.pdf
  --files-from FILE      also read names from FILE, one a line ('-': stdin)
  -0, --null             the names in that list end with NUL, not newline
  -j, --jobs N           N worker processes (0: one per processor)
  --format json|text     JSON lines (the default) or "name: what was found"
  --summary              a line of totals on stderr after the lines
  -q, --quiet            accepted; there is no progress line to quiet
  -h, --help             show this help

Exit status: 0 clean, 1 some file has active content, 2 some file failed
or a usage error.
"""


class UsageError(Exception):
    pass


def fail(problem: str) -> int:
    sys.stderr.write(f"quarlen: {problem}; try 'python3 -m quarlen --help'\n")
    return 2


def value_of(args: List[str], i: int, short: Optional[str], long: str) -> Optional[Tuple[str, int]]:
    """(value, next index) when args[i] is this option in any spelling."""
    a = args[i]
    if a == long or (short and a == short):
        if i + 1 >= len(args):
            raise UsageError(f"{a} needs a value")
        return args[i + 1], i + 2
    if a.startswith(long + "="):
        return a[len(long) + 1:], i + 1
    if short and a.startswith(short) and len(a) > 2:
        return a[2:], i + 1
    return None


class Options:
    recursive = False
    all_files = False
    files_from: Optional[str] = None
    null = False
    jobs = 1
    text = False
    summary = False

    def __init__(self) -> None:
        self.files: List[str] = []


FLAGS = {"-r": "recursive", "--recursive": "recursive", "--all-files": "all_files",
         "-0": "null", "--null": "null", "--summary": "summary", "-q": None, "--quiet": None}


def parse(args: List[str]) -> Options:
    o = Options()
    i, operands_only = 0, False
    while i < len(args):
        a = args[i]
        if operands_only or a == "-" or not a.startswith("-"):
            o.files.append(a)
            i += 1
            continue
        if a == "--":
            operands_only, i = True, i + 1
            continue
        if a in FLAGS:
            if FLAGS[a]:
                setattr(o, FLAGS[a], True)
            i += 1
            continue
        got = value_of(args, i, "-j", "--jobs")
        if got:
            value, i = got
            if not value.isdigit() or int(value) > 1024:
                raise UsageError("-j needs a number from 0 to 1024")
            o.jobs = int(value) or min(os.cpu_count() or 1, 1024)
            continue
        got = value_of(args, i, None, "--files-from")
        if got:
            if o.files_from is not None:
                raise UsageError("--files-from given twice")
            o.files_from, i = got
            if not o.files_from:
                raise UsageError("--files-from needs a file ('-' for standard input)")
            continue
        got = value_of(args, i, None, "--format")
        if got:
            value, i = got
            if value not in ("json", "text"):
                raise UsageError("--format is json or text")
            o.text = value == "text"
            continue
        raise UsageError(f"unknown option '{a}'")
    if o.null and o.files_from is None:
        raise UsageError("-0 belongs to --files-from")
    if not o.files and o.files_from is None:
        raise UsageError("scan needs at least one file")
    return o


def read_list(o: Options) -> List[str]:
    try:
        if o.files_from == "-":
            data = sys.stdin.buffer.read()
        else:
            with open(o.files_from, "rb") as f:
                data = f.read()
    except OSError as err:
        raise RuntimeError(f"cannot read the file list {o.files_from}: {os.strerror(err.errno)}")
    return [os.fsdecode(n) for n in data.split(b"\0" if o.null else b"\n") if n]


def inputs(o: Options, names: List[str]) -> List[Tuple[str, Optional[str]]]:
    """(path, problem) per file, as the program collects them."""
    out = []
    for name in names:
        if not os.path.isdir(name):
            out.append((name, None))
        elif o.recursive:
            out.extend(_batch.walk_items(name, o.all_files))
        else:
            out.append((name, f"{name}: is a directory (use -r to scan the files in it)"))
    return out


def scan_results(items: List[Tuple[str, Optional[str]]], jobs: int):
    todo = [p for p, problem in items if problem is None]
    results = quarlen.scan_many(todo, jobs=jobs)
    for path, problem in items:
        if problem is not None:
            yield path, quarlen.QuarlenError(problem, path)
        else:
            yield next(results)


def run_scan(args: List[str]) -> int:
    try:
        o = parse(args)
    except UsageError as err:
        return fail(str(err))
    try:
        names = o.files + (read_list(o) if o.files_from is not None else [])
    except RuntimeError as err:
        sys.stderr.write(f"quarlen: {err}\n")
        return 2
    items = inputs(o, names)
    alone = len(o.files) == 1 and not o.recursive and o.files_from is None and len(items) == 1
    out = sys.stdout.buffer
    status = 0
    totals = {"files": 0, "javascript": 0, "embedded_files": 0, "auto_actions": 0, "forms": 0,
              "failed": 0}
    for path, result in scan_results(items, o.jobs):
        totals["files"] += 1
        if isinstance(result, quarlen.QuarlenError):
            sys.stdout.flush()
            out.flush()
            sys.stderr.write(f"quarlen: {_clean(result.message)}\n")
            sys.stderr.flush()
            totals["failed"] += 1
            status = 2
            if o.text:
                out.write(_batch.text_line(path, result) + b"\n")
            elif not alone:
                out.write(quarlen.report_line(path, result).encode() + b"\n")
            continue
        for key in ("javascript", "embedded_files", "auto_actions", "forms"):
            totals[key] += 1 if result[key] else 0
        if o.text:
            out.write(_batch.text_line(path, result) + b"\n")
        elif alone:  # the library's report as it stands
            out.write(json.dumps(result, separators=(",", ":")).encode() + b"\n")
        else:
            out.write(quarlen.report_line(path, result).encode() + b"\n")
        if any(result.values()) and status == 0:
            status = 1
    out.flush()
    if o.summary:
        t = totals
        sys.stderr.write(
            f"quarlen: {t['files']} file{'' if t['files'] == 1 else 's'}, "
            f"{t['javascript']} with javascript, {t['embedded_files']} with embedded files, "
            f"{t['auto_actions']} with automatic actions, {t['forms']} with forms, "
            f"{t['failed']} failed\n")
    return status


def _clean(message: str) -> str:
    return message.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def main(argv: Optional[List[str]] = None) -> int:
    args = sys.argv[1:] if argv is None else argv
    if not args:
        return fail("no command given")
    if any(a in ("-h", "--help") for a in args[:args.index("--") if "--" in args else None]):
        sys.stdout.write(USAGE)
        return 0
    if args[0] == "scan":
        return run_scan(args[1:])
    program = shutil.which("quarlen")
    if program:
        os.execv(program, [program, *args])
    if args[0] == "sanitize":
        return fail("python3 -m quarlen runs scan; sanitize needs the quarlen program")
    return fail(f"unknown command '{args[0]}'")


if __name__ == "__main__":
    sys.exit(main())
