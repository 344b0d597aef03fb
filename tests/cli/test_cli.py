"""Tests of the quarlen program: exit codes, output lines, batches, errors.

Run by CTest with QUARLEN_CLI (the program), QUARLEN_EXAMPLES (the example
PDFs and their generator) and QUARLEN_SCAN_EXAMPLE (the C example program).
"""

import fcntl
import json
import os
import pty
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

CLI = os.environ.get("QUARLEN_CLI", "quarlen")
EXAMPLES = os.environ.get("QUARLEN_EXAMPLES", "examples")
SCAN_EXAMPLE = os.environ.get("QUARLEN_SCAN_EXAMPLE", "")
sys.path.insert(0, EXAMPLES)
import make_examples  # noqa: E402  (the expected reports live beside the files)

REPORTS = make_examples.REPORTS
CLEAN = {"javascript": False, "embedded_files": 0, "auto_actions": 0, "forms": False}
HINT = "; try 'quarlen --help'"
NOT_PDF = "no PDF objects found \u2014 not a PDF: "
ENOENT = os.strerror(2)


def cannot_open(path, reason=ENOENT):
    """The message for an input that cannot be opened: the system's reason
    after the name."""
    return f"cannot open {path}: {reason}"


def example(name):
    return os.path.join(EXAMPLES, name)


def run(*args, stdin=subprocess.DEVNULL, cwd=None):
    """Runs the program; returns (exit status, stdout bytes, stderr text)."""
    p = subprocess.run([CLI, *args], stdin=stdin, capture_output=True, cwd=cwd, timeout=60)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def run_on_terminal(*args, columns=500):
    """Runs the program with stderr on a pseudo-terminal of the given width;
    returns (status, stdout bytes, everything written to the terminal)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    try:
        p = subprocess.Popen([CLI, *args], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        slave = -1
        screen = bytearray()
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: the program closed the terminal
                break
            if not chunk:
                break
            screen += chunk
        out = p.stdout.read()
        p.stdout.close()
        return p.wait(timeout=60), out, screen.decode("utf-8", "replace")
    finally:
        os.close(master)
        if slave >= 0:
            os.close(slave)


def require_tool(test, name):
    """Skips the test when a reader is missing, but fails it in CI."""
    if shutil.which(name):
        return
    if os.environ.get("CI") == "true":
        test.fail(f"{name} is required when CI=true")
    test.skipTest(f"{name} not installed")


def lines_of(out):
    """stdout as JSON objects, one per line; every line must be strict,
    valid UTF-8 JSON."""
    text = out.decode("utf-8")  # raises on invalid UTF-8
    assert text.endswith("\n"), repr(text)
    return [json.loads(line) for line in text.splitlines()]


class Workdir(unittest.TestCase):
    """A fresh temporary directory per test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quarlen-cli-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def put(self, name, data):
        """Writes a file; a bytes name gives a bytes path."""
        if isinstance(name, bytes):
            path = os.path.join(os.fsencode(self.dir), name)
        else:
            path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def copy_example(self, name, as_name=None):
        with open(example(name), "rb") as f:
            return self.put(as_name or name, f.read())

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def scan_report(self, path):
        status, out, err = run("scan", path)
        self.assertIn(status, (0, 1), err)
        line = json.loads(out)
        self.assertEqual(line.pop("file"), path)
        return line

    def assert_no_temp_left(self, directory):
        leftovers = [n for n in os.listdir(directory) if ".quarlen-" in n]
        self.assertEqual(leftovers, [])


class UsageTest(unittest.TestCase):
    def test_usage_errors_exit_2_with_one_line_hint(self):
        cases = [
            [],
            ["frob"],
            ["--bogus"],
            ["scan"],
            ["scan", "--bogus", "a.pdf"],
            ["scan", "--js", "a.pdf"],
            ["scan", "-o", "d", "a.pdf"],
            ["sanitize"],
            ["sanitize", "a.pdf"],
            ["sanitize", "a.pdf", "b.pdf", "c.pdf"],
            ["sanitize", "--js", "--full", "a.pdf", "b.pdf"],
            ["sanitize", "-o"],
            ["sanitize", "-o", "d"],
            ["sanitize", "-o", "d", "-o", "e", "a.pdf"],
            ["scan", "--all-files", "a.pdf"],             # chooses files of -r only
            ["scan", "-rx", "a.pdf"],                     # an unknown letter in a bundle
            ["scan", "-rj"],                              # a bundle's -j without its value
            ["scan", "-", "-"],                           # standard input read once
            ["scan", "--files-from", "-", "-"],           # ... and as one thing
            ["sanitize", "a.pdf", "-"],                   # sanitize writes named files only
            ["sanitize", "-", "b.pdf"],
            ["sanitize", "-o", "d", "-"],
            ["sanitize", "-i", "a.pdf", "b.pdf"],         # -i chooses scan's lines
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual(status, 2)
                self.assertEqual(out, b"")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("quarlen: "), err)
                self.assertTrue(err.endswith(HINT + "\n"), err)

    def test_usage_hints_name_the_way_out(self):
        cases = [
            (["scan", "--all-files", "d"], "--all-files belongs to -r"),
            (["scan", "-rx", "d"], "unknown option '-x' in '-rx'"),
            (["sanitize", "a.pdf", "-"], "'-' (standard input or output) is not one"),
        ]
        for args, needle in cases:
            with self.subTest(args=args):
                self.assertIn(needle, run(*args)[2])

    def test_help_anywhere_before_double_dash(self):
        for args in (["--help"], ["-h"], ["scan", "--help"], ["sanitize", "x", "--help"]):
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual((status, err), (0, ""))
                text = out.decode()
                self.assertTrue(text.startswith("Usage: quarlen scan"))
                for needle in ("Exit status", "--attachments", "-o, --output-dir", "\\ufffd"):
                    self.assertIn(needle, text)

    def test_version(self):
        for flag in ("--version", "-V"):
            self.assertEqual(run(flag), (0, b"quarlen 1.0.0\n", ""))

    def test_double_dash_makes_options_file_names(self):
        status, out, err = run("scan", "--", "--help")
        self.assertEqual(status, 2)
        self.assertEqual(lines_of(out), [{"file": "--help", "error": cannot_open("--help")}])
        self.assertEqual(err, f"quarlen: {cannot_open('--help')}\n")


class ScanTest(Workdir):
    def test_one_file_gets_the_line_of_a_batch(self):
        # One shape however many files: xargs -n 2 can leave a last chunk
        # of one, whose line must name its file as the others do.
        for name, want in REPORTS.items():
            with self.subTest(name=name):
                status, out, err = run("scan", example(name))
                self.assertEqual(err, "")
                self.assertEqual(status, 0 if want == CLEAN else 1)
                self.assertEqual(out.count(b"\n"), 1)
                self.assertNotIn(b" ", out)  # the library's compact text, untouched
                self.assertEqual(lines_of(out), [{"file": example(name), **want}])
                self.assertEqual(run("scan", example(name), example(name))[1], out * 2)

    def test_one_file_that_fails(self):
        text = self.put("notes.txt", b"just some words\n")
        empty = self.put("empty.pdf", b"")
        missing = self.path("missing.pdf")
        cases = [
            (missing, cannot_open(missing)),
            (empty, "empty input file: " + empty),
            (text, NOT_PDF + text),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                status, out, err = run("scan", path)
                self.assertEqual((status, err), (2, f"quarlen: {message}\n"))
                self.assertEqual(lines_of(out), [{"file": path, "error": message}])

    def test_several_files_one_line_each_in_order(self):
        names = list(REPORTS)
        status, out, err = run("scan", *[example(n) for n in names])
        self.assertEqual((status, err), (1, ""))
        got = lines_of(out)
        self.assertEqual([g["file"] for g in got], [example(n) for n in names])
        for name, line in zip(names, got):
            self.assertEqual(line, {"file": example(name), **REPORTS[name]})
        self.assertTrue(out.startswith(b'{"file":'))

    def test_exit_status_of_a_batch(self):
        clean, js = example("clean.pdf"), example("javascript.pdf")
        missing = self.path("missing.pdf")
        cases = [
            ([clean, clean], 0),
            ([clean, js], 1),
            ([js, clean], 1),
            ([clean, missing], 2),
            ([js, missing, clean], 2),  # a failure outranks active content
        ]
        for files, want in cases:
            with self.subTest(files=files):
                status, out, err = run("scan", *files)
                self.assertEqual(status, want, err)
                self.assertEqual(len(lines_of(out)), len(files))

    def test_failed_file_in_a_batch_is_reported_and_the_rest_scanned(self):
        missing = self.path("missing.pdf")
        status, out, err = run("scan", missing, example("javascript.pdf"))
        self.assertEqual(status, 2)
        self.assertEqual(err, f"quarlen: {cannot_open(missing)}\n")
        first, second = lines_of(out)
        self.assertEqual(first, {"file": missing, "error": cannot_open(missing)})
        self.assertEqual(second["file"], example("javascript.pdf"))
        self.assertEqual(second["javascript"], True)

    # Names that would break a line of JSON written naively.
    AWKWARD_NAMES = [
        b'quote"d.pdf',
        b"back\\slash.pdf",
        b"new\nline.pdf",
        b"tab\tand\rcr.pdf",
        b"ctl\x01\x1f\x7f.pdf",
        b"latin1-\xe9t\xe9.pdf",
        b"bad-\xff\xfe.pdf",
        b"cut-\xe2\x82.pdf",       # a sequence that stops early
        b"overlong-\xc0\xaf.pdf",
        b"surrogate-\xed\xa0\x80.pdf",
        "caf\u00e9 \u2713 \U0001f600.pdf".encode(),
    ]

    def test_every_name_gives_valid_json(self):
        paths = [self.put(n, b"not a pdf\n") for n in self.AWKWARD_NAMES]
        status, out, _ = run("scan", *paths)
        self.assertEqual(status, 2)
        got = lines_of(out)
        self.assertEqual(len(got), len(paths))
        for path, line in zip(paths, got):
            shown = path.decode("utf-8", "replace")
            self.assertEqual(line["file"], shown)
            self.assertEqual(line["error"], NOT_PDF + shown)

    def test_names_of_clean_files_give_valid_json(self):
        paths = [self.copy_example("clean.pdf", n) for n in self.AWKWARD_NAMES]
        status, out, err = run("scan", *paths)
        self.assertEqual(status, 0, err)
        for path, line in zip(paths, lines_of(out)):
            self.assertEqual(line, {"file": path.decode("utf-8", "replace"), **CLEAN})


class ProgressTest(Workdir):
    def test_batch_on_a_terminal_shows_progress(self):
        files = [example("clean.pdf"), example("form.pdf"), self.path("gone.pdf")]
        status, out, screen = run_on_terminal("scan", *files)
        self.assertEqual(status, 2)
        self.assertEqual(len(lines_of(out)), 3)
        self.assertIn("0/3 done, scanning " + files[0], screen)
        self.assertIn("2/3 done, scanning " + files[2], screen)
        self.assertIn("quarlen: cannot open " + files[2], screen)
        # Nothing of the progress line is left standing at the end.
        self.assertEqual(re.split(r"\r\n|\r\x1b\[K", screen)[-1], "", repr(screen[-40:]))

    def test_sanitize_batch_on_a_terminal_shows_progress(self):
        out_dir = self.path("out")
        os.mkdir(out_dir)
        files = [example("clean.pdf"), example("form.pdf")]
        _, _, screen = run_on_terminal("sanitize", "-o", out_dir, *files)
        self.assertIn("1/2 done, sanitizing " + files[1], screen)

    def test_long_names_are_cut_to_the_terminal_width(self):
        long_name = self.path("x" * 150 + "-end.pdf")
        _, _, screen = run_on_terminal("scan", example("clean.pdf"), long_name, columns=60)
        shown = [line for line in screen.split("\r\x1b[K") if "done" in line]
        self.assertEqual(len(shown), 2, screen)
        for line in shown:
            self.assertLess(len(line), 60, line)
        self.assertTrue(shown[1].startswith("quarlen: 1/2 done, scanning ..."), shown[1])
        self.assertTrue(shown[1].endswith("-end.pdf"), shown[1])

    def test_no_progress_when_quiet_alone_or_not_on_a_terminal(self):
        two = [example("clean.pdf"), example("form.pdf")]
        for label, args in [("quiet", ["scan", "--quiet", *two]),
                            ("-q", ["scan", "-q", *two]),
                            ("one file", ["scan", two[0]])]:
            with self.subTest(label):
                _, _, screen = run_on_terminal(*args)
                self.assertNotIn("done", screen)
                self.assertNotIn("\r", screen.replace("\r\n", "\n"))
        _, _, err = run("scan", *two)
        self.assertEqual(err, "")


class SanitizeTest(Workdir):
    # (example, mode flag, the report of the result)
    MODES = [
        ("javascript.pdf", [], CLEAN),
        ("javascript.pdf", ["--full"], CLEAN),
        ("attachment.pdf", ["--full"], CLEAN),
        ("actions.pdf", ["--full"], CLEAN),
        ("form.pdf", ["--full"], CLEAN),
        ("javascript.pdf", ["--js"], CLEAN),
        ("attachment.pdf", ["--attachments"], CLEAN),
        ("actions.pdf", ["--actions"], CLEAN),
        # Each single mode leaves the other kinds alone.
        ("form.pdf", ["--js"], REPORTS["form.pdf"]),
        ("attachment.pdf", ["--actions"], REPORTS["attachment.pdf"]),
        ("actions.pdf", ["--attachments"], REPORTS["actions.pdf"]),
        # Without the open action the script object is still there.
        ("javascript.pdf", ["--actions"], dict(CLEAN, javascript=True)),
    ]

    def test_modes(self):
        for name, flags, want in self.MODES:
            with self.subTest(name=name, flags=flags):
                out = self.path(f"{name}{''.join(flags)}.pdf")
                self.assertEqual(run("sanitize", *flags, example(name), out), (0, b"", ""))
                self.assertEqual(self.scan_report(out), want)

    def test_output_is_a_valid_pdf(self):
        require_tool(self, "qpdf")
        for name in REPORTS:
            with self.subTest(name=name):
                out = self.path(name)
                self.assertEqual(run("sanitize", example(name), out)[0], 0)
                check = subprocess.run(["qpdf", "--check", out], capture_output=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_failure_leaves_no_file_and_keeps_an_existing_one(self):
        text = self.put("notes.txt", b"just some words\n")
        out = self.path("out", "result.pdf")
        os.mkdir(self.path("out"))
        self.assertEqual(run("sanitize", text, out), (2, b"", f"quarlen: {NOT_PDF}{text}\n"))
        self.assertFalse(os.path.exists(out))
        self.put("out/result.pdf", b"precious")
        self.assertEqual(run("sanitize", text, out)[0], 2)
        self.assertEqual(self.read(out), b"precious")
        self.assert_no_temp_left(self.path("out"))

    def test_failed_in_place_run_keeps_the_input(self):
        text = self.put("notes.pdf", b"just some words\n")
        self.assertEqual(run("sanitize", text, text)[0], 2)
        self.assertEqual(self.read(text), b"just some words\n")
        self.assert_no_temp_left(self.dir)

    def test_in_place_when_out_names_in(self):
        path = self.copy_example("javascript.pdf")
        self.assertEqual(run("sanitize", "--js", path, path), (0, b"", ""))
        self.assertEqual(self.scan_report(path), CLEAN)
        self.assert_no_temp_left(self.dir)

    def test_replaced_output_keeps_its_mode_and_a_link_stays_a_link(self):
        target = self.put("target.pdf", b"old")
        os.chmod(target, 0o640)
        link = self.path("link.pdf")
        os.symlink("target.pdf", link)
        self.assertEqual(run("sanitize", example("form.pdf"), link)[0], 0)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual(self.scan_report(target), CLEAN)

    def test_output_that_cannot_be_written(self):
        missing_dir = self.path("no", "such", "dir", "out.pdf")
        cases = [
            (missing_dir, f"quarlen: cannot open output file {missing_dir}: {ENOENT}\n"),
            (self.dir, f"quarlen: cannot open output file {self.dir}: {os.strerror(21)}"
                       " (use -o DIR to write into a directory)\n"),
        ]
        for out, message in cases:
            with self.subTest(out=out):
                self.assertEqual(run("sanitize", example("clean.pdf"), out), (2, b"", message))
        self.assertEqual(os.listdir(self.dir), [])

    def test_missing_input(self):
        missing, out = self.path("missing.pdf"), self.path("out.pdf")
        self.assertEqual(run("sanitize", missing, out), (2, b"", f"quarlen: {cannot_open(missing)}\n"))
        self.assertEqual(os.listdir(self.dir), [])


class BatchTest(Workdir):
    def setUp(self):
        super().setUp()
        self.out = self.path("out")
        os.mkdir(self.out)

    def test_writes_each_file_under_its_own_name(self):
        names = list(REPORTS)
        status, stdout, err = run("sanitize", "-o", self.out, *[example(n) for n in names])
        self.assertEqual((status, stdout, err), (0, b"", ""))
        self.assertEqual(sorted(os.listdir(self.out)), sorted(names))
        for name in names:
            self.assertEqual(self.scan_report(os.path.join(self.out, name)), CLEAN)

    def test_option_spellings_and_mode(self):
        for args in (["-o", self.out], [f"-o{self.out}"], ["--output-dir", self.out],
                     [f"--output-dir={self.out}"]):
            with self.subTest(args=args):
                shutil.rmtree(self.out)
                os.mkdir(self.out)
                status, _, err = run("sanitize", "--actions", *args, example("javascript.pdf"))
                self.assertEqual(status, 0, err)
                written = os.path.join(self.out, "javascript.pdf")
                self.assertEqual(self.scan_report(written), dict(CLEAN, javascript=True))

    def test_refuses_to_overwrite_its_inputs(self):
        a = self.copy_example("clean.pdf", "in/a.pdf")
        b = self.copy_example("form.pdf", "in/b.pdf")
        before = self.read(a)
        status, _, err = run("sanitize", "-o", self.path("in"), a, b)
        self.assertEqual(status, 2)
        self.assertEqual(err.count("would overwrite an input"), 2, err)
        self.assertEqual(self.read(a), before)
        self.assert_no_temp_left(self.path("in"))

    def test_refuses_an_output_that_is_another_input(self):
        a = self.copy_example("clean.pdf", "a.pdf")
        other = self.copy_example("form.pdf", "out/a.pdf")  # where a.pdf would go
        before = self.read(other)
        status, _, err = run("sanitize", "-o", self.out, a, other)
        self.assertEqual(status, 2)
        self.assertIn(f"quarlen: {a}: skipped, {self.out}/a.pdf would overwrite an input", err)
        self.assertEqual(self.read(other), before)

    def test_second_input_of_the_same_name_is_refused_others_go_on(self):
        first = self.copy_example("javascript.pdf", "x/doc.pdf")
        second = self.copy_example("clean.pdf", "y/doc.pdf")
        status, _, err = run("sanitize", "-o", self.out, first, second, example("form.pdf"))
        self.assertEqual(status, 2)
        self.assertEqual(err, f"quarlen: {second}: skipped, an earlier input has the same name doc.pdf\n")
        self.assertEqual(sorted(os.listdir(self.out)), ["doc.pdf", "form.pdf"])

    def test_a_failing_file_does_not_stop_the_batch(self):
        bad = self.put("bad.pdf", b"not a pdf\n")
        missing = self.path("missing.pdf")
        status, _, err = run("sanitize", "-o", self.out, bad, missing, example("clean.pdf"))
        self.assertEqual(status, 2)
        self.assertEqual(err, f"quarlen: {NOT_PDF}{bad}\nquarlen: {cannot_open(missing)}\n")
        self.assertEqual(os.listdir(self.out), ["clean.pdf"])

    def test_output_directory_is_made_as_needed(self):
        made = self.path("new", "deeper", "out")
        self.assertEqual(run("sanitize", "-o", made, example("form.pdf")), (0, b"", ""))
        self.assertEqual(self.scan_report(os.path.join(made, "form.pdf")), CLEAN)
        a_file = example("clean.pdf")
        under_file = os.path.join(a_file, "sub")
        for target, message in [(a_file, f"cannot write into {a_file}: {os.strerror(20)}"),
                                (under_file, f"cannot make directory {under_file}: {os.strerror(20)}")]:
            with self.subTest(target=target):
                status, _, err = run("sanitize", "-o", target, example("form.pdf"))
                self.assertEqual(status, 2)
                self.assertEqual(err, f"quarlen: {message}\n")

    def test_input_without_a_file_name(self):
        status, _, err = run("sanitize", "-o", self.out, "/")
        self.assertEqual(status, 2)
        self.assertEqual(err, f"quarlen: /: no file name to write under {self.out}\n")


class ExamplesTest(Workdir):
    def test_generator_reproduces_the_committed_files(self):
        script = os.path.join(EXAMPLES, "make_examples.py")
        subprocess.run([sys.executable, script, self.dir], check=True)
        for name in REPORTS:
            with self.subTest(name=name):
                self.assertEqual(self.read(self.path(name)), self.read(example(name)))

    def test_examples_are_well_formed(self):
        require_tool(self, "qpdf")
        for name in REPORTS:
            with self.subTest(name=name):
                check = subprocess.run(["qpdf", "--check", example(name)], capture_output=True)
                self.assertEqual(check.returncode, 0, check.stdout)

    def test_c_example_program(self):
        if not SCAN_EXAMPLE:
            self.skipTest("QUARLEN_SCAN_EXAMPLE not set")
        p = subprocess.run([SCAN_EXAMPLE, example("javascript.pdf")], capture_output=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(json.loads(p.stdout), REPORTS["javascript.pdf"])
        missing = self.path("missing.pdf")
        p = subprocess.run([SCAN_EXAMPLE, missing], capture_output=True)
        self.assertEqual((p.returncode, p.stdout), (1, b""))
        self.assertEqual(p.stderr.decode(), f"cannot open {missing}\n")


class ExplainPolicyTest(Workdir):
    """--explain tells why a file was flagged; --fail-on lets a pipeline
    decide from that which files exit 1."""

    def files(self):
        goto = self.put("goto.pdf", make_examples.document("x", b" /OpenAction [3 0 R /Fit]"))
        launch = self.put("launch.pdf", make_examples.document(
            "x", b" /OpenAction << /S /Launch /F (calc.exe) >>"))
        return goto, launch

    def test_explain_lines_add_up_to_the_plain_report(self):
        names = [example(n) for n in sorted(REPORTS)]
        status, plain, _ = run("scan", *names)
        status2, explained, err = run("scan", "--explain", *names)
        self.assertEqual(status, status2, err)
        for p, e in zip(lines_of(plain), lines_of(explained)):
            findings = e.pop("findings")
            self.assertIs(e.pop("truncated"), False)
            self.assertEqual(p, e)
            counts = {}
            for f in findings:
                counts[f["kind"]] = counts.get(f["kind"], 0) + f.get("count", 1)
            self.assertEqual(p["embedded_files"], counts.get("embedded_file", 0), p["file"])
            self.assertEqual(p["auto_actions"], counts.get("auto_action", 0), p["file"])
            self.assertEqual(p["javascript"], "javascript" in counts, p["file"])
            self.assertEqual(p["forms"], "form" in counts, p["file"])

    def test_explain_says_what_and_where(self):
        goto, launch = self.files()
        _, out, _ = run("scan", "--explain", goto, launch)
        got = [line["findings"] for line in lines_of(out)]
        self.assertEqual(got, [
            [{"kind": "auto_action", "trigger": "document_open", "action": "destination", "object": 1}],
            [{"kind": "auto_action", "trigger": "document_open", "action": "Launch", "object": 1}]])
        _, text, _ = run("scan", "--explain", "--format", "text", launch)
        self.assertEqual(text.decode(), launch + ": 1 automatic action\n"
                         "  auto_action document_open Launch object 1\n")
        # An embedded file says its size and whence it is known.
        _, text, _ = run("scan", "--explain", "--format", "text", example("attachment.pdf"))
        self.assertEqual(text.decode(), example("attachment.pdf") + ": 2 embedded files\n"
                         "  embedded_file name_tree name=hello.txt object 7 size 29 bytes (decoded)\n"
                         "  embedded_file annotation name=notes.txt object 10 size 28 bytes (decoded)"
                         " page 1\n")

    def test_fail_on_decides_the_exit_status(self):
        goto, launch = self.files()
        cases = [
            # (policy, files, exit status, files printed with -i)
            (None, [goto], 1, [goto]),
            ("any", [goto], 1, [goto]),
            ("any,-open_action_goto", [goto], 0, []),
            ("any,-open_action_goto", [goto, launch], 1, [launch]),
            ("launch,submitform", [launch], 1, [launch]),
            ("javascript,embedded_files", [goto, launch], 0, []),
            ("LAUNCH", [launch], 1, [launch]),
            ("open_action", [goto], 1, [goto]),
        ]
        for policy, names, want, flagged in cases:
            args = ["scan", "-i"] + (["--fail-on", policy] if policy else []) + names
            status, out, err = run(*args)
            self.assertEqual(status, want, (policy, names, err))
            shown = [line["file"] for line in lines_of(out)] if out else []
            self.assertEqual(shown, flagged, policy)
        # Without --explain the lines are the plain scan's, byte for byte.
        _, plain, _ = run("scan", goto, launch)
        _, policed, _ = run("scan", "--fail-on", "any,-open_action_goto", goto, launch)
        self.assertEqual(plain, policed)

    def test_fail_on_usage_errors(self):
        for args, message in [
                (["scan", "--fail-on", "", "x.pdf"], "--fail-on needs kinds"),
                (["scan", "--fail-on", "-open_action_goto", "x.pdf"], "not only ones to leave out"),
                (["scan", "--fail-on", "a b", "x.pdf"], "is not a kind"),
                (["scan", "--fail-on", "any", "--fail-on", "any", "x.pdf"], "given twice"),
                (["sanitize", "--fail-on", "any", "a.pdf", "b.pdf"], "belongs to 'scan'"),
                (["sanitize", "--explain", "a.pdf", "b.pdf"], "belongs to 'scan'")]:
            status, _, err = run(*args)
            self.assertEqual(status, 2, args)
            self.assertIn(message, err, args)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import unittest_main
    unittest_main.main()
