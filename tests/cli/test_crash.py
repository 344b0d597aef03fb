"""Tests of the output file under crashes and signals: a file that replaces
another is flushed to disk before the rename and its directory after, a
new one is not flushed, and a sanitize stopped by SIGINT, SIGTERM or SIGHUP
leaves the target as it was, no temporary file, and the exit status shells
expect (128 + the signal).

The calls are watched, and disturbed, through the preloaded library named
by QUARLEN_IO_SHIM (tests/cli/io_shim.c): it logs fsync, rename and linkat,
can refuse unnamed temporary files (so that the named fallback is tested
too) and can slow large writes so that a signal lands in the middle of one.
"""

import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import CLI, CLEAN, Workdir, example  # noqa: E402

SHIM = os.environ.get("QUARLEN_IO_SHIM", "")


def big_pdf(streams=300, size=100_000):
    """A valid PDF of about streams * size bytes, in many streams, so that
    its output is written in many pieces."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = []

    def obj(body):
        offsets.append(len(out))
        out.extend(b"%d 0 obj\n" % (len(offsets)) + body + b"\nendobj\n")

    obj(b"<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /JavaScript /JS (x) >> >>")
    obj(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    obj(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>")
    chunk = bytes(range(256)) * (size // 256)
    for i in range(streams):
        data = chunk[i % 256:] + chunk[:i % 256]
        obj(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
    xref = len(out)
    out.extend(b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1))
    for off in offsets:
        out.extend(b"%010d 00000 n \n" % off)
    out.extend(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
               % (len(offsets) + 1, xref))
    return bytes(out)


class ShimWorkdir(Workdir):
    def setUp(self):
        super().setUp()
        if not SHIM or not os.path.exists(SHIM):
            self.skipTest("QUARLEN_IO_SHIM not built")
        self.log = self.path("calls.log")

    def env(self, named=False, slow_us=None):
        env = dict(os.environ, LD_PRELOAD=SHIM, QUARLEN_SHIM_LOG=self.log)
        # Under AddressSanitizer the shim comes first on purpose.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                     "verify_asan_link_order=0"]))
        if named:
            env["QUARLEN_SHIM_NO_TMPFILE"] = "1"
        if slow_us:
            env["QUARLEN_SHIM_SLOW_WRITE"] = str(slow_us)
        return env

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def temps_in(self, directory):
        return [n for n in os.listdir(directory) if n.startswith(".quarlen-")]


class SyncOrderTest(ShimWorkdir):
    def sanitize(self, src, dst, named):
        p = subprocess.run([CLI, "sanitize", src, dst], env=self.env(named), capture_output=True,
                           timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        return self.calls()

    def test_a_replaced_file_is_flushed_before_the_rename_and_the_directory_after(self):
        src = example("javascript.pdf")
        for named in (False, True):
            for in_place in (False, True):
                with self.subTest(named=named, in_place=in_place):
                    os.makedirs(self.path("d"), exist_ok=True)
                    target = self.copy_example("javascript.pdf", "d/target.pdf")
                    if os.path.exists(self.log):
                        os.unlink(self.log)
                    calls = self.sanitize(target if in_place else src, target, named)
                    renames = [i for i, c in enumerate(calls)
                               if c.startswith("rename ") and c.endswith(" " + target)]
                    self.assertEqual(len(renames), 1, calls)
                    r = renames[0]
                    temp = calls[r].split(" ")[1]
                    self.assertTrue(os.path.basename(temp).startswith(".quarlen-"), calls)
                    # The file's own fsync before, the directory's after.
                    file_syncs = [i for i, c in enumerate(calls) if c.startswith("fsync ")
                                  and c != "fsync " + self.path("d")]
                    self.assertTrue(file_syncs and max(file_syncs) < r, calls)
                    self.assertIn("fsync " + self.path("d"), calls[r + 1:], calls)
                    self.assertEqual(self.scan_report(target), CLEAN)
                    self.assert_no_temp_left(self.path("d"))

    def test_a_new_file_is_not_flushed(self):
        src = example("javascript.pdf")
        for named in (False, True):
            with self.subTest(named=named):
                if os.path.exists(self.log):
                    os.unlink(self.log)
                target = self.path(f"new-{named}.pdf")
                calls = self.sanitize(src, target, named)
                self.assertEqual([c for c in calls if c.startswith(("fsync", "fdatasync"))], [])
                placed = [c for c in calls if c.endswith(" " + target)]
                # Unnamed: the complete file is linked in under its name.
                self.assertEqual(len(placed), 1, calls)
                self.assertTrue(placed[0].startswith("rename " if named else "linkat /proc/self/fd/"),
                                calls)
                self.assertEqual(self.scan_report(target), CLEAN)
                self.assert_no_temp_left(self.dir)


class SignalTest(ShimWorkdir):
    def setUp(self):
        super().setUp()
        self.big = big_pdf()

    def start(self, args, named):
        return subprocess.Popen([CLI, *args], env=self.env(named, slow_us=3000),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def wait_for_writing(self, proc, count=1):
        deadline = time.monotonic() + 30
        while sum(c.startswith("writing") for c in self.calls()) < count:
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                self.fail(f"no write seen; status {proc.poll()}, calls {self.calls()}")
            time.sleep(0.005)
        time.sleep(0.05)  # well inside the write: it lasts about a second

    def writers(self):
        return [int(c.split()[1]) for c in self.calls() if c.startswith("writing")]

    def test_stopped_mid_write_leaves_the_target_and_no_temporary_file(self):
        for named in (False, True):
            for sig, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
                for shape in ("in place", "over another file", "new file"):
                    with self.subTest(named=named, signal=sig.name, shape=shape):
                        if os.path.exists(self.log):
                            os.unlink(self.log)
                        d = self.path(f"{named}-{sig.name}-{shape.replace(' ', '_')}")
                        os.mkdir(d)
                        src = os.path.join(d, "in.pdf")
                        with open(src, "wb") as f:
                            f.write(self.big)
                        target = {"in place": src, "over another file": os.path.join(d, "old.pdf"),
                                  "new file": os.path.join(d, "new.pdf")}[shape]
                        if shape == "over another file":
                            with open(target, "wb") as f:
                                f.write(b"the older copy")
                        before = self.read(target) if os.path.exists(target) else None
                        proc = self.start(["sanitize", src, target], named)
                        self.wait_for_writing(proc)
                        proc.send_signal(sig)
                        _, err = proc.communicate(timeout=30)
                        self.assertEqual(proc.returncode, status, err)
                        if before is None:
                            self.assertFalse(os.path.exists(target))
                        else:
                            self.assertEqual(self.read(target), before)
                        self.assertEqual(self.temps_in(d), [])

    def test_a_stopped_batch_stops_its_workers_and_they_clean_up(self):
        for named in (False, True):
            with self.subTest(named=named):
                if os.path.exists(self.log):
                    os.unlink(self.log)
                d = self.path(f"batch-{named}")
                out = os.path.join(d, "out")
                os.makedirs(out)
                inputs = []
                for i in range(3):
                    inputs.append(os.path.join(d, f"in{i}.pdf"))
                    with open(inputs[-1], "wb") as f:
                        f.write(self.big)
                    with open(os.path.join(out, f"in{i}.pdf"), "wb") as f:
                        f.write(b"older copy %d" % i)
                proc = self.start(["sanitize", "-j", "3", "-o", out, *inputs], named)
                self.wait_for_writing(proc, count=3)
                proc.send_signal(signal.SIGTERM)  # the parent alone, not its group
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 143, err)
                for i in range(3):
                    self.assertEqual(self.read(os.path.join(out, f"in{i}.pdf")), b"older copy %d" % i)
                self.assertEqual(self.temps_in(out), [])
                for pid in self.writers():
                    with self.assertRaises(ProcessLookupError, msg=f"worker {pid} still runs"):
                        os.kill(pid, 0)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import unittest_main
    unittest_main.main()
