"""Inspect PDF files for active content and write disarmed copies.

    >>> import quarlen
    >>> quarlen.scan("in.pdf")
    {'javascript': True, 'embedded_files': 0, 'auto_actions': 1, 'forms': False}
    >>> quarlen.explain("in.pdf").findings[0]              # why it was flagged
    Finding(kind='auto_action', trigger='document_open', action='destination', ...)
    >>> quarlen.explain("in.pdf", fail_on="any,-open_action_goto").failed
    False
    >>> quarlen.sanitize("in.pdf", "out.pdf")             # everything
    >>> quarlen.sanitize("in.pdf", "out.pdf", mode="js")  # JavaScript only

Many files at once, in worker processes, with the results in input order:

    >>> for path, result in quarlen.scan_many(paths, jobs=8):
    ...     print(path, result)        # a Report, or a QuarlenError
    >>> for src, error in quarlen.sanitize_many([(a, b), (c, d)], jobs=8):
    ...     ...                         # None, or a QuarlenError

Paths may be str, bytes or path-like objects. Failures raise QuarlenError
with the library's message. The library itself is not thread-safe; this
module serialises every call with one lock, so it may be used from several
threads (the calls then run one at a time).
"""

import collections
import dataclasses
import errno
import re
import json
import os
import stat
import threading
from typing import (Any, Deque, Dict, Iterable, Iterator, List, Optional, Tuple, TypedDict,
                    Union)

from . import _batch, _loader

__all__ = ["scan", "explain", "sanitize", "scan_many", "sanitize_many", "walk", "report_line",
           "QuarlenError", "Report", "Finding", "Explanation", "MODES"]
__version__ = "1.0.0"

StrOrBytesPath = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]


class Report(TypedDict):
    """What scan() finds in a document."""
    javascript: bool
    embedded_files: int
    auto_actions: int
    forms: bool


@dataclasses.dataclass(frozen=True)
class Finding:
    """One thing a scan counted: its kind ("javascript", "embedded_file",
    "auto_action", "form", or "rich_media", which is in no count), what
    sets it off ("document_open", "page_open", "annotation", "name_tree",
    ...), and what is known of it: the /AA key, the action's type ("GoTo",
    "Launch", "URI", ..., "destination" for a bare one), an embedded file's
    name and size, the object number and the 0-based page index. An
    embedded file's size is what a reader would extract; size_from says
    whence: "params" (the size the file declares, where it is sane),
    "decoded" (the data decoded) or "length" (the data as stored, for
    filters not decoded here or past the decoding budget)."""
    kind: str
    trigger: str
    key: Optional[str] = None
    action: Optional[str] = None
    name: Optional[str] = None
    xfa: bool = False
    object: Optional[int] = None
    size: Optional[int] = None
    size_from: Optional[str] = None
    page: Optional[int] = None
    count: int = 1
    again: bool = False
    unused_definition: bool = False


@dataclasses.dataclass(frozen=True)
class Explanation:
    """The report of a file and the findings it adds up to: each count is
    the sum of the counts of its findings (with omitted, those a truncated
    report leaves out) and each flag is set when a finding of its kind is
    there. failed: whether the file fails the fail_on policy given to
    explain() (by default, whether anything is reported)."""
    report: Report
    findings: List[Finding]
    truncated: bool
    omitted: Dict[str, int]
    failed: bool

    def fails(self, fail_on: Union[str, Iterable[str]] = "any") -> bool:
        """Whether the findings fail the policy (see explain)."""
        return _policy_fails(_policy(fail_on), self)


# The kinds a policy names; any other word is an action type, matched
# without regard to case.
_KIND_TESTS: Dict[str, Any] = {
    "any": lambda f: f.kind != "rich_media",
    "javascript": lambda f: f.kind == "javascript",
    "embedded_files": lambda f: f.kind == "embedded_file",
    "forms": lambda f: f.kind == "form",
    "xfa": lambda f: f.kind == "form" and f.xfa,
    "rich_media": lambda f: f.kind == "rich_media",
    "auto_actions": lambda f: f.kind == "auto_action",
    "open_action": lambda f: f.kind == "auto_action" and f.trigger == "document_open",
    "open_action_goto": lambda f: (f.kind == "auto_action" and f.trigger == "document_open"
                                   and f.action in ("GoTo", "destination")),
    "unknown": lambda f: f.kind == "auto_action" and f.action is None,
}
_OMITTED_KINDS = {"javascript": "javascript", "embedded_files": "embedded_file",
                  "auto_actions": "auto_action", "forms": "form", "rich_media": "rich_media"}


def _matches(kind: str, f: Finding) -> bool:
    test = _KIND_TESTS.get(kind)
    if test is not None:
        return bool(test(f))
    return f.kind == "auto_action" and f.action is not None and f.action.lower() == kind


def _policy(fail_on: Union[str, Iterable[str]]) -> Tuple[List[str], List[str]]:
    items = fail_on.split(",") if isinstance(fail_on, str) else list(fail_on)
    include: List[str] = []
    exclude: List[str] = []
    for item in items:
        out = item.startswith("-")
        word = item[1:] if out else item
        if not re.fullmatch(r"[A-Za-z0-9_]+", word):
            raise ValueError(f"fail_on: {item!r} is not a kind")
        (exclude if out else include).append(word.lower())
    if not include:
        raise ValueError("fail_on needs a kind to fail on, not only ones to leave out")
    return include, exclude


def _policy_fails(policy: Tuple[List[str], List[str]], e: "Explanation") -> bool:
    include, exclude = policy
    # What a truncated report leaves out is judged by its kind alone, on
    # the side of failing.
    found = list(e.findings) + [Finding(kind=_OMITTED_KINDS[k], trigger="omitted", count=n)
                                for k, n in e.omitted.items() if n and k in _OMITTED_KINDS]
    return any(any(_matches(k, f) for k in include) and not any(_matches(k, f) for k in exclude)
               for f in found)


class QuarlenError(Exception):
    """A scan or sanitize that failed; message is the library's own text
    (for example "cannot open in.pdf")."""

    def __init__(self, message: str, path: Optional[StrOrBytesPath] = None):
        super().__init__(message)
        self.message = message
        self.path = path


# Mode names and the library entry point each one calls.
MODES: Dict[str, str] = {
    "full": "quarlen_full",
    "js": "quarlen_remove_js",
    "attachments": "quarlen_remove_attachments",
    "actions": "quarlen_remove_actions",
}

# The library keeps its report and error text in process-wide buffers and
# ctypes releases the GIL during a call, so every call and the reading of
# its results happen under this lock.
_lock = threading.Lock()
_lib: Any = None


def _new_lock_after_fork() -> None:
    # A worker process forked while another thread held the lock would
    # otherwise wait for it forever.
    global _lock
    _lock = threading.Lock()


os.register_at_fork(after_in_child=_new_lock_after_fork)


def _library() -> Any:
    global _lib
    if _lib is None:
        _lib = _loader.load()
    return _lib


def _encode(path: StrOrBytesPath) -> bytes:
    """The path as the bytes the operating system sees."""
    raw = os.fsencode(os.fspath(path))
    if b"\0" in raw:
        raise ValueError("embedded null byte in path")
    return raw


def _message(lib: Any) -> str:
    return lib.quarlen_last_error().decode("utf-8", errors="replace")


def _decoded(raw: bytes) -> str:
    return raw.decode("utf-8", errors="replace")


def _input_reason(message: str, raw: bytes) -> str:
    """The library's "cannot open PATH" names no reason; an open of our own
    finds it (the program adds the same)."""
    if message != "cannot open " + _decoded(raw):
        return message
    try:
        os.close(os.open(raw, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC))
    except OSError as err:
        return f"{message}: {os.strerror(err.errno)}"
    return message


def _output_problem(raw: bytes, hold: Optional[List[int]] = None) -> Optional[str]:
    """Why raw cannot take a sanitize's output, as the program finds it
    before the library is called: a named pipe with no reader (whose open
    would wait for ever), a directory, a directory that cannot be written.
    For a pipe that has a reader, the descriptor opened to find out goes
    into hold, to be closed after the library's call: closed before, a
    reader let through by it would see the end of the data at once."""
    cannot = f"cannot open output file {_decoded(raw)}: "
    try:
        st = os.stat(raw)
    except FileNotFoundError:
        st = None
    except OSError as err:
        return cannot + os.strerror(err.errno)
    if st is not None:
        if stat.S_ISDIR(st.st_mode):
            return cannot + os.strerror(errno.EISDIR)
        if stat.S_ISFIFO(st.st_mode):
            try:
                fd = os.open(raw, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
                if hold is None:
                    os.close(fd)
                else:
                    hold.append(fd)
            except OSError as err:
                if err.errno == errno.ENXIO:
                    return f"{_decoded(raw)}: a named pipe with no reader; nothing written"
                return cannot + os.strerror(err.errno)
            return None
        if not stat.S_ISREG(st.st_mode):
            return None  # a device: written as it stands
    directory = os.path.dirname(os.path.realpath(raw)) or b"."
    try:
        if not stat.S_ISDIR(os.stat(directory).st_mode):
            return cannot + os.strerror(errno.ENOTDIR)
    except OSError as err:
        return cannot + os.strerror(err.errno)
    if not os.access(directory, os.W_OK | os.X_OK):
        return cannot + os.strerror(errno.EACCES)
    return None


def scan(path: StrOrBytesPath) -> Report:
    """Scans one file; raises QuarlenError when it cannot be scanned."""
    raw = _encode(path)
    with _lock:
        lib = _library()
        report = lib.quarlen_scan(raw)  # copied into a bytes object
        if report is None:
            raise QuarlenError(_input_reason(_message(lib), raw), path)
    return json.loads(report)


def explain(path: StrOrBytesPath, fail_on: Union[str, Iterable[str]] = "any") -> Explanation:
    """Scans one file and tells why it was flagged: the report, each
    finding behind it, and whether the file fails the policy fail_on, a
    list of kinds (a comma-separated text or an iterable) of which any
    finding fails the file, a kind written "-kind" leaving such findings
    out: "any", "javascript", "embedded_files", "forms", "xfa",
    "auto_actions", "open_action", "open_action_goto", "rich_media",
    "unknown" (an action of no known type), or an action type ("launch",
    "uri", "submitform", ...). A mail gateway that lets an open action
    to a page through: fail_on="any,-open_action_goto". Raises
    QuarlenError when the file cannot be scanned, ValueError for a policy
    that names no kind to fail on."""
    policy = _policy(fail_on)
    e = _explanation(_explain_text(path))
    return dataclasses.replace(e, failed=_policy_fails(policy, e))


def _explain_text(path: StrOrBytesPath) -> bytes:
    """The library's report of findings, as its bytes."""
    raw = _encode(path)
    with _lock:
        lib = _library()
        text = lib.quarlen_explain(raw)
        if text is None:
            raise QuarlenError(_input_reason(_message(lib), raw), path)
    return text


def _explanation(text: bytes) -> "Explanation":
    """The Explanation of a report of findings (failed left False)."""
    doc = json.loads(text)
    report: Report = {k: doc[k] for k in ("javascript", "embedded_files", "auto_actions",
                                          "forms")}  # type: ignore[assignment]
    # Fields a later library may add are not this module's to know.
    known = {f.name for f in dataclasses.fields(Finding)}
    findings = [Finding(**{k: v for k, v in f.items() if k in known}) for f in doc["findings"]]
    return Explanation(report, findings, doc["truncated"], doc.get("omitted", {}), False)


def sanitize(src: StrOrBytesPath, dst: StrOrBytesPath, mode: str = "full") -> None:
    """Writes a copy of src to dst with the active content of the given kind
    removed: "full" (all kinds), "js", "attachments" or "actions". dst may
    name src. Raises QuarlenError when the copy could not be written."""
    entry = MODES.get(mode) if isinstance(mode, str) else None
    if entry is None:
        raise ValueError(f"unknown mode {mode!r}; use one of {', '.join(MODES)}")
    raw_src, raw_dst = _encode(src), _encode(dst)
    hold: List[int] = []
    problem = _output_problem(raw_dst, hold)
    if problem:
        raise QuarlenError(problem, src)
    with _lock:
        lib = _library()
        done = getattr(lib, entry)(raw_src, raw_dst)
        for fd in hold:
            os.close(fd)
        if done != 1:
            message = _input_reason(_message(lib), raw_src)
            if message == "cannot open output file " + _decoded(raw_dst):
                message = _output_problem(raw_dst) or message
            raise QuarlenError(message, src)


def _each(fn: Any, paths: List[Any]) -> List[Tuple[bool, Any]]:
    """(True, fn(path)) or (False, the message of its QuarlenError) per path."""
    out = []
    for path in paths:
        try:
            out.append((True, fn(path)))
        except QuarlenError as err:
            out.append((False, err.message))
    return out


def _scan_chunk(paths: List[Any]) -> List[Tuple[bool, Any]]:
    """A worker's task: (True, report) or (False, message) per path."""
    return _each(scan, paths)


def _explain_chunk(paths: List[Any]) -> List[Tuple[bool, Any]]:
    """A worker's task: (True, the report of findings as bytes) or (False,
    message) per path."""
    return _each(_explain_text, paths)


def _sanitize_chunk(items: List[Tuple[Any, Any, str]]) -> List[Tuple[bool, Any]]:
    out = []
    for src, dst, mode in items:
        try:
            sanitize(src, dst, mode)
            out.append((True, None))
        except QuarlenError as err:
            out.append((False, err.message))
    return out


def _checked(path: StrOrBytesPath) -> StrOrBytesPath:
    _encode(path)  # a NUL byte or a wrong type fails here, not in a worker
    return path


def scan_many(paths: Iterable[StrOrBytesPath], jobs: Union[int, str] = 1,
              mp_context: Any = None) -> Iterator[Tuple[StrOrBytesPath, Union[Report, QuarlenError]]]:
    """Scans every path, in jobs worker processes (none for 1; 0: one per
    processor, as the program's -j 0; an int or its digits), and yields
    (path, report) or (path, QuarlenError) in the order of paths. The
    library's state is per process, so processes, not threads, run the
    scans in parallel. mp_context is a multiprocessing context (the
    default one when None); code that calls this with jobs > 1 from a
    script must guard its start with `if __name__ == "__main__":` wherever
    that context starts workers by "spawn" or "forkserver"."""
    return _many(paths, jobs, mp_context, _scan_chunk)


def _many(paths: Iterable[StrOrBytesPath], jobs: Union[int, str], mp_context: Any,
          chunk: Any) -> Iterator[Tuple[StrOrBytesPath, Any]]:
    """chunk's results for paths, in worker processes, in order; a failure
    is a QuarlenError."""
    # Checked here, at the call, not at the first result.
    workers = _batch.job_count(jobs)
    pending: Deque[Any] = collections.deque()  # sent, result not yet yielded

    def feed() -> Iterator[Any]:
        for p in paths:
            pending.append(_checked(p))
            yield pending[-1]

    def results() -> Iterator[Tuple[StrOrBytesPath, Union[Report, QuarlenError]]]:
        for ok, value in _batch.ordered_map(chunk, feed(), workers, mp_context):
            path = pending.popleft()
            yield path, (value if ok else QuarlenError(value, path))

    return results()


def sanitize_many(pairs: Iterable[Tuple[StrOrBytesPath, StrOrBytesPath]], mode: str = "full",
                  jobs: Union[int, str] = 1, mp_context: Any = None
                  ) -> Iterator[Tuple[StrOrBytesPath, Optional[QuarlenError]]]:
    """Sanitizes every (src, dst) pair with the given mode, in jobs worker
    processes, and yields (src, None) or (src, QuarlenError) in the order of
    pairs. Each dst is replaced as sanitize() replaces it. A pair whose dst
    an earlier pair names already (by its path, or as the same existing
    file) is refused with a QuarlenError and nothing written for it, as the
    program refuses a second input of a name already used."""
    if not isinstance(mode, str) or mode not in MODES:
        raise ValueError(f"unknown mode {mode!r}; use one of {', '.join(MODES)}")
    workers = _batch.job_count(jobs)
    pending: Deque[Any] = collections.deque()  # (src, refusal or None)
    names: set = set()
    files: set = set()

    def refusal(src: Any, dst: Any) -> Optional[str]:
        raw = _encode(dst)
        name = os.path.realpath(raw)  # through links, as the library writes
        try:
            st = os.stat(raw)
            key: Any = (st.st_dev, st.st_ino)
        except OSError:
            key = None
        if name in names or (key is not None and key in files):
            return (f"{_decoded(_encode(src))}: skipped, an earlier pair has the same "
                    f"destination {_decoded(raw)}")
        names.add(name)
        if key is not None:
            files.add(key)
        return None

    def feed() -> Iterator[Any]:
        for src, dst in pairs:
            refused = refusal(_checked(src), dst)
            pending.append((src, refused))
            if refused is None:
                yield src, dst, mode

    def results() -> Iterator[Tuple[bool, Any]]:
        # Refused pairs are answered here, in their place, without a task.
        work = _batch.ordered_map(_sanitize_chunk, feed(), workers, mp_context)
        while True:
            while pending and pending[0][1] is not None:
                yield False, None
            try:
                got = next(work)
            except StopIteration:
                break
            # Taking the next result may have read refused pairs first.
            while pending[0][1] is not None:
                yield False, None
            yield got
        while pending:
            yield False, None

    def answers() -> Iterator[Tuple[StrOrBytesPath, Optional[QuarlenError]]]:
        for ok, value in results():
            src, refused = pending.popleft()
            if refused is not None:
                yield src, QuarlenError(refused, src)
            else:
                yield src, (None if ok else QuarlenError(value, src))

    return answers()


def walk(root: StrOrBytesPath, all_files: bool = False) -> List[Any]:
    """The files `quarlen scan -r root` takes: names ending in .pdf in any
    case (every name with all_files), links to directories not followed,
    in sorted path order."""
    return _batch.walk(os.fspath(root), all_files)


def report_line(path: StrOrBytesPath, result: Union[Report, QuarlenError, str]) -> str:
    """The line `quarlen scan` prints for this file in a batch: the report
    as JSON with the file's name in front, or the name and the message."""
    return _batch.json_line(path, result)
