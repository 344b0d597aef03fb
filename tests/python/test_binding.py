"""Tests of the Python binding: results, errors, path types, the way it finds
the library, and calls from several threads at once.

Run by CTest with PYTHONPATH naming the assembled package in the build tree,
QUARLEN_EXAMPLES (the example PDFs) and QUARLEN_BUILT_LIBRARY (the library).
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# The build tree's copy next to the package is what these tests check; an
# override from the caller's environment would hide it.
os.environ.pop("QUARLEN_LIBRARY", None)

import quarlen  # noqa: E402

EXAMPLES = os.environ.get("QUARLEN_EXAMPLES", "examples")
BUILT_LIBRARY = os.environ.get("QUARLEN_BUILT_LIBRARY", "")
sys.path.insert(0, EXAMPLES)
import make_examples  # noqa: E402

REPORTS = make_examples.REPORTS
CLEAN = {"javascript": False, "embedded_files": 0, "auto_actions": 0, "forms": False}
NOT_PDF = "no PDF objects found \u2014 not a PDF: "
ENOENT = os.strerror(2)


def example(name):
    return os.path.join(EXAMPLES, name)


class TempDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quarlen-py-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


class ScanTest(TempDir):
    def test_reports_of_the_examples(self):
        for name, want in REPORTS.items():
            with self.subTest(name=name):
                got = quarlen.scan(example(name))
                self.assertEqual(got, want)
                self.assertIs(type(got["javascript"]), bool)
                self.assertIs(type(got["embedded_files"]), int)

    def test_path_types(self):
        path = example("form.pdf")
        for value in (path, os.fsencode(path), pathlib.Path(path)):
            with self.subTest(type=type(value).__name__):
                self.assertEqual(quarlen.scan(value), REPORTS["form.pdf"])

    def test_errors_carry_the_library_message_and_the_path(self):
        missing = self.path("missing.pdf")
        text = self.put("notes.txt", b"just words\n")
        cases = [
            (missing, f"cannot open {missing}: {ENOENT}"),
            (os.fsencode(missing), f"cannot open {missing}: {ENOENT}"),
            (pathlib.Path(missing), f"cannot open {missing}: {ENOENT}"),
            (self.put("empty.pdf", b""), "empty input file: " + self.path("empty.pdf")),
            (text, NOT_PDF + text),
        ]
        for value, message in cases:
            with self.subTest(value=value):
                with self.assertRaises(quarlen.QuarlenError) as caught:
                    quarlen.scan(value)
                self.assertEqual(caught.exception.message, message)
                self.assertEqual(str(caught.exception), message)
                self.assertEqual(caught.exception.path, value)

    def test_non_utf8_path_bytes(self):
        raw = os.path.join(os.fsencode(self.dir), b"caf\xe9.pdf")
        with open(raw, "wb") as f:
            f.write(b"not a pdf")
        with self.assertRaises(quarlen.QuarlenError) as caught:
            quarlen.scan(raw)
        self.assertEqual(caught.exception.message,
                         NOT_PDF + raw.decode("utf-8", "replace"))
        shutil.copy(example("clean.pdf"), raw)
        self.assertEqual(quarlen.scan(raw), CLEAN)

    def test_bad_arguments_never_reach_the_library(self):
        # A NUL would silently cut the path short inside C.
        for value, error in [(example("clean.pdf") + "\0x", ValueError),
                             (b"a\0b", ValueError), (42, TypeError), (None, TypeError)]:
            with self.subTest(value=value):
                with self.assertRaises(error):
                    quarlen.scan(value)

    def test_error_is_an_exception_subclass(self):
        self.assertTrue(issubclass(quarlen.QuarlenError, Exception))


class SanitizeTest(TempDir):
    # (example, mode, report of the result)
    CASES = [
        ("javascript.pdf", "full", CLEAN),
        ("attachment.pdf", "full", CLEAN),
        ("actions.pdf", "full", CLEAN),
        ("form.pdf", "full", CLEAN),
        ("javascript.pdf", "js", CLEAN),
        ("attachment.pdf", "attachments", CLEAN),
        ("actions.pdf", "actions", CLEAN),
        ("form.pdf", "js", REPORTS["form.pdf"]),
        ("javascript.pdf", "actions", dict(CLEAN, javascript=True)),
    ]

    def test_modes(self):
        for name, mode, want in self.CASES:
            with self.subTest(name=name, mode=mode):
                out = self.path(f"{mode}-{name}")
                self.assertIsNone(quarlen.sanitize(example(name), out, mode=mode))
                self.assertEqual(quarlen.scan(out), want)

    def test_default_mode_is_full_and_paths_may_be_any_type(self):
        out = pathlib.Path(self.dir) / "out.pdf"
        quarlen.sanitize(os.fsencode(example("attachment.pdf")), out)
        self.assertEqual(quarlen.scan(out), CLEAN)

    def test_in_place(self):
        path = shutil.copy(example("javascript.pdf"), self.path("doc.pdf"))
        quarlen.sanitize(path, path)
        self.assertEqual(quarlen.scan(path), CLEAN)

    def test_failures(self):
        missing = self.path("missing.pdf")
        cases = [
            (missing, self.path("out.pdf"), f"cannot open {missing}: {ENOENT}"),
            (example("clean.pdf"), self.path("no/such/dir/out.pdf"),
             f"cannot open output file {self.path('no/such/dir/out.pdf')}: {ENOENT}"),
        ]
        for src, dst, message in cases:
            with self.subTest(src=src, dst=dst):
                with self.assertRaises(quarlen.QuarlenError) as caught:
                    quarlen.sanitize(src, dst)
                self.assertEqual(caught.exception.message, message)
                self.assertEqual(caught.exception.path, src)
                self.assertFalse(os.path.exists(dst))

    def test_unknown_mode_writes_nothing(self):
        out = self.path("out.pdf")
        for mode in ("FULL", "forms", "", None, 15):
            with self.subTest(mode=mode):
                with self.assertRaises(ValueError):
                    quarlen.sanitize(example("clean.pdf"), out, mode=mode)
        self.assertFalse(os.path.exists(out))

    def test_mode_names(self):
        self.assertEqual(sorted(quarlen.MODES), ["actions", "attachments", "full", "js"])


class ThreadTest(TempDir):
    """The library shares one report buffer and one error buffer; without
    the binding's lock, threads would read each other's results."""

    THREADS = 8
    ROUNDS = 60

    def hammer(self, work):
        failures = []
        start = threading.Barrier(self.THREADS)

        def body(index):
            start.wait()
            try:
                for round_ in range(self.ROUNDS):
                    work(index, round_)
            except Exception as err:  # reported below, on the main thread
                failures.append(f"thread {index}: {err!r}")

        threads = [threading.Thread(target=body, args=(i,)) for i in range(self.THREADS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=120)
        self.assertEqual(failures, [])

    def test_each_thread_gets_its_own_error(self):
        def work(index, round_):
            path = self.path(f"missing-{index}-{round_}.pdf")
            try:
                quarlen.scan(path)
            except quarlen.QuarlenError as err:
                assert err.message == f"cannot open {path}: {ENOENT}", err.message
            else:
                raise AssertionError("scan of a missing file succeeded")

        self.hammer(work)

    def test_each_thread_gets_its_own_report(self):
        names = list(REPORTS)

        def work(index, round_):
            name = names[(index + round_) % len(names)]
            got = quarlen.scan(example(name))
            assert got == REPORTS[name], (name, got)

        self.hammer(work)

    def test_sanitize_and_scan_mixed(self):
        def work(index, round_):
            out = self.path(f"out-{index}.pdf")
            if round_ % 2:
                quarlen.sanitize(example("javascript.pdf"), out, mode="js")
                assert quarlen.scan(out) == CLEAN
            else:
                assert quarlen.scan(example("form.pdf")) == REPORTS["form.pdf"]

        self.hammer(work)


class LibraryLookupTest(TempDir):
    """How the package finds the library, each in a fresh interpreter."""

    def run_python(self, package_parent, code, **env):
        full_env = {k: v for k, v in os.environ.items()
                    if k not in ("QUARLEN_LIBRARY", "LD_LIBRARY_PATH")}
        full_env.update(env, PYTHONPATH=package_parent)
        return subprocess.run([sys.executable, "-B", "-c", code], env=full_env,
                              capture_output=True, text=True, timeout=60)

    def bare_package(self):
        """A copy of the package without the library beside it."""
        source = os.path.dirname(quarlen.__file__)
        target = os.path.join(self.dir, "site", "quarlen")
        shutil.copytree(source, target, ignore=shutil.ignore_patterns("*.so*", "__pycache__"))
        return os.path.dirname(target)

    PROBE = ("import quarlen\n"
             "try:\n    quarlen.scan('/nonexistent.pdf')\n"
             "except quarlen.QuarlenError as e:\n    print(e.message)\n"
             "print(quarlen._lib._name)\n")

    def setUp(self):
        super().setUp()
        if not BUILT_LIBRARY:
            self.skipTest("QUARLEN_BUILT_LIBRARY not set")

    def test_next_to_the_package(self):
        here = os.path.dirname(os.path.dirname(quarlen.__file__))
        p = self.run_python(here, self.PROBE)
        self.assertEqual(p.returncode, 0, p.stderr)
        message, name = p.stdout.splitlines()
        self.assertEqual(message, f"cannot open /nonexistent.pdf: {ENOENT}")
        self.assertEqual(name, os.path.join(os.path.dirname(quarlen.__file__), "libquarlen.so.1"))

    def test_through_quarlen_library(self):
        p = self.run_python(self.bare_package(), self.PROBE, QUARLEN_LIBRARY=BUILT_LIBRARY)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.splitlines(), [f"cannot open /nonexistent.pdf: {ENOENT}", BUILT_LIBRARY])

    def test_on_the_system_search_path(self):
        p = self.run_python(self.bare_package(), self.PROBE,
                            LD_LIBRARY_PATH=os.path.dirname(BUILT_LIBRARY))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.splitlines(), [f"cannot open /nonexistent.pdf: {ENOENT}", "libquarlen.so.1"])

    def test_a_wrong_override_is_an_error_not_a_fallback(self):
        code = ("import quarlen\n"
                "try:\n    quarlen.scan('x.pdf')\n"
                "except OSError as e:\n    print(e)\n")
        here = os.path.dirname(os.path.dirname(quarlen.__file__))
        p = self.run_python(here, code, QUARLEN_LIBRARY=self.path("nope.so"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("QUARLEN_LIBRARY", p.stdout)
        self.assertIn(self.path("nope.so"), p.stdout)

    def test_import_needs_no_library(self):
        p = self.run_python(self.bare_package(), "import quarlen; print(quarlen.__version__)")
        self.assertEqual((p.returncode, p.stdout), (0, "1.0.0\n"), p.stderr)


class OutputPathTest(TempDir):
    def test_a_named_pipe_without_reader_is_refused_at_once(self):
        fifo = self.path("out.pdf")
        os.mkfifo(fifo)
        with self.assertRaises(quarlen.QuarlenError) as caught:
            quarlen.sanitize(example("form.pdf"), fifo)  # would wait for ever in the open
        self.assertEqual(caught.exception.message,
                         f"{fifo}: a named pipe with no reader; nothing written")

    def test_a_named_pipe_with_a_reader_gets_the_copy(self):
        fifo = self.path("out.pdf")
        os.mkfifo(fifo)
        got = []
        reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
        reader.start()
        for _ in range(500):  # until the reader has the pipe open
            try:
                quarlen.sanitize(example("javascript.pdf"), fifo)
                break
            except quarlen.QuarlenError:
                time.sleep(0.02)
        reader.join(timeout=30)
        self.assertTrue(got and got[0].startswith(b"%PDF-"), got[:1])

    def test_output_messages_carry_the_reason(self):
        cases = [
            (self.dir, f"cannot open output file {self.dir}: {os.strerror(21)}"),  # EISDIR
            (self.path("no/dir/out.pdf"), f"cannot open output file {self.path('no/dir/out.pdf')}: "
                                          f"{ENOENT}"),
            (os.path.join(example("clean.pdf"), "x.pdf"),
             f"cannot open output file {os.path.join(example('clean.pdf'), 'x.pdf')}: "
             f"{os.strerror(20)}"),  # ENOTDIR
        ]
        for dst, message in cases:
            with self.subTest(dst=dst):
                with self.assertRaises(quarlen.QuarlenError) as caught:
                    quarlen.sanitize(example("form.pdf"), dst)
                self.assertEqual(caught.exception.message, message)


class LocaleTest(TempDir):
    """Python sets the user's locale at start-up: under a Latin-1 locale, in
    which byte 0xE9 is a letter, a file with that byte before an object
    header reads as in the C locale."""

    def test_latin1_reads_as_the_c_locale(self):
        locales = os.path.join(self.dir, "locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-i", "fr_FR", "-f", "ISO-8859-1",
                               os.path.join(locales, "fr_FR.ISO-8859-1")],
                              capture_output=True) if shutil.which("localedef") else None
        if made is None or made.returncode != 0:
            if os.environ.get("CI") == "true":
                self.fail("localedef with the fr_FR sources (locales) is required in CI")
            self.skipTest("localedef or the fr_FR locale sources (package locales) missing")
        pdf = (b"%PDF-1.4\n\xe91 0 obj\n<< /Type /Catalog /Pages 2 0 R /OpenAction"
               b" << /S /JavaScript /JS (x) >> >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids []"
               b" /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n")
        path = os.path.join(self.dir, "e9.pdf")
        with open(path, "wb") as f:
            f.write(pdf)
        here = quarlen.scan(path)
        self.assertTrue(here["javascript"])
        env = dict(os.environ, LOCPATH=locales, LC_ALL="fr_FR.ISO-8859-1")
        code = ("import locale, sys, quarlen\n"
                "locale.setlocale(locale.LC_ALL, '')\n"
                "assert locale.setlocale(locale.LC_CTYPE) == 'fr_FR.ISO-8859-1', locale.setlocale(locale.LC_CTYPE)\n"
                "print(quarlen.scan(sys.argv[1]))\n")
        p = subprocess.run([sys.executable, "-c", code, path], env=env, capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.strip(), str(here))


class ExplainTest(TempDir):
    """explain(): the findings behind a report, typed, and the policy that
    decides from them."""

    def test_findings_add_up_to_the_report(self):
        for name in sorted(os.listdir(EXAMPLES)):
            if not name.endswith(".pdf"):
                continue
            e = quarlen.explain(example(name))
            self.assertEqual(e.report, quarlen.scan(example(name)), name)
            self.assertFalse(e.truncated)
            total = {}
            for f in e.findings:
                self.assertIsInstance(f, quarlen.Finding)
                total[f.kind] = total.get(f.kind, 0) + f.count
            self.assertEqual(e.report["embedded_files"], total.get("embedded_file", 0), name)
            self.assertEqual(e.report["auto_actions"], total.get("auto_action", 0), name)
            self.assertEqual(e.report["javascript"], "javascript" in total, name)
            self.assertEqual(e.report["forms"], "form" in total, name)

    def test_policy(self):
        goto = self.put("goto.pdf", make_examples.document("x", b" /OpenAction [3 0 R /Fit]"))
        launch = self.put("launch.pdf", make_examples.document(
            "x", b" /OpenAction << /S /Launch /F (calc.exe) >>"))
        e = quarlen.explain(goto)
        self.assertEqual(e.findings, [quarlen.Finding(kind="auto_action", trigger="document_open",
                                                      action="destination", object=1)])
        self.assertTrue(e.failed)  # the default: anything reported
        gateway = "any,-open_action_goto"
        self.assertFalse(quarlen.explain(goto, fail_on=gateway).failed)
        self.assertTrue(quarlen.explain(launch, fail_on=gateway).failed)
        self.assertTrue(quarlen.explain(launch, fail_on=["launch"]).failed)
        self.assertFalse(quarlen.explain(launch).fails("javascript,uri"))
        for bad in ("", "-open_action_goto", "a b"):
            with self.assertRaises(ValueError):
                quarlen.explain(goto, fail_on=bad)
        with self.assertRaises(quarlen.QuarlenError):
            quarlen.explain(self.path("missing.pdf"))

    def test_embedded_files_say_their_size(self):
        e = quarlen.explain(example("attachment.pdf"))
        self.assertEqual([(f.name, f.size, f.size_from) for f in e.findings],
                         [("hello.txt", 29, "decoded"), ("notes.txt", 28, "decoded")])
        goto = self.put("goto.pdf", make_examples.document("x", b" /OpenAction [3 0 R /Fit]"))
        self.assertEqual([(f.size, f.size_from) for f in quarlen.explain(goto).findings],
                         [(None, None)])


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
    import unittest_main
    unittest_main.main()
