"""The manual page quarlen(1): it renders without a warning through groff
and man, and names every option the program's --help lists.

Run by CTest with QUARLEN_MAN (the page) and QUARLEN_CLI.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

MAN = os.environ.get("QUARLEN_MAN", "docs/quarlen.1")
CLI = os.environ.get("QUARLEN_CLI", "quarlen")


def require(test, tool):
    if shutil.which(tool):
        return
    if os.environ.get("CI") == "true":
        test.fail(f"{tool} is required when CI=true")
    test.skipTest(f"{tool} not installed")


class ManPageTest(unittest.TestCase):
    def render(self, args, env=None):
        p = subprocess.run(args, capture_output=True, timeout=60,
                           env=dict(os.environ, **(env or {})))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr.decode(), "", args)
        return p.stdout.decode("utf-8", "replace")

    def test_groff_renders_without_warnings(self):
        require(self, "groff")
        self.render(["groff", "-man", "-ww", "-z", "-Tutf8", MAN])

    def test_man_renders_without_warnings(self):
        require(self, "man")
        text = self.render(["man", "--warnings", "-E", "UTF-8", "-l", MAN],
                           {"MANWIDTH": "80", "MAN_KEEP_FORMATTING": "0", "PAGER": "cat"})
        text = re.sub(".\b", "", text)  # overstrike: bold and underline
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
            self.assertIn(section, text)

    def test_every_option_of_help_is_in_the_page(self):
        helptext = subprocess.run([CLI, "--help"], capture_output=True, check=True).stdout.decode()
        options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]+|-[a-zA-Z0-9])\b", helptext))
        with open(MAN) as f:
            page = f.read().replace("\\-", "-")
        self.assertGreater(len(options), 15)
        missing = sorted(o for o in options if o not in page)
        self.assertEqual(missing, [])


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import unittest_main
    unittest_main.main()
