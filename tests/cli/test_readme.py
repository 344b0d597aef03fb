"""The README's front door as a new user meets it: the quick start's lines
and the command-line examples are what the program prints, CI runs the test
command as written, the set-up script it names is there, and the build is
configured without GoogleTest (tests off, with a one-line note).

Run by CTest with QUARLEN_CLI, QUARLEN_SOURCE (the checkout) and
QUARLEN_CMAKE.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import CLI  # noqa: E402

SOURCE = os.environ.get("QUARLEN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
CMAKE = os.environ.get("QUARLEN_CMAKE", "cmake")


def read(rel):
    with open(os.path.join(SOURCE, rel)) as f:
        return f.read()


def blocks(text):
    """The fenced blocks of a Markdown text, as (language, body)."""
    return re.findall(r"^```(\w*)\n(.*?)^```", text, re.M | re.S)


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        self.readme = read("README.md")
        self.quick = self.readme.split("## Quick start", 1)[1].split("\n## ", 1)[0]

    def test_quick_start_lines_are_the_programs(self):
        (_, command), (_, output) = blocks(self.quick)[:2]
        # The part after the build, run with the program just built.
        after_build = command.strip().split("&& { ", 1)[1].rstrip("}").strip()
        with tempfile.TemporaryDirectory() as d:
            clean = os.path.join(d, "clean.pdf")
            script = (after_build.replace("./build/cli/quarlen", shlex.quote(CLI))
                      .replace("/tmp/clean.pdf", clean))
            p = subprocess.run(["sh", "-c", script], cwd=SOURCE, capture_output=True, timeout=60)
        self.assertEqual(p.stderr, b"")
        self.assertEqual(p.stdout.decode().replace(clean, "/tmp/clean.pdf"), output)

    def test_command_line_examples_are_the_programs(self):
        section = self.readme.split("## The command line", 1)[1].split("\n## ", 1)[0]
        shown = [b for lang, b in blocks(section) if b.startswith("$ quarlen ")]
        self.assertGreaterEqual(len(shown), 2)
        for block in shown:
            command, want = block.split("\n", 1)
            with self.subTest(command=command):
                args = command.split()[2:]
                p = subprocess.run([CLI, *args], cwd=SOURCE, capture_output=True, timeout=60)
                self.assertEqual(p.stdout.decode(), want)

    def test_pipeline_policy_examples_run_as_written(self):
        # Each "$ " line is run by the shell from the checkout, with the
        # program just built as `quarlen`; the lines up to the next one are
        # what it prints. A line that shows the exit status itself ("echo")
        # must end 0; the others, scans of active files, end 1.
        section = self.readme.split("### Why a file was flagged", 1)[1].split("\n## ", 1)[0]
        shown = [b for lang, b in blocks(section) if b.startswith("$ quarlen ")]
        commands = [c for b in shown for c in re.split(r"(?m)^(?=\$ )", b) if c]
        self.assertGreaterEqual(len(commands), 4)
        self.assertTrue(any("--fail-on any,-open_action_goto examples/goto.pdf;" in c and
                            c.endswith("exit 0\n") for c in commands), "the gateway lets goto.pdf by")
        with tempfile.TemporaryDirectory() as bindir:
            os.symlink(os.path.abspath(CLI), os.path.join(bindir, "quarlen"))
            env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
            for block in commands:
                command, want = block.split("\n", 1)
                with self.subTest(command=command):
                    p = subprocess.run(["sh", "-c", command[2:]], cwd=SOURCE, env=env,
                                       capture_output=True, timeout=60)
                    self.assertEqual(p.stderr, b"")
                    self.assertEqual(p.stdout.decode(), want)
                    self.assertEqual(p.returncode, 0 if "echo" in command else 1)

    def test_ci_runs_the_test_command_as_written(self):
        sh = [b.strip() for lang, b in blocks(self.quick) if lang == "sh"]
        self.assertEqual(len(sh), 2, sh)
        test_command = sh[1]
        self.assertIn("tools/install-test-deps.sh && ", test_command)
        self.assertIn("ctest --test-dir build", test_command)
        ci = read(".ci/run").splitlines()
        self.assertTrue(any(line.startswith(test_command) for line in ci), test_command)
        script = os.path.join(SOURCE, "tools", "install-test-deps.sh")
        self.assertTrue(os.access(script, os.X_OK))
        text = read("tools/install-test-deps.sh")
        self.assertIn("apt-get update", text)
        # Every tool a test skips without is in the list.
        for package in ("libgtest-dev", "qpdf", "poppler-utils", "mupdf-tools", "python3-pikepdf",
                        "texlive-latex-extra-doc", "locales", "pkg-config", "groff-base", "man-db",
                        "python3-venv", "python3-setuptools", "python3-wheel",
                        "python3-distributed", "clang", "libclang-rt-14-dev", "zlib1g-dev", "make"):
            self.assertRegex(text, rf"(?m)^  .*(?<![\w-]){re.escape(package)}(?![\w-])", package)

    def test_configures_without_googletest(self):
        if shutil.which(CMAKE) is None and not os.path.exists(CMAKE):
            self.skipTest("cmake not found")
        with tempfile.TemporaryDirectory() as d:
            p = subprocess.run([CMAKE, "-S", SOURCE, "-B", d, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
                               capture_output=True, text=True, timeout=240)
            self.assertEqual(p.returncode, 0, p.stdout[-3000:] + p.stderr[-3000:])
            notes = [line for line in p.stdout.splitlines() if "GoogleTest" in line]
            self.assertEqual(len(notes), 1, notes)
            self.assertIn("tests are off", notes[0])
            self.assertFalse(os.path.exists(os.path.join(d, "CTestTestfile.cmake")))


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import unittest_main
    unittest_main.main()
