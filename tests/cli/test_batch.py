"""Tests of the program's batches: directories (-r), lists of names
(--files-from, -0), worker processes (-j), --summary and --format text.

Run by CTest with QUARLEN_CLI and QUARLEN_EXAMPLES, as test_cli.py.
"""

import json
import os
import shutil
import subprocess
import tempfile
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_cli import (CLEAN, CLI, ENOENT, HINT, REPORTS, Workdir, cannot_open,  # noqa: E402
                      example, lines_of, run, run_on_terminal)

# Examples under names that -r must find, miss or fail on, and what the line
# of each says. The tree has nested directories, names with spaces, a name
# in capitals, a link to a file (followed), a link to a directory (not
# followed), a loop of directory links, a loop of file links and a
# dangling link.
TREE_FILES = {
    "a.pdf": "clean.pdf",
    "b/c.pdf": "javascript.pdf",
    "b/d/e f.pdf": "form.pdf",
    "b/d/UPPER.PDF": "attachment.pdf",
    "b/d/mixed.Pdf": "actions.pdf",
    "with space/x.pdf": "clean.pdf",
    "notes.txt": "clean.pdf",  # a PDF, but not by its name
    "b/a.pdf.bak": "clean.pdf",
}
TREE_LINKS = {
    "linked.pdf": "b/c.pdf",         # a file: scanned through the link
    "b/up": "..",                    # a directory: not followed (a loop)
    "dirlink.pdf": "b",              # a directory named like a PDF: not followed
    "loop1.pdf": "loop2.pdf",        # a loop of file links: fails to open
    "loop2.pdf": "loop1.pdf",
    "dangling.pdf": "nothing-here",  # fails to open
}


def tree_lines(root, names):
    """The JSON lines -r gives for these tree names, in sorted path order."""
    want = []
    for rel in sorted(names):
        path = os.path.join(root, rel)
        source = {**TREE_FILES, "linked.pdf": "javascript.pdf"}.get(rel)
        if source is None:
            reason = os.strerror(40) if rel.startswith("loop") else ENOENT  # ELOOP
            want.append({"file": path, "error": cannot_open(path, reason)})
        else:
            want.append({"file": path, **REPORTS[source]})
    return want


PDF_NAMES = ["a.pdf", "b/c.pdf", "b/d/e f.pdf", "b/d/UPPER.PDF", "b/d/mixed.Pdf",
             "with space/x.pdf", "linked.pdf", "loop1.pdf", "loop2.pdf", "dangling.pdf"]


def run_with_input(args, data):
    p = subprocess.run([CLI, *args], input=data, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


class TreeWorkdir(Workdir):
    def make_tree(self, root_name="tree"):
        root = self.path(root_name)
        for rel, source in TREE_FILES.items():
            self.copy_example(source, os.path.join(root_name, rel))
        for rel, target in TREE_LINKS.items():
            os.symlink(target, os.path.join(root, rel))
        return root

    def many_files(self, count, root_name="many"):
        """count files in nested directories, a mixture of every example
        and some that fail, so that workers finish out of order."""
        names = sorted(REPORTS)
        for i in range(count):
            rel = f"{root_name}/d{i % 7}/e{i % 3}/f{i:04d}.pdf"
            if i % 11 == 5:
                self.put(rel, b"not a pdf\n")
            else:
                self.copy_example(names[i % len(names)], rel)
        return self.path(root_name)


class RecursiveTest(TreeWorkdir):
    def test_tree_lines_in_sorted_path_order(self):
        root = self.make_tree()
        for flag in ("-r", "--recursive"):
            with self.subTest(flag=flag):
                status, out, err = run("scan", flag, root)
                self.assertEqual(status, 2, err)  # the broken links
                self.assertEqual(lines_of(out), tree_lines(root, PDF_NAMES))
                self.assertEqual(err.count("quarlen: cannot open"), 3, err)

    def test_all_files_takes_every_name(self):
        root = self.make_tree()
        status, out, _ = run("scan", "-r", "--all-files", root)
        self.assertEqual(status, 2)
        got = {line["file"][len(root) + 1:]: line for line in lines_of(out)}
        self.assertEqual(sorted(got), sorted(PDF_NAMES + ["notes.txt", "b/a.pdf.bak"]))
        self.assertEqual(got["notes.txt"], {"file": os.path.join(root, "notes.txt"), **CLEAN})

    def test_a_directory_without_r_is_refused_and_the_rest_done(self):
        root = self.make_tree()
        message = f"{root}: is a directory (use -r to scan the files in it)"
        status, out, err = run("scan", root, example("clean.pdf"))
        self.assertEqual(status, 2)
        self.assertEqual(err, f"quarlen: {message}\n")
        self.assertEqual(lines_of(out), [{"file": root, "error": message},
                                         {"file": example("clean.pdf"), **CLEAN}])
        # Alone, it gets the same line.
        self.assertEqual(run("scan", root), (2, json.dumps({"file": root, "error": message},
                                                           separators=(",", ":")).encode() + b"\n",
                                             f"quarlen: {message}\n"))

    def test_operands_mix_files_and_trees_in_order(self):
        root = self.make_tree()
        status, out, _ = run("scan", "-r", example("form.pdf"), os.path.join(root, "b"))
        self.assertEqual(status, 1)
        files = [line["file"] for line in lines_of(out)]
        self.assertEqual(files, [example("form.pdf")] + [
            os.path.join(root, "b", n) for n in ("c.pdf", "d/UPPER.PDF", "d/e f.pdf", "d/mixed.Pdf")])

    def test_empty_tree(self):
        os.mkdir(self.path("empty"))
        self.assertEqual(run("scan", "-r", self.path("empty")), (0, b"", ""))


class UnreadableTest(TreeWorkdir):
    """A file and a directory that cannot be read. Permission bits do not
    stop root, so as root the program runs as nobody."""

    def reachable_program(self):
        """The program where nobody can run it. A build tree inside a private
        directory (one that mktemp -d made, say) is out of its reach, so as
        root the program and its library are copied to a directory anyone
        may enter, and the library is looked for there first."""
        if os.geteuid() != 0:
            return CLI, None
        d = tempfile.mkdtemp(prefix="quarlen-unprivileged-")
        self.addCleanup(shutil.rmtree, d, True)
        os.chmod(d, 0o755)
        program = os.path.join(d, "quarlen")
        shutil.copy2(CLI, program)
        os.chmod(program, 0o755)
        lib = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(CLI))), "libquarlen.so.1")
        if os.path.exists(lib):
            shutil.copy2(lib, os.path.join(d, "libquarlen.so.1"))
            os.chmod(os.path.join(d, "libquarlen.so.1"), 0o644)
        env = dict(os.environ)
        env["LD_LIBRARY_PATH"] = d + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
        return program, env

    def run_unprivileged(self, *args):
        def drop():
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
        program, env = self.reachable_program()
        p = subprocess.run([program, *args], capture_output=True, timeout=60, preexec_fn=drop, env=env)
        return p.returncode, p.stdout, p.stderr.decode()

    def test_unreadable_file_and_directory(self):
        os.chmod(self.dir, 0o755)
        root = self.path("t")
        self.copy_example("clean.pdf", "t/ok.pdf")
        secret = self.copy_example("javascript.pdf", "t/secret.pdf")
        self.copy_example("form.pdf", "t/closed/inside.pdf")
        os.chmod(root, 0o755)
        os.chmod(secret, 0)
        os.chmod(self.path("t", "closed"), 0)
        try:
            status, out, err = self.run_unprivileged("scan", "-r", root)
        finally:
            os.chmod(self.path("t", "closed"), 0o755)
        closed = self.path("t", "closed")
        self.assertEqual(status, 2, err)
        self.assertEqual(lines_of(out), [
            {"file": closed, "error": f"cannot read directory {closed}: Permission denied"},
            {"file": self.path("t", "ok.pdf"), **CLEAN},
            {"file": secret, "error": cannot_open(secret, os.strerror(13))},  # EACCES
        ])


    def test_outputs_that_cannot_be_made_say_why(self):
        os.chmod(self.dir, 0o755)
        shut = self.path("shut")
        os.mkdir(shut, 0o555)
        os.chmod(shut, 0o555)
        src = self.copy_example("javascript.pdf", "in.pdf")
        os.chmod(src, 0o644)
        denied = os.strerror(13)  # EACCES
        cases = [
            (["sanitize", src, os.path.join(shut, "x.pdf")],
             f"quarlen: cannot open output file {shut}/x.pdf: {denied}\n"),
            (["sanitize", "-o", shut, src],
             f"quarlen: cannot open output file {shut}/in.pdf: {denied}\n"),
            (["sanitize", "-o", os.path.join(shut, "sub"), src],
             f"quarlen: cannot make directory {shut}/sub: {denied}\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_unprivileged(*args), (2, b"", message))
        self.assertEqual(os.listdir(shut), [])


class FilesFromTest(TreeWorkdir):
    def test_newline_list_from_a_file_and_stdin(self):
        names = [example("clean.pdf"), example("javascript.pdf")]
        listing = self.put("list.txt", ("\n".join(names) + "\n\n").encode())
        want = [{"file": n, **REPORTS[os.path.basename(n)]} for n in names]
        for args, data in ((["--files-from", listing], None),
                           ([f"--files-from={listing}"], None),
                           (["--files-from", "-"], ("\n".join(names)).encode())):
            with self.subTest(args=args):
                status, out, err = run_with_input(["scan", *args], data)
                self.assertEqual((status, err), (1, ""))
                self.assertEqual(lines_of(out), want)

    def test_nul_list_with_spaces_and_newlines_in_names(self):
        paths = [self.copy_example("form.pdf", "new\nline.pdf"),
                 self.copy_example("clean.pdf", "two  spaces .pdf"),
                 self.copy_example("javascript.pdf", "tab\there.pdf")]
        data = b"\0".join(os.fsencode(p) for p in paths) + b"\0"
        for flag in ("-0", "--null"):
            with self.subTest(flag=flag):
                status, out, err = run_with_input(["scan", flag, "--files-from", "-"], data)
                self.assertEqual(status, 1, err)
                self.assertEqual([line["file"] for line in lines_of(out)], paths)

    def test_find_print0_into_the_program(self):
        root = self.make_tree()
        find = subprocess.run(["find", root, "-name", "*.pdf", "-type", "f", "-print0"],
                              capture_output=True, check=True)
        status, out, _ = run_with_input(["scan", "-0", "--files-from", "-"], find.stdout)
        self.assertEqual(status, 1)
        self.assertEqual(sorted(line["file"] for line in lines_of(out)),
                         sorted(os.path.join(root, n) for n in
                                ["a.pdf", "b/c.pdf", "b/d/e f.pdf", "with space/x.pdf"]))

    def test_listed_directories_follow_r(self):
        root = self.make_tree()
        status, out, _ = run_with_input(["scan", "--files-from", "-"], os.fsencode(root))
        self.assertEqual(status, 2)
        self.assertIn("is a directory", lines_of(out)[0]["error"])
        status, out, _ = run_with_input(["scan", "-r", "--files-from", "-"], os.fsencode(root))
        self.assertEqual(lines_of(out), tree_lines(root, PDF_NAMES))

    def test_operands_come_before_the_list(self):
        status, out, _ = run_with_input(["scan", example("form.pdf"), "--files-from", "-"],
                                        os.fsencode(example("clean.pdf")))
        self.assertEqual([line["file"] for line in lines_of(out)],
                         [example("form.pdf"), example("clean.pdf")])

    def test_empty_list_is_an_empty_batch(self):
        self.assertEqual(run_with_input(["scan", "-0", "--files-from", "-"], b""), (0, b"", ""))

    def test_list_that_cannot_be_read(self):
        missing = self.path("missing.txt")
        self.assertEqual(run("scan", "--files-from", missing),
                         (2, b"", f"quarlen: cannot read the file list {missing}: "
                                  "No such file or directory\n"))


class JobsTest(TreeWorkdir):
    def test_j4_gives_what_j1_gives(self):
        tree = self.make_tree()
        many = self.many_files(300)
        cases = [
            ["scan", "-r", tree],
            ["scan", "-r", many, example("form.pdf")],
            ["scan", "-r", "--format", "text", "--summary", many],
            ["scan", example("clean.pdf"), example("clean.pdf")],
            ["scan", "-r", self.path("many", "d0", "e0")],
        ]
        for args in cases:
            with self.subTest(args=args):
                one = run(*args, "-j", "1")
                self.assertNotEqual(one[1], b"")
                for jobs in (["-j", "4"], ["-j4"], ["--jobs=4"], ["-j", "0"]):
                    self.assertEqual(run(*args, *jobs), one, jobs)

    def test_sanitize_batch_j4_gives_what_j1_gives(self):
        tree = self.make_tree()
        results = []
        for jobs in ("1", "4"):
            out = self.path(f"out{jobs}")
            os.mkdir(out)
            status, stdout, err = run("sanitize", "-r", "-j", jobs, "-o", out, tree)
            files = {}
            for d, _, names in os.walk(out):
                for n in names:
                    files[os.path.relpath(os.path.join(d, n), out)] = self.read(os.path.join(d, n))
            results.append((status, stdout, err.replace(out, "OUT"), files))
        self.assertEqual(results[0], results[1])
        self.assertEqual(results[0][0], 2)
        self.assertEqual(sorted(results[0][3]), sorted(
            ["a.pdf", "b/c.pdf", "b/d/e f.pdf", "b/d/UPPER.PDF", "b/d/mixed.Pdf",
             "with space/x.pdf", "linked.pdf"]))

    def test_progress_counts_every_workers_files(self):
        files = [example(n) for n in sorted(REPORTS)] * 2
        status, out, screen = run_on_terminal("scan", "-j", "3", *files)
        self.assertEqual(status, 1)
        self.assertEqual(len(lines_of(out)), len(files))
        for done in range(len(files)):
            self.assertIn(f"quarlen: {done}/{len(files)} done, scanning {files[done]}", screen)

    def test_bad_job_counts(self):
        for value in ("x", "-1", "1025", "", "99999999999"):
            with self.subTest(value=value):
                status, out, err = run("scan", "-j", value, example("clean.pdf"))
                self.assertEqual((status, out), (2, b""))
                self.assertTrue(err.endswith(HINT + "\n"), err)


class ShortFlagsTest(TreeWorkdir):
    def test_bundled_short_flags_are_the_flags_one_by_one(self):
        tree = self.make_tree()
        listing = os.fsencode(tree) + b"\0"
        cases = [
            (["scan", "-rq", tree], ["scan", "-r", "-q", tree], None),
            (["scan", "-rj4", tree], ["scan", "-r", "-j", "4", tree], None),
            (["scan", "-qrj", "2", tree], ["scan", "-q", "-r", "-j", "2", tree], None),
            (["scan", "-0r", "--files-from", "-"], ["scan", "-0", "-r", "--files-from", "-"],
             listing),
            (["scan", "-ri", tree], ["scan", "-r", "--infected", tree], None),
        ]
        for bundled, apart, data in cases:
            with self.subTest(args=bundled):
                want = run_with_input(apart, data)
                self.assertNotEqual(want[1], b"")
                self.assertEqual(run_with_input(bundled, data), want)
        outs = []
        for args in (["-rqo", "OUT"], ["-r", "-q", "-o", "OUT"]):
            out = self.path(f"out{len(outs)}")
            status, _, err = run("sanitize", *[out if a == "OUT" else a for a in args], tree)
            outs.append((status, err.replace(out, "OUT"), sorted(os.listdir(out))))
        self.assertEqual(outs[0], outs[1])
        self.assertIn("a.pdf", outs[0][2])


class InfectedTest(TreeWorkdir):
    def test_only_files_that_are_not_clean_get_lines(self):
        clean, js, form = example("clean.pdf"), example("javascript.pdf"), example("form.pdf")
        missing = self.path("missing.pdf")
        cases = [
            # (files, exit status, the files that get a line)
            ([clean, clean], 0, []),
            ([clean, js, clean, form], 1, [js, form]),
            ([clean, missing, js], 2, [missing, js]),  # a failure is not known clean
        ]
        for files, status, shown in cases:
            for extra in ([], ["-j", "3"], ["--format", "text"]):
                with self.subTest(files=files, extra=extra):
                    got = run("scan", "-i", *extra, *files)
                    self.assertEqual(got[0], status, got[2])
                    lines = got[1].decode().splitlines()
                    names = ([line.split(": ")[0] for line in lines] if extra[:1] == ["--format"]
                             else [json.loads(line)["file"] for line in lines])
                    self.assertEqual(names, shown)
                    # Everything but the clean files' lines is as without -i.
                    full = run("scan", *extra, *files)
                    self.assertEqual(got[2], full[2])
                    self.assertEqual(lines, [line for line, f in
                                             zip(full[1].decode().splitlines(), files)
                                             if f in shown])


class SummaryAndFormatTest(TreeWorkdir):
    def test_summary_of_a_scan(self):
        files = [example(n) for n in sorted(REPORTS)] + [self.path("missing.pdf")]
        status, out, err = run("scan", "--summary", *files)
        self.assertEqual(status, 2)
        self.assertEqual(len(lines_of(out)), 7)
        self.assertEqual(err.splitlines()[-1],
                         "quarlen: 7 files, 1 with javascript, 1 with embedded files, "
                         "3 with automatic actions, 1 with forms, 1 failed")

    def test_summary_of_a_sanitize(self):
        out = self.path("out")
        os.mkdir(out)
        status, _, err = run("sanitize", "--summary", "-o", out, example("clean.pdf"),
                             self.path("missing.pdf"), example("form.pdf"))
        self.assertEqual(status, 2)
        self.assertEqual(err.splitlines()[-1], "quarlen: 3 files, 2 written, 1 failed")
        status, _, err = run("sanitize", "--summary", example("clean.pdf"), self.path("one.pdf"))
        self.assertEqual((status, err), (0, "quarlen: 1 file, 1 written, 0 failed\n"))

    def test_text_format(self):
        odd = self.copy_example("javascript.pdf", "odd\nname\\.pdf")
        files = [example(n) for n in sorted(REPORTS)] + [odd, self.path("missing.pdf")]
        status, out, _ = run("scan", "--format", "text", *files)
        self.assertEqual(status, 2)
        escaped = odd.replace("\\", "\\\\").replace("\n", "\\n")
        self.assertEqual(out.decode().splitlines(), [
            f"{example('actions.pdf')}: 2 automatic actions",
            f"{example('attachment.pdf')}: 2 embedded files",
            f"{example('clean.pdf')}: clean",
            f"{example('form.pdf')}: forms",
            f"{example('goto.pdf')}: 1 automatic action",
            f"{example('javascript.pdf')}: javascript, 1 automatic action",
            f"{escaped}: javascript, 1 automatic action",
            f"{self.path('missing.pdf')}: error: {cannot_open(self.path('missing.pdf'))}",
        ])
        # One file alone is named too: the text has no other way to say it.
        self.assertEqual(run("scan", "--format=text", example("clean.pdf")),
                         (0, f"{example('clean.pdf')}: clean\n".encode(), ""))
        self.assertEqual(run("scan", "--format=json", example("clean.pdf"))[1],
                         run("scan", example("clean.pdf"))[1])


class SanitizeTreeTest(TreeWorkdir):
    def test_relative_layout_is_kept_under_the_directory(self):
        tree = self.make_tree()
        out = self.path("out")
        os.mkdir(out)
        status, stdout, err = run("sanitize", "-r", "-o", out, tree, example("form.pdf"))
        self.assertEqual((status, stdout), (2, b""))
        self.assertEqual(err.count("cannot open"), 3, err)
        written = sorted(os.path.relpath(os.path.join(d, n), out)
                         for d, _, names in os.walk(out) for n in names)
        self.assertEqual(written, sorted(
            ["a.pdf", "b/c.pdf", "b/d/e f.pdf", "b/d/UPPER.PDF", "b/d/mixed.Pdf",
             "with space/x.pdf", "linked.pdf", "form.pdf"]))
        for rel in written:
            self.assertEqual(self.scan_report(os.path.join(out, rel)), CLEAN)

    def test_refusals_still_hold(self):
        tree = self.make_tree()
        before = {rel: self.read(os.path.join(tree, rel)) for rel in TREE_FILES}
        # Into the tree itself: every output would be its own input.
        status, _, err = run("sanitize", "-r", "-o", tree, tree)
        self.assertEqual(status, 2)
        self.assertEqual(err.count("would overwrite an input"), 7, err)
        self.assertEqual({rel: self.read(os.path.join(tree, rel)) for rel in TREE_FILES}, before)
        self.assert_no_temp_left(tree)
        # Two trees with the same layout: the second one's names are taken.
        self.copy_example("clean.pdf", "other/a.pdf")
        out = self.path("out")
        os.mkdir(out)
        status, _, err = run("sanitize", "-r", "-o", out, self.path("other"), tree)
        self.assertEqual(status, 2)
        self.assertIn(f"quarlen: {tree}/a.pdf: skipped, an earlier input has the same name a.pdf\n", err)

    def test_a_directory_without_r_is_refused(self):
        tree = self.make_tree()
        out = self.path("out")
        os.mkdir(out)
        status, _, err = run("sanitize", "-o", out, tree, example("form.pdf"))
        self.assertEqual(status, 2)
        self.assertEqual(err, f"quarlen: {tree}: is a directory (use -r to sanitize the files in it)\n")
        self.assertEqual(os.listdir(out), ["form.pdf"])
        self.assertEqual(run("sanitize", tree, self.path("x.pdf")),
                         (2, b"", f"quarlen: {tree}: is a directory\n"))

    def test_list_into_a_directory(self):
        out = self.path("out")
        os.mkdir(out)
        names = b"\0".join(os.fsencode(example(n)) for n in ("form.pdf", "javascript.pdf"))
        status, _, err = run_with_input(["sanitize", "-0", "--files-from", "-", "-o", out], names)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(sorted(os.listdir(out)), ["form.pdf", "javascript.pdf"])


class BatchUsageTest(unittest.TestCase):
    def test_usage_errors(self):
        cases = [
            ["scan", "-0", "a.pdf"],                      # -0 without a list
            ["scan", "--files-from"],
            ["scan", "--files-from", "a", "--files-from", "b"],
            ["scan", "--format", "xml", "a.pdf"],
            ["sanitize", "--format", "text", "a.pdf", "b.pdf"],
            ["sanitize", "-r", "a", "b"],                 # -r needs -o
            ["sanitize", "--files-from", "-"],
            ["scan", "--jobs"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual((status, out), (2, b""))
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.endswith(HINT + "\n"), err)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import unittest_main
    unittest_main.main()
