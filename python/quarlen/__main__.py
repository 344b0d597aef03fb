"""`python3 -m quarlen scan ...`: the program's scan, for those who have
the package alone (from pip). The options, lines, messages and exit
statuses are the program's own (see `quarlen --help`), also when standard
output is a closed pipe or a full disk; there is no progress line. Other
commands go to an installed `quarlen` program when there is one.
"""

import dataclasses
import errno
import json
import os
import shutil
import signal
import sys
import tempfile
from typing import Any, BinaryIO, Dict, List, Optional, Tuple

import quarlen
from quarlen import _batch

USAGE = """Usage: python3 -m quarlen scan [OPTIONS] FILE...
       python3 -m quarlen --help | --version

Scan each FILE (with -r, the PDF files under each directory; '-': standard
input) and print one line per file, as `quarlen scan` does.

  -r, --recursive        walk directories (names ending in .pdf, any case)
  --all-files            with -r, take every file, not only *.pdf
  --files-from FILE      also read names from FILE, one a line ('-': stdin)
  -0, --null             the names in that list end with NUL, not newline
  -j, --jobs N           N worker processes (0: one per processor)
  --format json|text     JSON lines (the default) or "name: what was found"
  --explain              each line also lists the findings behind its counts
                         ("findings":[...]; with --format text, one indented
                         line each)
  --fail-on KINDS        exit 1 only for files with findings of these kinds
                         (comma-separated; "-KIND" leaves one out), as the
                         program's; a mail gateway: --fail-on any,-open_action_goto
  -i, --infected         print only the lines of files that are not clean
  --summary              a line of totals on stderr after the lines
  -q, --quiet            accepted; there is no progress line to quiet
  -h, --help             show this help
  -V, --version          show the version

Short options may be run together (-rq, -rj4). Exit status: 0 clean, 1 some
file has active content, 2 some file failed or a usage error.
"""


class UsageError(Exception):
    pass


class Stopped(Exception):
    """SIGINT, SIGTERM or SIGHUP: the program exits with 128 + the signal."""

    def __init__(self, sig: int):
        super().__init__(sig)
        self.sig = sig


def fail(problem: str) -> int:
    sys.stderr.write(f"quarlen: {problem}; try 'python3 -m quarlen --help'\n")
    return 2


class Options:
    recursive = False
    all_files = False
    files_from: Optional[str] = None
    null = False
    jobs = 1
    text = False
    summary = False
    infected = False
    explain = False
    fail_on: Optional[Tuple[List[str], List[str]]] = None

    def __init__(self) -> None:
        self.files: List[str] = []


FLAGS = {"--recursive": "recursive", "--all-files": "all_files", "--null": "null",
         "--summary": "summary", "--quiet": None, "--infected": "infected",
         "--explain": "explain"}
SHORT_FLAGS = {"r": "recursive", "0": "null", "q": None, "i": "infected"}


def set_jobs(o: Options, value: str) -> None:
    try:
        o.jobs = _batch.job_count(value)
    except ValueError:
        raise UsageError(f"-j needs a number from 0 to {_batch.MAX_JOBS}") from None


def take_short(o: Options, args: List[str], i: int) -> int:
    """Short options alone or run together ("-rq", "-rj4"): flags up to one
    that takes a value, which takes the rest or the next argument."""
    a = args[i]
    for k in range(1, len(a)):
        c = a[k]
        if c == "j":
            if k + 1 < len(a):
                set_jobs(o, a[k + 1:])
                return i + 1
            if i + 1 >= len(args):
                raise UsageError("-j needs a value")
            set_jobs(o, args[i + 1])
            return i + 2
        if c not in SHORT_FLAGS:
            if c == "o":
                raise UsageError("option -o belongs to 'sanitize'")
            raise UsageError(f"unknown option '-{c}'" if len(a) == 2 else
                             f"unknown option '-{c}' in '{a}'")
        if SHORT_FLAGS[c]:
            setattr(o, SHORT_FLAGS[c], True)
    return i + 1


def parse_policy(text: str) -> Tuple[List[str], List[str]]:
    """--fail-on's list, with the program's messages."""
    include: List[str] = []
    exclude: List[str] = []
    for item in text.split(","):
        out = item.startswith("-")
        word = item[1:] if out else item
        if not word:
            raise UsageError("--fail-on needs kinds such as javascript,launch or "
                             "any,-open_action_goto")
        if not all(c.isascii() and (c.isalnum() or c == "_") for c in word):
            raise UsageError(f"--fail-on: '{word}' is not a kind")
        (exclude if out else include).append(word.lower())
    if not include:
        raise UsageError("--fail-on needs a kind to fail on, not only ones to leave out")
    return include, exclude


def long_value(args: List[str], i: int, name: str) -> Optional[Tuple[str, int]]:
    a = args[i]
    if a == name:
        if i + 1 >= len(args):
            raise UsageError(f"{a} needs a value")
        return args[i + 1], i + 2
    if a.startswith(name + "="):
        return a[len(name) + 1:], i + 1
    return None


def parse(args: List[str]) -> Options:
    o = Options()
    i, operands_only = 0, False
    while i < len(args):
        a = args[i]
        if operands_only or a == "-" or not a.startswith("-"):
            o.files.append(a)
            i += 1
        elif a == "--":
            operands_only, i = True, i + 1
        elif not a.startswith("--"):
            i = take_short(o, args, i)
        elif a in FLAGS:
            if FLAGS[a]:
                setattr(o, FLAGS[a], True)
            i += 1
        elif (got := long_value(args, i, "--jobs")) is not None:
            set_jobs(o, got[0])
            i = got[1]
        elif (got := long_value(args, i, "--files-from")) is not None:
            if o.files_from is not None:
                raise UsageError("--files-from given twice")
            o.files_from, i = got
            if not o.files_from:
                raise UsageError("--files-from needs a file ('-' for standard input)")
        elif (got := long_value(args, i, "--fail-on")) is not None:
            if o.fail_on is not None:
                raise UsageError("--fail-on given twice")
            o.fail_on, i = parse_policy(got[0]), got[1]
        elif (got := long_value(args, i, "--format")) is not None:
            if got[0] not in ("json", "text"):
                raise UsageError("--format is json or text")
            o.text, i = got[0] == "text", got[1]
        elif a in ("--full", "--js", "--attachments", "--actions", "--output-dir") or \
                a.startswith("--output-dir="):
            raise UsageError(f"option {a.split('=')[0]} belongs to 'sanitize'")
        else:
            raise UsageError(f"unknown option '{a}'")
    if o.null and o.files_from is None:
        raise UsageError("-0 belongs to --files-from")
    if o.all_files and not o.recursive:
        raise UsageError("--all-files belongs to -r (it chooses the files taken from directories)")
    dashes = o.files.count("-")
    if dashes > 1:
        raise UsageError("'-' (standard input) given twice")
    if dashes and o.files_from == "-":
        raise UsageError("standard input cannot be both a file ('-') and the list (--files-from -)")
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
    if not o.null and b"\0" in data:
        raise RuntimeError(f"the file list {o.files_from} holds a NUL byte, which no file name "
                           "can; for a NUL-separated list (find -print0) use -0")
    return [os.fsdecode(n) for n in data.split(b"\0" if o.null else b"\n") if n]


class StdinCopy:
    """Standard input copied to a temporary file in $TMPDIR, which the
    library can open by name; removed at the end."""

    def __init__(self) -> None:
        self.path: Optional[str] = None

    def make(self) -> Tuple[Optional[str], Optional[str]]:
        """(path, None) or (None, problem)."""
        directory = tempfile.gettempdir()
        try:
            fd, self.path = tempfile.mkstemp(prefix=".quarlen-stdin-", dir=directory)
        except OSError as err:
            return None, (f"cannot make a temporary file for standard input in {directory}: "
                          f"{os.strerror(err.errno)}")
        with os.fdopen(fd, "wb") as f:
            try:
                shutil.copyfileobj(sys.stdin.buffer, f, 1 << 16)
            except OSError as err:
                return None, f"cannot read standard input: {os.strerror(err.errno)}"
        return self.path, None

    def remove(self) -> None:
        if self.path:
            try:
                os.unlink(self.path)
            except OSError:
                pass
            self.path = None


def inputs(o: Options, names: List[str], stdin: StdinCopy) -> List[Tuple[str, Any, Optional[str]]]:
    """(shown name, path to open, problem) per file, as the program collects
    them: "-" among the operands is standard input; in a list, a file."""
    out = []
    for i, name in enumerate(names):
        if name == "-" and i < len(o.files):
            path, problem = stdin.make()
            out.append((name, path, problem))
        elif not os.path.isdir(name):
            out.append((name, name, None))
        elif o.recursive:
            out.extend((p, p, problem) for p, problem in _batch.walk_items(name, o.all_files))
        else:
            out.append((name, name, f"{name}: is a directory (use -r to scan the files in it)"))
    return out


def scan_results(items: List[Tuple[str, Any, Optional[str]]], jobs: int, findings: bool):
    """(shown name, result) per item: the report (with findings, the bytes
    of the report of findings) or a QuarlenError."""
    todo = [p for _, p, problem in items if problem is None]
    chunk = quarlen._explain_chunk if findings else quarlen._scan_chunk
    results = quarlen._many(todo, jobs, None, chunk)
    for shown, path, problem in items:
        if problem is not None:
            yield shown, quarlen.QuarlenError(problem, shown)
            continue
        _, result = next(results)
        if isinstance(result, quarlen.QuarlenError) and shown != path:
            result = quarlen.QuarlenError(result.message.replace(path, shown), shown)
        yield shown, result


class Output:
    """The result lines on standard output. A closed pipe ends the process
    as SIGPIPE ends the program, silently; any other failed write is
    reported as the program reports it, with exit status 2."""

    def __init__(self, out: BinaryIO):
        self.out = out

    def write(self, data: bytes) -> None:
        try:
            self.out.write(data)
        except OSError as err:
            self.failed(err)

    def flush(self) -> None:
        try:
            self.out.flush()
        except OSError as err:
            self.failed(err)

    @staticmethod
    def failed(err: OSError) -> None:
        if err.errno == errno.EPIPE:
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGPIPE)
        sys.stderr.write("quarlen: write error on standard output: "
                         f"{os.strerror(err.errno or errno.EIO)}\n")
        sys.stderr.flush()
        os._exit(2)  # the lines still buffered would fail again at exit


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
    stdin = StdinCopy()
    try:
        return scan_all(o, inputs(o, names, stdin))
    finally:
        stdin.remove()


# The omitted counts of a truncated report, named as its fields are, and
# the kind of finding each stands for.
OMITTED = (("javascript", "javascript"), ("embedded_files", "embedded_file"),
           ("auto_actions", "auto_action"), ("forms", "form"), ("rich_media", "rich_media"))


def read_findings(text: bytes) -> Optional[Tuple[Dict[str, Any], List[Dict[str, Any]]]]:
    """(the plain report, the findings with one of only its kind for each
    kind a truncated report left some out of, so that a policy errs towards
    failing a file it cannot see all of) of a report of findings; None when
    it is not one."""
    try:
        doc = json.loads(text)
        found = list(doc["findings"])
        plain = {k: doc[k] for k in ("javascript", "embedded_files", "auto_actions", "forms")}
        omitted = doc.get("omitted", {})
        found += [{"kind": kind, "trigger": "omitted", "count": omitted[count]}
                  for count, kind in OMITTED if omitted.get(count)]
    except (ValueError, KeyError, TypeError, AttributeError):
        return None
    return plain, found


def policy_fails(policy: Tuple[List[str], List[str]], found: List[Dict[str, Any]]) -> bool:
    include, exclude = policy
    known = {f.name for f in dataclasses.fields(quarlen.Finding)}
    for f in found:
        finding = quarlen.Finding(**{k: v for k, v in f.items() if k in known})
        if (any(quarlen._matches(k, finding) for k in include)
                and not any(quarlen._matches(k, finding) for k in exclude)):
            return True
    return False


def findings_text(found: List[Dict[str, Any]]) -> bytes:
    """The indented lines --explain --format text prints under a line."""
    out = []
    for f in found:
        words = [str(f.get("kind", "?"))]
        for k, raw in f.items():
            if k == "kind":
                continue
            v = "true" if raw is True else "false" if raw is False else str(raw)
            # Names may hold any character: lines stay lines.
            v = "".join("?" if ord(c) < 0x20 or c == "\x7f" else c for c in v)
            if k in ("trigger", "action"):
                words.append(v)
            elif k == "key":
                words.append("/" + v)
            elif k == "name":
                words.append("name=" + v)
            elif k == "size":
                words.append(f"size {v} bytes")
            elif k == "size_from":
                words.append(f"({v})")
            elif k == "page":  # people count pages from 1
                words.append(f"page {int(raw) + 1}")
            elif v == "true":
                words.append(k)
            else:
                words.append(f"{k} {v}")
        out.append("\n  " + " ".join(words))
    return "".join(out).encode("utf-8", "replace")


def with_file(path: str, text: bytes) -> bytes:
    """The program's JSON line of a report of findings: the file's name
    spliced in front of the library's fields, as it stands."""
    head = _batch.json_line(path, {})[:-1].encode()
    return head + b"," + text[1:] if len(text) > 2 else head + text[1:]


def scan_all(o: Options, items: List[Tuple[str, Any, Optional[str]]]) -> int:
    out = Output(sys.stdout.buffer)
    status = 0
    totals = {"files": 0, "javascript": 0, "embedded_files": 0, "auto_actions": 0, "forms": 0,
              "failed": 0}
    findings = o.explain or o.fail_on is not None
    try:
        for path, result in scan_results(items, o.jobs, findings):
            text: Optional[bytes] = None
            found: List[Dict[str, Any]] = []
            readable = True
            if findings and not isinstance(result, quarlen.QuarlenError):
                text = result
                got = read_findings(text)
                # A report of findings that cannot be read fails, on the
                # side of caution.
                readable = got is not None
                result, found = got if got else ({k: 0 for k in totals if k not in ("files", "failed")}, [])
            totals["files"] += 1
            if isinstance(result, quarlen.QuarlenError):
                out.flush()
                sys.stderr.write(f"quarlen: {_clean(result.message)}\n")
                sys.stderr.flush()
                totals["failed"] += 1
                status = 2
            else:
                for key in ("javascript", "embedded_files", "auto_actions", "forms"):
                    totals[key] += 1 if result[key] else 0
                if o.fail_on is not None:
                    active = not readable or policy_fails(o.fail_on, found)
                else:
                    active = any(result.values())
                if active and status == 0:
                    status = 1
                if o.infected and not active:
                    continue
            if o.text:
                more = findings_text(found) if o.explain and text is not None else b""
                out.write(_batch.text_line(path, result) + more + b"\n")
            elif o.explain and text is not None:
                out.write(with_file(path, text) + b"\n")
            else:
                out.write(quarlen.report_line(path, result).encode() + b"\n")
    except Stopped as stop:
        out.flush()  # the lines finished so far stay
        return 128 + stop.sig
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


def _stop(sig: int, _frame: Any) -> None:
    raise Stopped(sig)


def main(argv: Optional[List[str]] = None) -> int:
    args = sys.argv[1:] if argv is None else argv
    before_dashes = args[:args.index("--") if "--" in args else None]
    if any(a in ("-h", "--help") for a in before_dashes):
        Output(sys.stdout.buffer).write(USAGE.encode())
        Output(sys.stdout.buffer).flush()
        return 0
    if any(a in ("-V", "--version") for a in before_dashes):
        Output(sys.stdout.buffer).write(f"quarlen {quarlen.__version__}\n".encode())
        Output(sys.stdout.buffer).flush()
        return 0
    if not args:
        return fail("no command given")
    if args[0] == "scan":
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            # A signal ignored by whoever started us (nohup) stays ignored.
            if signal.getsignal(sig) is not signal.SIG_IGN:
                signal.signal(sig, _stop)
        try:
            return run_scan(args[1:])
        except Stopped as stop:  # before the first line, or after the last
            return 128 + stop.sig
    program = shutil.which("quarlen")
    if program:
        os.execv(program, [program, *args])
    if args[0] == "sanitize":
        return fail("python3 -m quarlen runs scan; sanitize needs the quarlen program")
    return fail(f"unknown command '{args[0]}'")


if __name__ == "__main__":
    sys.exit(main())
