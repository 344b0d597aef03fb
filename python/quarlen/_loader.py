"""Finding and loading the shared library, with the C signatures declared."""

import ctypes
import ctypes.util
import os
from typing import Iterator, Optional

_SONAME = "libquarlen.so.1"


def _install_libdir(here: str) -> Optional[str]:
    """The library directory recorded when the package was installed,
    relative to the package so that the whole tree may move."""
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return None  # not installed: a build tree or a plain copy
    return os.path.normpath(os.path.join(here, _installed.LIBDIR))


def _candidates() -> Iterator[str]:
    """Where the library may be, most specific first: the QUARLEN_LIBRARY
    override, a copy next to this package, the directory it was installed
    to, and the system's search path."""
    override = os.environ.get("QUARLEN_LIBRARY")
    if override:
        yield override
        return  # an explicit choice must not silently fall back elsewhere
    here = os.path.dirname(os.path.abspath(__file__))
    for name in (_SONAME, "libquarlen.so"):
        path = os.path.join(here, name)
        if os.path.exists(path):
            yield path
    libdir = _install_libdir(here)
    if libdir:
        path = os.path.join(libdir, _SONAME)
        if os.path.exists(path):
            yield path
    yield _SONAME
    found = ctypes.util.find_library("quarlen")
    if found:
        yield found


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    path_fn = [ctypes.c_char_p, ctypes.c_char_p]
    for name in ("quarlen_full", "quarlen_remove_js",
                 "quarlen_remove_attachments", "quarlen_remove_actions"):
        fn = getattr(lib, name)
        fn.argtypes = path_fn
        fn.restype = ctypes.c_int
    lib.quarlen_scan.argtypes = [ctypes.c_char_p]
    lib.quarlen_scan.restype = ctypes.c_char_p
    lib.quarlen_explain.argtypes = [ctypes.c_char_p]
    lib.quarlen_explain.restype = ctypes.c_char_p
    lib.quarlen_last_error.argtypes = []
    lib.quarlen_last_error.restype = ctypes.c_char_p
    lib.quarlen_init.argtypes = []
    lib.quarlen_init.restype = ctypes.c_int
    return lib


def load() -> ctypes.CDLL:
    """Loads the first library found; OSError naming every place tried."""
    tried = []
    for candidate in _candidates():
        try:
            return _declare(ctypes.CDLL(candidate))
        except (OSError, AttributeError) as err:
            tried.append(f"{candidate} ({err})")
    raise OSError("cannot load the quarlen library; set QUARLEN_LIBRARY to "
                  "its path. Tried: " + "; ".join(tried))
