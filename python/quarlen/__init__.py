"""Inspect PDF files for active content and write disarmed copies.

    >>> import quarlen
    >>> quarlen.scan("in.pdf")
    {'javascript': True, 'embedded_files': 0, 'auto_actions': 1, 'forms': False}
    >>> quarlen.sanitize("in.pdf", "out.pdf")             # everything
    >>> quarlen.sanitize("in.pdf", "out.pdf", mode="js")  # JavaScript only

Paths may be str, bytes or path-like objects. Failures raise QuarlenError
with the library's message. The library itself is not thread-safe; this
module serialises every call with one lock, so it may be used from several
threads (the calls then run one at a time).
"""

import json
import os
import threading
from typing import Any, Dict, Optional, TypedDict, Union

from . import _loader

__all__ = ["scan", "sanitize", "QuarlenError", "Report", "MODES"]
__version__ = "1.0.0"

StrOrBytesPath = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]


class Report(TypedDict):
    """What scan() finds in a document."""
    javascript: bool
    embedded_files: int
    auto_actions: int
    forms: bool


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


def scan(path: StrOrBytesPath) -> Report:
    """Scans one file; raises QuarlenError when it cannot be scanned."""
    raw = _encode(path)
    with _lock:
        lib = _library()
        report = lib.quarlen_scan(raw)  # copied into a bytes object
        if report is None:
            raise QuarlenError(_message(lib), path)
    return json.loads(report)


def sanitize(src: StrOrBytesPath, dst: StrOrBytesPath, mode: str = "full") -> None:
    """Writes a copy of src to dst with the active content of the given kind
    removed: "full" (all kinds), "js", "attachments" or "actions". dst may
    name src. Raises QuarlenError when the copy could not be written."""
    entry = MODES.get(mode) if isinstance(mode, str) else None
    if entry is None:
        raise ValueError(f"unknown mode {mode!r}; use one of {', '.join(MODES)}")
    raw_src, raw_dst = _encode(src), _encode(dst)
    with _lock:
        lib = _library()
        if getattr(lib, entry)(raw_src, raw_dst) != 1:
            raise QuarlenError(_message(lib), src)
