"""The program under an address-space limit: a large object-stream document
given barely more room than its own size either loads or fails with "out of
memory", within seconds, at every limit; never a read error, and never the
minutes a fallback that searches the table per member would take.

Run by CTest with QUARLEN_CLI and QUARLEN_SOURCE.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import CLI  # noqa: E402

SOURCE = os.environ.get("QUARLEN_SOURCE", "")


def instrumented():
    """A sanitizer's runtime reserves far more address space than any limit
    here would leave."""
    out = subprocess.run(["ldd", CLI], capture_output=True, text=True).stdout
    return "libasan" in out or "libtsan" in out


class UnderALimit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quarlen-memory-")
        gen = os.path.join(SOURCE, "bench", "gen_inputs.py")
        subprocess.run(["/usr/bin/python3", gen, "--out", cls.tmp, "--scale", "0.1", "big_objstm"],
                       check=True, capture_output=True)
        cls.path = os.path.join(cls.tmp, "big_objstm@0.1.pdf")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_fails_with_out_of_memory_or_loads(self):
        if instrumented():
            self.skipTest("an instrumented build cannot run under an address-space limit")
        if not shutil.which("prlimit") and os.environ.get("CI") != "true":
            self.skipTest("prlimit is needed")
        size = os.path.getsize(self.path)
        ok = {"out of memory"}
        # From a limit below the file's size, where only the input buffer
        # fails, to one where the whole load fits.
        for mb in range(size * 11 // 10 >> 20, (size * 2 >> 20) + 1):
            for argv in ([CLI, "scan", self.path],
                         [CLI, "sanitize", self.path, os.path.join(self.tmp, "out.pdf")]):
                start = time.monotonic()
                r = subprocess.run(["prlimit", "--as=%d" % (mb << 20)] + argv,
                                   capture_output=True, text=True, timeout=60)
                took = time.monotonic() - start
                where = "%s at %d MiB" % (argv[1], mb)
                self.assertLess(took, 5, where)
                self.assertNotIn("read error", r.stdout + r.stderr, where)
                if r.returncode != 0 and '"javascript"' not in r.stdout:
                    self.assertTrue(any(m in r.stdout + r.stderr for m in ok), where + ": " + r.stderr)


if __name__ == "__main__":
    import unittest_main
    unittest_main.main()
