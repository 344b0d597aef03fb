"""`pip install` of a checkout into a fresh virtual environment, offline
(--no-build-isolation --no-index: the system's setuptools and wheel), then
the package used from outside the source tree: the library it loads must be
the copy inside the installed package.

Run by CTest with QUARLEN_SOURCE (the checkout) and QUARLEN_EXAMPLES.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("QUARLEN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.environ.get("QUARLEN_EXAMPLES", os.path.join(SOURCE, "examples"))

# What a pip build of a checkout needs; build trees and caches are left out.
IGNORED = shutil.ignore_patterns(".git", "build*", "__pycache__", "*.egg-info", "corpus-*",
                                 "artifacts", "inputs")


class PipInstallTest(unittest.TestCase):
    def setUp(self):
        missing = [m for m in ("venv", "ensurepip", "setuptools", "wheel")
                   if importlib.util.find_spec(m) is None]
        if shutil.which("cmake") is None:
            missing.append("cmake")
        if missing:
            if os.environ.get("CI") == "true":
                self.fail(f"{', '.join(missing)} required when CI=true")
            self.skipTest(f"{', '.join(missing)} not available")
        self.dir = tempfile.mkdtemp(prefix="quarlen-pip-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_install_into_a_fresh_venv_and_use_it_elsewhere(self):
        src = os.path.join(self.dir, "src")
        shutil.copytree(SOURCE, src, ignore=IGNORED, symlinks=True)
        venv = os.path.join(self.dir, "venv")
        subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
        python = os.path.join(venv, "bin", "python")
        env = {k: v for k, v in os.environ.items()
               if k not in ("PYTHONPATH", "QUARLEN_LIBRARY", "LD_LIBRARY_PATH", "PIP_INDEX_URL")}
        env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
        p = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                            src], env=env, capture_output=True, text=True, timeout=600)
        self.assertEqual(p.returncode, 0, p.stdout[-4000:] + p.stderr[-4000:])
        shutil.rmtree(src)  # nothing may depend on the checkout any more

        elsewhere = os.path.join(self.dir, "elsewhere")
        os.mkdir(elsewhere)
        code = ("import quarlen, sys\n"
                "print(quarlen.__file__)\n"
                "print(quarlen._library()._name)\n"
                "print(quarlen.scan(sys.argv[1]))\n")
        p = subprocess.run([python, "-c", code, os.path.join(EXAMPLES, "javascript.pdf")],
                           cwd=elsewhere, env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        module, library, report = p.stdout.splitlines()
        package = os.path.dirname(module)
        self.assertTrue(package.startswith(venv), module)
        self.assertEqual(library, os.path.join(package, "libquarlen.so.1"))
        self.assertFalse(os.path.islink(library))
        self.assertEqual(report, "{'javascript': True, 'embedded_files': 0, "
                                 "'auto_actions': 1, 'forms': False}")
        # The pip-only command.
        p = subprocess.run([python, "-m", "quarlen", "scan", "-r", EXAMPLES], cwd=elsewhere,
                           env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertEqual(len(p.stdout.splitlines()), 6)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
    import unittest_main
    unittest_main.main()
