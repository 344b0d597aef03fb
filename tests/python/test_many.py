"""Tests of the binding's batches: scan_many and sanitize_many against scan
and sanitize, walk and report_line against the program, `python3 -m
quarlen scan` against `quarlen scan`, and the Dask example on a local
cluster of two worker processes.

Run by CTest as test_binding.py, with QUARLEN_CLI naming the program.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

os.environ.pop("QUARLEN_LIBRARY", None)
import quarlen  # noqa: E402

EXAMPLES = os.environ.get("QUARLEN_EXAMPLES", "examples")
CLI = os.environ.get("QUARLEN_CLI", "")
sys.path.insert(0, EXAMPLES)
import make_examples  # noqa: E402

REPORTS = make_examples.REPORTS
CLEAN = {"javascript": False, "embedded_files": 0, "auto_actions": 0, "forms": False}


def example(name):
    return os.path.join(EXAMPLES, name)


def require(test, what, available):
    if available:
        return
    if os.environ.get("CI") == "true":
        test.fail(f"{what} is required when CI=true")
    test.skipTest(f"{what} not available")


class Tree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quarlen-many-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def make_tree(self, count=60):
        """Nested files of every kind, some not PDFs, odd names, links."""
        root = os.path.join(self.dir, "tree")
        names = sorted(REPORTS)
        for i in range(count):
            rel = f"d{i % 4}/sub {i % 3}/f{i:03d}.{'PDF' if i % 5 == 0 else 'pdf'}"
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if i % 9 == 4:
                with open(path, "wb") as f:
                    f.write(b"not a pdf")
            else:
                shutil.copyfile(example(names[i % len(names)]), path)
        shutil.copyfile(example("clean.pdf"), os.path.join(root, "notes.txt"))
        shutil.copyfile(example("form.pdf"), os.path.join(root, "new\nline \u00e9.pdf"))
        os.symlink("..", os.path.join(root, "d0", "up"))
        os.symlink("missing", os.path.join(root, "dangling.pdf"))
        return root

    def cli(self, *args, stdin=None):
        require(self, "the quarlen program (QUARLEN_CLI)", CLI and os.path.exists(CLI))
        p = subprocess.run([CLI, *args], capture_output=True, input=stdin, timeout=120)
        return p.returncode, p.stdout, p.stderr


class ManyTest(Tree):
    def test_scan_many_is_scan_in_order(self):
        root = self.make_tree()
        paths = quarlen.walk(root) + [os.path.join(self.dir, "missing.pdf")]
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                got = list(quarlen.scan_many(iter(paths), jobs=jobs))
                self.assertEqual([p for p, _ in got], paths)
                for path, result in got:
                    try:
                        want = quarlen.scan(path)
                    except quarlen.QuarlenError as err:
                        self.assertIsInstance(result, quarlen.QuarlenError)
                        self.assertEqual((result.message, result.path), (err.message, path))
                    else:
                        self.assertEqual(result, want)

    def test_scan_many_keeps_path_types(self):
        paths = [example("form.pdf"), os.fsencode(example("clean.pdf")),
                 pathlib.Path(example("javascript.pdf"))]
        got = list(quarlen.scan_many(paths, jobs=2))
        self.assertEqual([p for p, _ in got], paths)
        self.assertEqual([r for _, r in got], [REPORTS["form.pdf"], CLEAN,
                                               REPORTS["javascript.pdf"]])
        with self.assertRaises(ValueError):
            list(quarlen.scan_many(["a\0b"], jobs=2))

    def test_sanitize_many(self):
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        pairs = [(example(n), os.path.join(out, n)) for n in sorted(REPORTS)]
        pairs.append((os.path.join(self.dir, "missing.pdf"), os.path.join(out, "missing.pdf")))
        for jobs in (1, 4):
            with self.subTest(jobs=jobs):
                got = list(quarlen.sanitize_many(pairs, mode="full", jobs=jobs))
                self.assertEqual([s for s, _ in got], [s for s, _ in pairs])
                self.assertEqual([e for _, e in got[:-1]], [None] * (len(pairs) - 1))
                self.assertEqual(got[-1][1].message,
                                 f"cannot open {pairs[-1][0]}: {os.strerror(2)}")
                for _, dst in pairs[:-1]:
                    self.assertEqual(quarlen.scan(dst), CLEAN)
        got = list(quarlen.sanitize_many([(example("javascript.pdf"), os.path.join(out, "a.pdf"))],
                                         mode="actions", jobs=2))
        self.assertEqual(got[0][1], None)
        self.assertEqual(quarlen.scan(os.path.join(out, "a.pdf"))["javascript"], True)
        with self.assertRaises(ValueError):
            list(quarlen.sanitize_many([], mode="most"))

    def test_jobs_are_read_as_the_programs_j(self):
        cases = [(0, os.cpu_count()), ("0", os.cpu_count()), (2, 2), ("2", 2), (1024, 1024),
                 ("x", ValueError), ("", ValueError), (-1, ValueError), (1025, ValueError),
                 ("-1", ValueError), (" 2", ValueError), ("\u0662", ValueError),  # Arabic 2
                 (1.5, TypeError), (True, TypeError), (None, TypeError), (b"2", TypeError)]
        for jobs, want in cases:
            with self.subTest(jobs=jobs):
                if isinstance(want, int):
                    self.assertEqual(quarlen._batch.job_count(jobs), want)
                    continue
                with self.assertRaises(want) as caught:
                    quarlen.scan_many([], jobs=jobs)  # refused at the call itself
                self.assertIn("jobs must be", str(caught.exception))
                with self.assertRaises(want):
                    quarlen.sanitize_many([], jobs=jobs)
        paths = [example(n) for n in sorted(REPORTS)]
        want = list(quarlen.scan_many(paths))
        for jobs in (0, "2"):
            with self.subTest(jobs=jobs):
                self.assertEqual(list(quarlen.scan_many(paths, jobs=jobs)), want)

    def test_sanitize_many_refuses_a_second_pair_for_one_destination(self):
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        a, same_a = os.path.join(out, "a.pdf"), os.path.join(out, ".", "a.pdf")
        linked = os.path.join(self.dir, "link.pdf")
        os.symlink(a, linked)
        js, form, clean = example("javascript.pdf"), example("form.pdf"), example("clean.pdf")
        pairs = [(js, a), (form, same_a), (clean, os.path.join(out, "b.pdf")), (form, a)]
        for jobs in (1, 3):
            with self.subTest(jobs=jobs):
                for n in os.listdir(out):
                    os.unlink(os.path.join(out, n))
                got = list(quarlen.sanitize_many(pairs, jobs=jobs))
                self.assertEqual([s for s, _ in got], [s for s, _ in pairs])
                self.assertEqual([e is None for _, e in got], [True, False, True, False])
                self.assertEqual(got[1][1].message,
                                 f"{form}: skipped, an earlier pair has the same destination {same_a}")
                self.assertEqual(got[1][1].path, form)
                # a.pdf is the first pair's copy: the script's file, disarmed.
                self.assertEqual(quarlen.scan(a), CLEAN)
                with open(a, "rb") as f:
                    self.assertNotIn(b"/AcroForm", f.read())
        # An existing file reached through a link is the same destination.
        got = list(quarlen.sanitize_many([(js, a), (form, linked)]))
        self.assertIsNone(got[0][1])
        self.assertIn("an earlier pair has the same destination", got[1][1].message)

    def test_walk_and_report_line_are_the_programs(self):
        root = self.make_tree()
        for extra in ([], ["--all-files"]):
            with self.subTest(extra=extra):
                status, out, _ = self.cli("scan", "-r", *extra, root)
                lines = []
                for path in quarlen.walk(root, all_files=bool(extra)):
                    try:
                        result = quarlen.scan(path)
                    except quarlen.QuarlenError as err:
                        result = err
                    lines.append(quarlen.report_line(path, result))
                self.assertEqual(out.decode().splitlines(), lines)


class ModuleCommandTest(Tree):
    """python3 -m quarlen scan gives the program's lines, messages and status."""

    def module(self, *args, stdin=None):
        p = subprocess.run([sys.executable, "-m", "quarlen", *args], capture_output=True,
                           input=stdin, timeout=120)
        return p.returncode, p.stdout, p.stderr

    def test_same_as_the_program(self):
        root = self.make_tree()
        listing = b"\0".join(os.fsencode(p) for p in quarlen.walk(root))
        cases = [
            (["scan", example("form.pdf")], None),
            (["scan", os.path.join(self.dir, "missing.pdf")], None),
            (["scan", "-r", root], None),
            (["scan", "-r", "-j", "3", "--summary", root], None),
            (["scan", "-r", "--all-files", "--format", "text", root], None),
            (["scan", "-0", "--files-from", "-", "--summary"], listing),
            (["scan", root, example("clean.pdf")], None),
            (["scan", "--format=text", example("clean.pdf")], None),
            (["scan", "-j", "x", "a.pdf"], None),
            (["scan", "-ri", root], None),
            (["scan", "-rqj2", "--summary", root], None),
            (["scan", "-i", "--format", "text", example("clean.pdf"), example("form.pdf")], None),
            (["scan", "-"], open(example("javascript.pdf"), "rb").read()),
            (["scan", "-", example("clean.pdf")], b""),
            (["scan", "--files-from", "-"], listing),  # NUL bytes without -0
            (["scan", "-0r", "--files-from", "-"], os.fsencode(root)),
            (["scan", "--all-files", root], None),
            (["scan", "-rx", root], None),
            (["scan", "-", "-"], None),
            (["scan", os.path.join(root, "dangling.pdf")], None),
            (["--version"], None),
            (["scan", "--version"], None),
        ]
        for args, stdin in cases:
            with self.subTest(args=args):
                want = self.cli(*args, stdin=stdin)
                got = self.module(*args, stdin=stdin)
                self.assertEqual(got[:2], want[:2])
                if want[0] == 2 and b"try 'quarlen --help'" in want[2]:
                    self.assertIn(b"try 'python3 -m quarlen --help'", got[2])
                else:
                    self.assertEqual(got[2], want[2])


class DaskTest(Tree):
    def test_dask_example_on_two_worker_processes(self):
        try:
            import distributed
        except ImportError:
            distributed = None
        require(self, "python3-distributed", distributed)
        sys.path.insert(0, EXAMPLES)
        import dask_scan
        root = self.make_tree(count=90)
        with dask_scan.local_cluster(2) as cluster:
            with distributed.Client(cluster) as client:
                trim = client.run(lambda: os.environ.get("MALLOC_TRIM_THRESHOLD_"))
                given = {}
                lines = dask_scan.scan_tree(client, root, batch_size=7, sizing=given)
                pids = client.run(os.getpid)
                sizing = {}
                self.assertEqual(dask_scan.scan_tree(client, root, sizing=sizing), lines)
        # A size given: runs of that many files.
        self.assertEqual((given["batch_size"], given["tasks"]), (7, -(-len(lines) // 7)))
        # Without: two tasks for each of the two threads, of about equal
        # bytes, which in a tree of similar files means about equal counts.
        self.assertEqual((sizing["threads"], sizing["tasks"]), (2, 4))
        self.assertLessEqual(sizing["batch_size"], 2 * -(-len(lines) // 4))
        self.assertEqual(len(set(pids.values())), 2)
        # The workers keep the C library's adaptive memory thresholds.
        self.assertEqual(set(trim.values()), {os.environ.get("MALLOC_TRIM_THRESHOLD_")})
        self.assertNotIn(os.getpid(), pids.values())
        _, out, _ = self.cli("scan", "-r", root)
        self.assertEqual(lines, out.decode().splitlines())
        self.assertGreater(len(lines), 60)
        self.assertTrue(any("error" in json.loads(line) for line in lines))

    def test_batches_keep_every_worker_busy(self):
        sys.path.insert(0, EXAMPLES)
        import dask_scan
        cases = [  # (files, worker threads, batches): two per worker
            (360, 4, 8), (360, 1, 2), (7, 4, 7), (0, 4, 1), (1000, 2, 4), (5, 0, 2), (3, 8, 3)]
        for files, workers, count in cases:
            with self.subTest(files=files, workers=workers):
                self.assertEqual(dask_scan.batch_count_for(files, workers), count)
        # However files and workers compare, no worker is left without a
        # task while there are files for it.
        for files in (1, 2, 3, 5, 17, 300, 2977):
            for workers in (1, 2, 3, 4, 8, 15, 64):
                with self.subTest(files=files, workers=workers):
                    self.assertGreaterEqual(dask_scan.batch_count_for(files, workers),
                                            min(files, workers))

    def test_batches_are_balanced_by_bytes(self):
        sys.path.insert(0, EXAMPLES)
        import dask_scan
        big, mid = 5 << 20, 300 << 10
        cases = {  # name: (file sizes in path order, batches asked for)
            # One document as large as all the others: a batch of its own,
            # run first, and the rest shared out among the other batches.
            "one large document": ([20 << 10] * 40 + [big] + [30 << 10] * 59, 4),
            "equal files": ([mid] * 12, 4),
            "fewer files than batches": ([mid, 1, big], 8),
            "empty and missing files": ([0, 0, mid, None, 0, mid, None], 3),
            "sizes rising along the paths": ([i << 12 for i in range(1, 61)], 5),
        }
        for name, (sizes, count) in cases.items():
            with self.subTest(name):
                paths = []
                for i, size in enumerate(sizes):
                    path = os.path.join(self.dir, f"{name}-{i:03d}.pdf")
                    if size is not None:
                        with open(path, "wb") as f:
                            f.truncate(size)  # sparse: no bytes written
                    paths.append(path)
                bytes_of = [size or 0 for size in sizes]
                batches = dask_scan.balanced_batches(paths, count)
                self.assertEqual(len(batches), min(count, len(paths)))
                self.assertEqual(sorted(i for b in batches for i in b), list(range(len(paths))))
                self.assertTrue(all(b and b == sorted(b) for b in batches))
                loads = [sum(bytes_of[i] for i in b) for b in batches]
                self.assertEqual(loads, sorted(loads, reverse=True), "heaviest first")
                mean = sum(bytes_of) / len(batches)
                self.assertLessEqual(loads[0], mean + max(bytes_of))
                if name == "one large document":
                    self.assertEqual(batches[0], [40])
                    self.assertLessEqual(max(loads[1:]) - min(loads[1:]), 30 << 10)

    def test_dask_example_runs_from_a_checkout(self):
        try:
            import distributed  # noqa: F401
        except ImportError:
            distributed = None
        require(self, "python3-distributed", distributed)
        package = next(p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep)
                       if os.path.exists(os.path.join(p, "quarlen", "__init__.py")))
        # As a user runs it: no PYTHONPATH, the package found in the build.
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QUARLEN_LIBRARY")}
        env["QUARLEN_BUILD"] = os.path.dirname(package)
        root = self.make_tree(count=30)
        p = subprocess.run([sys.executable, os.path.join(EXAMPLES, "dask_scan.py"), "--workers",
                            "2", "--time", root], capture_output=True, cwd=self.dir, env=env,
                           timeout=240)
        want = self.cli("scan", "-r", root)
        self.assertEqual((p.returncode, p.stdout), want[:2], p.stderr[-2000:])
        self.assertRegex(p.stderr.decode(), r"dask_scan.py: scan phase [0-9.]+ s, \d+ files in "
                                            r"\d+ tasks of up to \d+ on 2 worker threads\n")


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
    import unittest_main
    unittest_main.main()
