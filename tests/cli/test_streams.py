"""Standard input and output, and outputs that are not plain files, through
the program and, where it applies, `python3 -m quarlen`: '-' as an input,
the lines already printed kept when a signal stops a scan, a closed pipe, a
full disk, --version, a named pipe as the output, a list holding NUL bytes
read without -0.

Run by CTest with QUARLEN_CLI, QUARLEN_EXAMPLES, QUARLEN_IO_SHIM and
QUARLEN_PYTHONPATH (the package assembled in the build tree).
"""

import os
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import CLEAN, CLI, REPORTS, Workdir, example, lines_of  # noqa: E402

SHIM = os.environ.get("QUARLEN_IO_SHIM", "")
PYTHONPATH = os.environ.get("QUARLEN_PYTHONPATH", "")
FULL = "quarlen: write error on standard output: No space left on device\n"


def fronts():
    """The program, and the module where the package is at hand."""
    yield "program", [CLI], {}
    if PYTHONPATH:
        yield "module", [sys.executable, "-m", "quarlen"], {"PYTHONPATH": PYTHONPATH}


class FrontTest(Workdir):
    def run_front(self, front, args, stdin=None, env=None, stdout=subprocess.PIPE):
        _, argv, extra = front
        p = subprocess.run([*argv, *args], input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                           env=dict(os.environ, **extra, **(env or {})), timeout=60)
        return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")

    def each_front(self):
        for front in fronts():
            with self.subTest(front=front[0]):
                yield front


class VersionTest(FrontTest):
    def test_version_in_both(self):
        for front in self.each_front():
            for args in (["--version"], ["-V"], ["scan", "--version"]):
                self.assertEqual(self.run_front(front, args), (0, b"quarlen 1.0.0\n", ""), args)


class StandardInputTest(FrontTest):
    def test_dash_is_standard_input(self):
        with open(example("form.pdf"), "rb") as f:
            form = f.read()
        clean, js = example("clean.pdf"), example("javascript.pdf")
        cases = [
            (["scan", "-"], form, 1, [{"file": "-", **REPORTS["form.pdf"]}]),
            (["scan", clean, "-", js], form, 1,
             [{"file": clean, **CLEAN}, {"file": "-", **REPORTS["form.pdf"]},
              {"file": js, **REPORTS["javascript.pdf"]}]),
            (["scan", "-j", "2", "-", clean], form, 1,
             [{"file": "-", **REPORTS["form.pdf"]}, {"file": clean, **CLEAN}]),
            # The message names "-", not the copy the library opened.
            (["scan", "-"], b"", 2, [{"file": "-", "error": "empty input file: -"}]),
            (["scan", "-"], b"no pdf here\n", 2,
             [{"file": "-", "error": "no PDF objects found \u2014 not a PDF: -"}]),
        ]
        # In a list, "-" is a file of that name (here, missing).
        cases.append((["scan", clean, "--files-from", self.put("list", b"-\n")], None, 2,
                      [{"file": clean, **CLEAN}, {"file": "-", "error": "cannot open -: "
                                                  + os.strerror(2)}]))
        tmp = self.path("tmp")
        os.mkdir(tmp)
        for front in self.each_front():
            for args, data, status, want in cases:
                got = self.run_front(front, args, stdin=data, env={"TMPDIR": tmp})
                self.assertEqual(got[0], status, (args, got[2]))
                self.assertEqual(lines_of(got[1]), want, args)
                self.assertEqual(os.listdir(tmp), [], "the copy of standard input stays")


class NulListTest(FrontTest):
    def test_nul_in_a_line_list_is_refused_with_a_hint(self):
        names = b"\0".join(os.fsencode(example(n)) for n in ("clean.pdf", "form.pdf")) + b"\0"
        listing = self.put("list", names)
        for front in self.each_front():
            for args, data in ((["scan", "--files-from", "-"], names),
                               (["scan", "--files-from", listing], None)):
                status, out, err = self.run_front(front, args, stdin=data)
                self.assertEqual((status, out), (2, b""), args)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("holds a NUL byte", err)
                self.assertIn("use -0", err)
        out = self.path("out")
        status, _, err = self.run_front(next(fronts()), ["sanitize", "-o", out, "--files-from", "-"],
                                        stdin=names)
        self.assertEqual(status, 2)
        self.assertIn("use -0", err)
        self.assertFalse(os.path.exists(out), "nothing is written from such a list")


class BrokenOutputTest(FrontTest):
    def test_closed_pipe_ends_silently_as_sigpipe_does(self):
        files = [example(n) for n in sorted(REPORTS)] * 20
        for front in self.each_front():
            read_end, write_end = os.pipe()
            os.close(read_end)  # the reader is gone before the first line
            try:
                got = self.run_front(front, ["scan", *files], stdout=write_end)
            finally:
                os.close(write_end)
            self.assertEqual(got, (-signal.SIGPIPE, None, ""))

    def test_full_disk(self):
        files = [example("clean.pdf"), example("form.pdf")]
        for front in self.each_front():
            for args in (["scan", *files], ["scan", "--format", "text", files[0]], ["--version"]):
                with open("/dev/full", "wb") as full:
                    got = self.run_front(front, args, stdout=full)
                self.assertEqual(got, (2, None, FULL), args)


class SignalTest(FrontTest):
    """A scan stopped by a signal while on its fourth file: the three lines
    before it are in the file standard output was redirected to."""

    def setUp(self):
        super().setUp()
        if not SHIM or not os.path.exists(SHIM):
            self.skipTest("QUARLEN_IO_SHIM not built")

    def test_finished_lines_survive_a_signal_exit(self):
        first = [example("clean.pdf"), example("form.pdf"), example("javascript.pdf")]
        stall = self.copy_example("clean.pdf", "stall-here.pdf")
        files = first + [stall, example("actions.pdf")]
        want = [{"file": f, **REPORTS[os.path.basename(f)]} for f in first]
        n = 0
        for front in self.each_front():
            jobs = [[], ["-j", "2"]] if front[0] == "program" else [[]]
            for extra in jobs:
                for sig, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143),
                                    (signal.SIGHUP, 129)):
                    n += 1
                    log, out_path = self.path(f"log{n}"), self.path(f"out{n}")
                    _, argv, env = front
                    env = dict(os.environ, **env, LD_PRELOAD=SHIM, QUARLEN_SHIM_LOG=log,
                               QUARLEN_SHIM_STALL_OPEN="stall-here")
                    env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
                    with open(out_path, "wb") as out:
                        p = subprocess.Popen([*argv, "scan", *extra, *files], stdout=out,
                                             stderr=subprocess.PIPE, env=env)
                    self.wait_for(p, log)
                    p.send_signal(sig)
                    _, err = p.communicate(timeout=30)
                    self.assertEqual(p.returncode, status, (front[0], extra, err))
                    with open(out_path, "rb") as f:
                        data = f.read()
                    # With two jobs no line may be finished yet (a slow
                    # build, a loaded machine): nothing is then what
                    # survives, and lines_of wants at least one.
                    got = lines_of(data) if data or not extra else []
                    if extra:
                        # With two jobs the other one may still be on an
                        # earlier file when the stalled open is reached:
                        # what survives is the lines finished, in order.
                        self.assertEqual(got, want[:len(got)], (front[0], extra, sig))
                    else:
                        self.assertEqual(got, want, (front[0], extra, sig))

    def wait_for(self, proc, log):
        deadline = time.monotonic() + 30
        def reached():
            if not os.path.exists(log):
                return False
            with open(log) as f:
                return "opening " in f.read()

        while not reached():
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                self.fail(f"the stalled open was never reached; status {proc.poll()}")
            time.sleep(0.01)


class NamedPipeOutputTest(FrontTest):
    def test_a_pipe_without_reader_is_refused_and_never_waited_on(self):
        fifo = self.path("out.pdf")
        os.mkfifo(fifo)
        status, out, err = self.run_front(next(fronts()), ["sanitize", example("form.pdf"), fifo])
        self.assertEqual((status, out), (2, b""))
        self.assertEqual(err, f"quarlen: {fifo}: a named pipe with no reader; nothing written\n")
        # In a batch: that file is refused, the others written.
        out_dir = self.path("dir")
        os.mkdir(out_dir)
        os.mkfifo(os.path.join(out_dir, "form.pdf"))
        status, _, err = self.run_front(next(fronts()), ["sanitize", "-o", out_dir,
                                                         example("form.pdf"), example("clean.pdf")])
        self.assertEqual(status, 2)
        self.assertIn("form.pdf: a named pipe with no reader", err)
        self.assertEqual(sorted(os.listdir(out_dir)), ["clean.pdf", "form.pdf"])
        self.assertEqual(self.scan_report(os.path.join(out_dir, "clean.pdf")), CLEAN)

    def test_a_pipe_with_a_reader_gets_the_copy(self):
        fifo = self.path("out.pdf")
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
        reader.start()
        # A loaded machine (a sanitizer build, a parallel suite) may take
        # seconds to start the reader and each attempt.
        deadline = time.monotonic() + 60
        status = None
        while time.monotonic() < deadline:  # until the reader has the pipe open
            status, _, err = self.run_front(next(fronts()),
                                            ["sanitize", example("javascript.pdf"), fifo])
            if status == 0:
                break
            time.sleep(0.02)
        reader.join(timeout=30)
        self.assertEqual(status, 0, err)
        self.assertTrue(got and got[0].startswith(b"%PDF-"), got[:1])


class ExplainBothFrontsTest(FrontTest):
    """--explain, --format text with it and --fail-on: the module prints
    the program's lines and messages and exits as it does."""

    def files(self):
        import make_examples
        doc = make_examples.document
        many = b" ".join(b"(f%d) 4 0 R" % i for i in range(5000))
        return [
            self.put("goto.pdf", doc("x", b" /OpenAction [3 0 R /Fit]")),
            self.put("launch.pdf", doc("x", b" /OpenAction << /S /Launch /F (calc.exe) >>")),
            # A name with a line break, a byte that is not UTF-8 and one that is.
            self.put("names.pdf", doc("x", b" /Names << /EmbeddedFiles << /Names "
                                           b"[<610a62e9> 4 0 R (\xc3\xa9t\xc3\xa9) 4 0 R] >> >>")),
            # More findings than a report holds: the rest are omitted.
            self.put("many.pdf", doc("x", b" /Names << /EmbeddedFiles << /Names [" + many + b"] >> >>")),
            self.put("broken.pdf", b"no pdf here\n"),
            self.path("missing.pdf"),
        ] + [example(n) for n in sorted(REPORTS)]

    def test_same_lines_messages_and_status(self):
        if not PYTHONPATH and os.environ.get("CI") == "true":
            self.fail("QUARLEN_PYTHONPATH is not set: the module cannot be run")
        if not PYTHONPATH:
            self.skipTest("QUARLEN_PYTHONPATH is not set: no module to compare")
        names = self.files()
        cases = [["--explain"], ["--explain", "--format", "text"], ["--explain", "-i", "-j", "3"],
                 ["--fail-on", "any,-open_action_goto"], ["--fail-on=launch", "-i", "--format", "text"],
                 ["--fail-on", "embedded_files", "--explain", "--summary"],
                 ["--fail-on", "javascript,uri", "--explain", "--format", "text", "-i"],
                 ["--fail-on", "rich_media"], ["--fail-on", "-launch"], ["--fail-on", ""],
                 ["--fail-on", "a b"], ["--fail-on", "any", "--fail-on", "any"], ["--fail-on"]]
        program, module = list(fronts())
        for extra in cases:
            with self.subTest(args=extra):
                args = ["scan", *extra, *names]
                want = self.run_front(program, args)
                got = self.run_front(module, args)
                self.assertEqual(got[0], want[0])
                self.assertEqual(got[1], want[1])
                self.assertEqual(got[2].replace("'python3 -m quarlen --help'", "'quarlen --help'"),
                                 want[2])
        # The lines are what they should be, not only the same.
        _, out, _ = self.run_front(module, ["scan", "--explain", "--format", "text", names[2]])
        self.assertEqual(out.decode(), names[2] + ": 2 embedded files\n"
                         "  embedded_file name_tree name=a?b\u00e9 object 4\n"
                         # A string without a byte-order mark is one byte a character.
                         "  embedded_file name_tree name=\u00c3\u00a9t\u00c3\u00a9 object 4\n")
        _, out, _ = self.run_front(module, ["scan", "--explain", "--format", "text", names[3]])
        self.assertTrue(out.decode().endswith("\n  embedded_file omitted count 904\n"), out[-200:])


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import unittest_main
    unittest_main.main()
