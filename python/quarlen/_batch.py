"""Many files at once: worker processes with results in input order, the
tree walk of the program's -r, and the program's lines."""

import collections
import concurrent.futures
import json
import os
from typing import Any, Callable, Iterable, Iterator, List, Optional, Tuple

# Items handed to a worker in one task: enough to make the cost of a task
# small beside the scans, few enough to keep every worker busy.
_CHUNK = 16


# The most workers a batch takes, as the program's -j.
MAX_JOBS = 1024


def job_count(jobs: Any) -> int:
    """The number of worker processes jobs asks for, read as the program
    reads -j: a whole number from 0 to 1024, or its digits as text; 0 is
    one per processor."""
    if isinstance(jobs, bool) or not isinstance(jobs, (int, str)):
        raise TypeError(f"jobs must be an int from 0 to {MAX_JOBS} (or its digits), "
                        f"not {type(jobs).__name__}")
    if isinstance(jobs, str):
        if not (jobs.isascii() and jobs.isdigit()) or len(jobs) > 5:
            raise ValueError(f"jobs must be a number from 0 to {MAX_JOBS}, not {jobs!r}")
        jobs = int(jobs)
    if not 0 <= jobs <= MAX_JOBS:
        raise ValueError(f"jobs must be a number from 0 to {MAX_JOBS}, not {jobs}")
    if jobs == 0:
        return max(1, min(os.cpu_count() or 1, MAX_JOBS))
    return jobs


def ordered_map(fn: Callable[[List[Any]], List[Any]], items: Iterable[Any], jobs: int,
                mp_context: Any = None) -> Iterator[Any]:
    """fn over chunks of items in jobs worker processes, results yielded
    one by one in the order of items. Only a few chunks per worker are in
    flight, so an iterable of millions of names is never held whole."""
    it = iter(items)
    if jobs <= 1:
        for item in it:
            yield from fn([item])
        return
    window = collections.deque()
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs, mp_context=mp_context) as ex:
        def submit() -> bool:
            chunk = [x for _, x in zip(range(_CHUNK), it)]
            if chunk:
                window.append(ex.submit(fn, chunk))
            return bool(chunk)
        while len(window) < 2 * jobs and submit():
            pass
        while window:
            results = window.popleft().result()
            submit()
            yield from results


def has_pdf_suffix(name: bytes) -> bool:
    return name[-4:].lower() == b".pdf"


def walk_items(root: Any, all_files: bool = False) -> List[Tuple[Any, Optional[str]]]:
    """The program's -r: (path, problem) for every file under root whose
    name ends in .pdf in any case (every file with all_files), in sorted
    path order. Links to directories are not followed; a directory that
    cannot be read is an item with its message. Paths keep root's type."""
    as_bytes = isinstance(root, bytes)
    broot = os.fsencode(root)
    found = []  # (rel bytes, path bytes, problem)
    seen = set()
    pending = [b""]
    while pending:
        rel = pending.pop()
        d = os.path.join(broot, rel) if rel else broot
        try:
            st = os.stat(d)
            if (st.st_dev, st.st_ino) in seen:
                continue
            seen.add((st.st_dev, st.st_ino))
        except OSError:
            pass
        try:
            entries = list(os.scandir(d))
        except OSError as err:
            found.append((rel, d, f"cannot read directory {os.fsdecode(d)}: "
                                  f"{os.strerror(err.errno)}"))
            continue
        for e in entries:
            child_rel = os.path.join(rel, e.name) if rel else e.name
            try:
                if e.is_dir(follow_symlinks=False):
                    pending.append(child_rel)
                    continue
                if e.is_symlink() and e.is_dir():
                    continue  # a link to a directory is not followed
            except OSError:
                pass  # a loop of links: a file that will not open
            if all_files or has_pdf_suffix(e.name):
                found.append((child_rel, os.path.join(broot, child_rel), None))
    found.sort(key=lambda x: x[0])
    return [(p if as_bytes else os.fsdecode(p), problem) for _, p, problem in found]


def walk(root: Any, all_files: bool = False) -> List[Any]:
    """The files the program's -r takes under root, in sorted path order
    (directories that cannot be read are left out)."""
    return [p for p, problem in walk_items(root, all_files) if problem is None]


def shown_name(path: Any) -> str:
    """A path as the program's JSON shows it: its bytes, decoded with each
    piece that is not UTF-8 replaced by U+FFFD."""
    return os.fsencode(path).decode("utf-8", "replace")


def json_line(path: Any, result: Any) -> str:
    """The program's JSON line for one file of a batch: the report with the
    file's name in front, or the file's name and the error message."""
    if isinstance(result, dict):
        body = {"file": shown_name(path), **result}
    else:
        message = getattr(result, "message", str(result))
        # Names in messages may carry the bytes of a name that is not UTF-8.
        message = message.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
        body = {"file": shown_name(path), "error": message}
    return json.dumps(body, ensure_ascii=False, separators=(",", ":"))


def text_name(path: Any) -> bytes:
    out = bytearray()
    for c in os.fsencode(path):
        if c == 0x5C:
            out += b"\\\\"
        elif c == 0x0A:
            out += b"\\n"
        elif c == 0x09:
            out += b"\\t"
        elif c < 0x20 or c == 0x7F:
            out += b"\\x%02x" % c
        else:
            out.append(c)
    return bytes(out)


def _plural(n: int, one: str, many: str) -> str:
    return f"{n} {one if n == 1 else many}"


def text_line(path: Any, result: Any) -> bytes:
    """The program's --format text line, as bytes (names keep their bytes)."""
    if not isinstance(result, dict):
        message = getattr(result, "message", str(result))
        return text_name(path) + b": error: " + message.encode("utf-8", "surrogateescape")
    found = []
    if result["javascript"]:
        found.append("javascript")
    if result["embedded_files"]:
        found.append(_plural(result["embedded_files"], "embedded file", "embedded files"))
    if result["auto_actions"]:
        found.append(_plural(result["auto_actions"], "automatic action", "automatic actions"))
    if result["forms"]:
        found.append("forms")
    return text_name(path) + b": " + (", ".join(found) or "clean").encode()
