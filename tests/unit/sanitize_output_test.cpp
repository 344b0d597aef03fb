// The run's failures and the final write: every failure leaves what stood
// at the output path as it was, no temporary file survives any path, and
// links, devices and the input itself as the output are handled.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/base.h"
#include "base/base_testing.h"
#include "rules/rules.h"
#include "fixture.h"
#include "quarlen.h"
#include "output/output.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

std::string err() { return quarlen_last_error(); }

std::string js_doc()
{
    return fx::simple_doc(" /OpenAction 4 0 R", "",
                          {{4, "<< /S /JavaScript /JS (app.alert(1)) >>"}});
}

// A fresh empty directory for one test.
std::string fresh_dir(const std::string &name)
{
    std::string dir = fx::temp_path(name);
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
    return dir;
}

std::set<std::string> listing(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.insert(e->d_name);
    closedir(d);
    return names;
}

bool is_link(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

bool sanitized(const std::string &bytes)
{
    return bytes.compare(0, 9, "%PDF-1.4\n") == 0 && bytes.find("/OpenAction") == std::string::npos &&
           bytes.size() > 6 && bytes.compare(bytes.size() - 6, 6, "%%EOF\n") == 0;
}

// Sets a file size limit for the lifetime of the object, with the signal
// that the limit raises ignored, so that writes past it fail with EFBIG.
struct file_size_limit {
    rlimit old;
    void (*old_handler)(int);
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        old_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit r = old;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
    }
};

// Runs a full sanitize of in to out (in dir) with the file size limited to
// each of limits: every run must fail as a short write and leave out as it
// was and no other file in dir.
void expect_short_writes(const std::string &in, const std::string &dir, const std::string &out,
                         std::initializer_list<size_t> limits)
{
    for (size_t limit : limits) {
        FILE *g = fopen(out.c_str(), "wb");
        fputs("precious", g);
        fclose(g);
        int rc;
        {
            file_size_limit lim(limit);
            rc = quarlen_full(in.c_str(), out.c_str());
        }
        EXPECT_EQ(rc, 0) << limit;
        EXPECT_EQ(err(), "short write on output file " + out) << limit;
        EXPECT_EQ(fx::read_file(out), "precious") << limit;
        EXPECT_EQ(listing(dir), std::set<std::string>{"out.pdf"}) << limit;
    }
}

} // namespace

// ---- the failure table ------------------------------------------------------

TEST(RunFailures, NullPaths)
{
    std::string in = fx::write_temp("in.pdf", js_doc());
    std::string dir = fresh_dir("null");
    std::string out = dir + "/out.pdf";
    EXPECT_EQ(sanitize_run(nullptr, out.c_str(), MODE_FULL), 0);
    EXPECT_EQ(err(), "NULL path argument");
    EXPECT_EQ(quarlen_remove_js(in.c_str(), nullptr), 0);
    EXPECT_EQ(err(), "NULL path argument");
    EXPECT_TRUE(listing(dir).empty());
}

TEST(RunFailures, LoadFailuresKeepTheOutput)
{
    std::string out = fx::write_temp("keep.pdf", "precious");
    struct load_case {
        std::string input;
        std::string message;
    };
    std::string missing = fx::temp_path("missing.pdf");
    std::string empty = fx::write_temp("empty.pdf", "");
    std::string junk = fx::write_temp("junk.pdf", "hello, world");
    std::string enc = fx::write_temp("enc.pdf", fx::pdf({{1, "<< /Type /Catalog >>"}},
                                                        "<< /Root 1 0 R /Encrypt 2 0 R >>"));
    const load_case cases[] = {
        {missing, "cannot open " + missing},
        {empty, "empty input file: " + empty},
        {junk, "no PDF objects found \xe2\x80\x94 not a PDF: " + junk},
        {enc, "encrypted PDFs are not supported: " + enc},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(quarlen_full(c.input.c_str(), out.c_str()), 0);
        EXPECT_EQ(err(), c.message);
        EXPECT_EQ(fx::read_file(out), "precious");
    }
}

TEST(RunFailures, ACopyWithoutItsCatalogIsNotWritten)
{
    // The trailer names a catalog that no object is, and no object calls
    // itself one; or the catalog lies in an object stream that names a
    // filter not read here (over data that are really compressed). Either
    // copy would open in no reader.
    int64_t first = 0;
    std::string header = "1 0 ", member = "<< /Type /Catalog /Pages 2 0 R >>";
    first = (int64_t)header.size();
    const std::string cases[] = {
        fx::pdf({{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, "(text)"}},
                "<< /Root 40 0 R >>"),
        fx::pdf({{2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                 {5, fx::stream_body("/Type /ObjStm /N 1 /First " + std::to_string(first) +
                                         " /Filter /JBIG2Decode",
                                     fx::deflate(header + member))}}),
    };
    int k = 0;
    for (const auto &bytes : cases) {
        std::string in = fx::write_temp("nocat" + std::to_string(k++) + ".pdf", bytes);
        std::string out = fx::write_temp("keep.pdf", "precious");
        for (int mode : {MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS}) {
            EXPECT_EQ(sanitize_run(in.c_str(), out.c_str(), mode), 0) << in;
            EXPECT_EQ(err(), "no document catalog found \xe2\x80\x94 nothing written: " + in);
            EXPECT_EQ(fx::read_file(out), "precious");
        }
        // The scan still reads what it can.
        EXPECT_NE(quarlen_scan(in.c_str()), nullptr) << in;
    }
}

TEST(RunFailures, CannotOpenOutput)
{
    std::string in = fx::write_temp("in.pdf", js_doc());
    std::string file = fx::write_temp("plain-file", "x");
    std::string dir = fresh_dir("target-dir");
    const std::string outs[] = {
        fx::temp_path("no-such-dir") + "/out.pdf", // a missing directory
        file + "/out.pdf",                         // a path under a regular file
        dir,                                       // a directory
        "",                                        // no name at all
    };
    for (const auto &out : outs) {
        EXPECT_EQ(quarlen_full(in.c_str(), out.c_str()), 0) << out;
        EXPECT_EQ(err(), "cannot open output file " + out);
    }
    EXPECT_EQ(fx::read_file(file), "x");
    EXPECT_TRUE(listing(dir).empty());
}

TEST(RunFailures, ReadOnlyDirectory)
{
    // The files live in a directory of their own under /tmp, so that the
    // unprivileged child below can reach them wherever the build tree is
    // (a checkout inside a private directory would keep it out).
    char base[] = "/tmp/quarlen-ro-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    chmod(base, 0755);
    std::string in = std::string(base) + "/in.pdf";
    {
        std::string bytes = js_doc();
        FILE *f = fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    chmod(in.c_str(), 0644);
    std::string dir = std::string(base) + "/ro";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string out = dir + "/out.pdf";
    chmod(dir.c_str(), 0555);
    // Root ignores directory permissions: the run then happens in a child
    // that has given them up.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        int rc = quarlen_full(in.c_str(), out.c_str());
        _exit(rc == 0 && err() == "cannot open output file " + out ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(dir.c_str(), 0755);
    bool empty = listing(dir).empty();
    std::string cleanup = "rm -rf '" + std::string(base) + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(empty);
}

TEST(RunFailures, ShortWriteLeavesTheTargetUntouched)
{
    std::string dir = fresh_dir("short");
    std::string in = dir + "/in.pdf";
    std::string bytes = js_doc();
    FILE *f = fopen(in.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::string out = dir + "/out.pdf";
    FILE *g = fopen(out.c_str(), "wb");
    fputs("precious", g);
    fclose(g);
    int rc_out, rc_in;
    {
        // The output is larger than 100 bytes: its write stops there.
        file_size_limit limit(100);
        rc_out = quarlen_full(in.c_str(), out.c_str());
        rc_in = quarlen_full(in.c_str(), in.c_str());
    }
    EXPECT_EQ(rc_out, 0);
    EXPECT_EQ(rc_in, 0);
    EXPECT_EQ(err(), "short write on output file " + in);
    EXPECT_EQ(fx::read_file(out), "precious");
    EXPECT_EQ(fx::read_file(in), bytes); // the input survives its own failed rewrite
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.pdf", "out.pdf"}));
}

TEST(RunFailures, ShortWriteAnywhereInTheOutput)
{
    // A document with stream data large enough to go out by reference: the
    // write may stop in the buffer's bytes before it, in the data, or in
    // the cross-reference table after it.
    std::string data(5 * out_ref_min, 'd');
    std::string in = fx::write_temp("in.pdf", fx::simple_doc("", " /Contents 4 0 R",
                                                             {{4, fx::stream_body("", data)}}));
    std::string dir = fresh_dir("short-any");
    std::string out = dir + "/out.pdf";
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1);
    std::string whole = fx::read_file(out);
    ASSERT_GT(whole.size(), data.size());
    expect_short_writes(in, dir, out,
                        {(size_t)10, (size_t)out_ref_min, 3 * (size_t)out_ref_min, whole.size() - 1});
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1);
    EXPECT_EQ(fx::read_file(out), whole);
}

TEST(RunFailures, ShortWriteOnADevice)
{
    if (!fx::file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::string in = fx::write_temp("in.pdf", js_doc());
    EXPECT_EQ(quarlen_full(in.c_str(), "/dev/full"), 0);
    EXPECT_EQ(err(), "short write on output file /dev/full");
}

// A named pipe that no one reads is refused at once, never waited on; one
// with a reader gets the whole copy. The call runs in a child, so that a
// hang shows as a failure instead of stopping the suite.
TEST(RunFailures, ANamedPipeWithoutReaderIsNeverWaitedOn)
{
    std::string in = fx::write_temp("in.pdf", js_doc());
    std::string fifo = fx::temp_path("out.fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        int ok = quarlen_full(in.c_str(), fifo.c_str());
        _exit(ok == 0 && err() == "cannot open output file " + fifo ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // With a reader: the bytes a file gets.
    std::string file = fx::temp_path("out-file.pdf");
    ASSERT_EQ(quarlen_full(in.c_str(), file.c_str()), 1) << err();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(fds[0]);
        alarm(10);
        FILE *f = fopen(fifo.c_str(), "rb");
        char buf[4096];
        size_t n;
        while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
            if (write(fds[1], buf, n) != (ssize_t)n)
                _exit(1);
        _exit(0);
    }
    close(fds[1]);
    // The reader opens the pipe in its own time: the copy waits for it
    // only once it is there, so the open is tried until then.
    int ok = 0;
    for (int tries = 0; tries < 200 && !ok; tries++) {
        ok = quarlen_full(in.c_str(), fifo.c_str());
        if (!ok)
            usleep(10000);
    }
    EXPECT_EQ(ok, 1) << err();
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
    close(fds[0]);
    waitpid(reader, &status, 0);
    EXPECT_EQ(got, fx::read_file(file));
    unlink(fifo.c_str());
}

TEST(RunFailures, OutOfMemoryKeepsTheOutput)
{
    // Every allocation of a run fails once in turn: the run either
    // succeeds with a whole file or fails with a message and leaves the
    // output path as it was. Nothing may leak or crash on any path.
    std::string in = fx::write_temp("in.pdf", js_doc());
    std::string dir = fresh_dir("oom");
    std::string out = dir + "/out.pdf";
    int failures = 0;
    for (long k = 1; k < 10000; k++) {
        FILE *g = fopen(out.c_str(), "wb");
        fputs("precious", g);
        fclose(g);
        mem_fail_at(k);
        int rc = quarlen_full(in.c_str(), out.c_str());
        bool reached = mem_fail_reached();
        mem_fail_at(0);
        if (!reached) {
            EXPECT_EQ(rc, 1);
            break;
        }
        std::string now = fx::read_file(out);
        if (rc == 1) {
            EXPECT_EQ(now.compare(0, 9, "%PDF-1.4\n"), 0) << k;
            EXPECT_EQ(now.compare(now.size() - 6, 6, "%%EOF\n"), 0) << k;
        } else {
            failures++;
            EXPECT_EQ(now, "precious") << k;
            EXPECT_FALSE(err().empty());
        }
        EXPECT_EQ(listing(dir), std::set<std::string>{"out.pdf"}) << k;
    }
    EXPECT_GT(failures, 0);
}

namespace {

// A full sanitize of in written through a pipe (a target that cannot be
// replaced): what arrives, and whether the run succeeded.
std::string full_through_pipe(const std::string &in, bool *ok)
{
    *ok = false;
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t child = fork();
    if (child < 0)
        return "";
    if (child == 0) {
        close(fds[0]);
        std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
        _exit(quarlen_full(in.c_str(), path.c_str()) == 1 ? 0 : 1);
    }
    close(fds[1]);
    std::string got;
    char chunk[1 << 16];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        got.append(chunk, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return got;
}

// A document whose output takes several of the writer's pieces: many small
// streams (each one's dictionary is copied when it is written), large data
// that go out by reference, and a script to remove.
std::string many_pieces_doc()
{
    std::vector<std::pair<int64_t, std::string>> more = {
        {4, "<< /S /JavaScript /JS (app.alert(1)) >>"},
        {5, fx::stream_body("", std::string(3 * out_ref_min, 'D'))}};
    for (int64_t n = 6; n < 40006; n++)
        more.push_back({n, fx::stream_body("/N " + std::to_string(n), "q 1 0 0 1 0 0 cm Q")});
    more.push_back({40006, fx::stream_body("", std::string(2 * out_ref_min, 'E'))});
    return fx::simple_doc(" /OpenAction 4 0 R", "", more);
}

// Whether a run with the nth allocation failing reaches that allocation.
bool reaches(const std::string &in, const std::string &out, long n)
{
    mem_fail_at(n);
    quarlen_full(in.c_str(), out.c_str());
    bool reached = mem_fail_reached();
    mem_fail_at(0);
    return reached;
}

} // namespace

TEST(RunFailures, FailuresAfterPiecesWereWritten)
{
    std::string in = fx::write_temp("in.pdf", many_pieces_doc());
    std::string dir = fresh_dir("pieces");
    std::string out = dir + "/out.pdf";
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1) << err();
    std::string whole = fx::read_file(out);
    ASSERT_GT(whole.size(), (size_t)3 << 20); // several pieces
    auto keep = [&] {
        FILE *g = fopen(out.c_str(), "wb");
        fputs("precious", g);
        fclose(g);
    };
    // A write that stops in the first piece, in a later one, in referenced
    // data or in the last bytes.
    expect_short_writes(in, dir, out,
                        {(size_t)1000, (size_t)(1u << 20) + 5, whole.size() / 2, whole.size() - 1});
    // The last allocations of a run come while its output is being
    // written: failing any of them must leave no file behind either.
    long lo = 1, hi = 1 << 22; // lo is reached, hi is not
    ASSERT_TRUE(reaches(in, out, lo));
    ASSERT_FALSE(reaches(in, out, hi));
    while (hi - lo > 1) {
        long mid = lo + (hi - lo) / 2;
        (reaches(in, out, mid) ? lo : hi) = mid;
    }
    for (long k : {lo, lo - 1, lo - 1000, lo - 20000}) {
        keep();
        mem_fail_at(k);
        int rc = quarlen_full(in.c_str(), out.c_str());
        mem_fail_at(0);
        EXPECT_EQ(rc, 0) << k;
        EXPECT_EQ(err(), "out of memory") << k;
        EXPECT_EQ(fx::read_file(out), "precious") << k;
        EXPECT_EQ(listing(dir), std::set<std::string>{"out.pdf"}) << k;
    }
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1);
    EXPECT_EQ(fx::read_file(out), whole);
}

// The output written piece by piece to a file is the one written whole
// through a pipe.
TEST(OutputFile, PiecesMakeTheSameFileAsOneWrite)
{
    std::string in = fx::write_temp("in.pdf", many_pieces_doc());
    std::string out = fx::temp_path("pieces.pdf");
    ASSERT_EQ(quarlen_full(in.c_str(), out.c_str()), 1) << err();
    bool ok;
    std::string got = full_through_pipe(in, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(got == fx::read_file(out)) << got.size();
    EXPECT_TRUE(sanitized(got));
}

// ---- where the bytes go -------------------------------------------------------

TEST(OutputFile, SamePathReplacesTheInput)
{
    std::string dir = fresh_dir("same");
    std::string in = dir + "/doc.pdf";
    FILE *f = fopen(in.c_str(), "wb");
    std::string bytes = js_doc();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    chmod(in.c_str(), 0640);
    ASSERT_EQ(quarlen_remove_js(in.c_str(), in.c_str()), 1) << err();
    EXPECT_TRUE(sanitized(fx::read_file(in)));
    EXPECT_EQ(mode_of(in), 0640u); // the replacement keeps the permission bits
    EXPECT_EQ(listing(dir), std::set<std::string>{"doc.pdf"});
}

TEST(OutputFile, NewFileGetsTheUmaskMode)
{
    std::string in = fx::write_temp("in.pdf", js_doc());
    std::string dir = fresh_dir("umask");
    std::string out = dir + "/new.pdf";
    mode_t old = umask(027);
    int rc = quarlen_full(in.c_str(), out.c_str());
    umask(old);
    ASSERT_EQ(rc, 1) << err();
    EXPECT_EQ(mode_of(out), 0640u);
    EXPECT_EQ(listing(dir), std::set<std::string>{"new.pdf"});
}

TEST(OutputFile, RelativePathInTheCurrentDirectory)
{
    std::string in = fx::write_temp("in.pdf", js_doc());
    std::string dir = fresh_dir("cwd");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    int rc = quarlen_full(in.c_str(), "out.pdf");
    EXPECT_EQ(chdir(old), 0);
    ASSERT_EQ(rc, 1) << err();
    EXPECT_TRUE(sanitized(fx::read_file(dir + "/out.pdf")));
    EXPECT_EQ(listing(dir), std::set<std::string>{"out.pdf"});
}

TEST(OutputFile, SymbolicLinksAreWrittenThrough)
{
    std::string in = fx::write_temp("in.pdf", js_doc());
    std::string dir = fresh_dir("links");
    std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    std::string target = sub + "/real.pdf";
    FILE *f = fopen(target.c_str(), "wb");
    fputs("old", f);
    fclose(f);
    // An absolute link, a relative one, a link to a link, and a dangling
    // link whose file does not exist yet.
    ASSERT_EQ(symlink(target.c_str(), (dir + "/abs.pdf").c_str()), 0);
    ASSERT_EQ(symlink("sub/real.pdf", (dir + "/rel.pdf").c_str()), 0);
    ASSERT_EQ(symlink("rel.pdf", (dir + "/chain.pdf").c_str()), 0);
    ASSERT_EQ(symlink("sub/later.pdf", (dir + "/dangling.pdf").c_str()), 0);
    for (const char *name : {"abs.pdf", "rel.pdf", "chain.pdf"}) {
        FILE *g = fopen(target.c_str(), "wb");
        fputs("old", g);
        fclose(g);
        std::string link_path = dir + "/" + name;
        ASSERT_EQ(quarlen_full(in.c_str(), link_path.c_str()), 1) << err();
        EXPECT_TRUE(is_link(link_path)) << name;
        EXPECT_TRUE(sanitized(fx::read_file(target))) << name;
    }
    std::string dangling = dir + "/dangling.pdf";
    ASSERT_EQ(quarlen_full(in.c_str(), dangling.c_str()), 1) << err();
    EXPECT_TRUE(is_link(dangling));
    EXPECT_TRUE(sanitized(fx::read_file(sub + "/later.pdf")));
    EXPECT_EQ(listing(dir),
              (std::set<std::string>{"abs.pdf", "rel.pdf", "chain.pdf", "dangling.pdf", "sub"}));
    EXPECT_EQ(listing(sub), (std::set<std::string>{"real.pdf", "later.pdf"}));
}

TEST(OutputFile, LinkLoopCannotBeOpened)
{
    std::string in = fx::write_temp("in.pdf", js_doc());
    std::string dir = fresh_dir("loop");
    std::string a = dir + "/a.pdf";
    ASSERT_EQ(symlink("b.pdf", a.c_str()), 0);
    ASSERT_EQ(symlink("a.pdf", (dir + "/b.pdf").c_str()), 0);
    EXPECT_EQ(quarlen_full(in.c_str(), a.c_str()), 0);
    EXPECT_EQ(err(), "cannot open output file " + a);
    EXPECT_EQ(listing(dir), (std::set<std::string>{"a.pdf", "b.pdf"}));
}

TEST(OutputFile, DevicesAndPipesAreWrittenDirectly)
{
    std::string in = fx::write_temp("in.pdf", js_doc());
    EXPECT_EQ(quarlen_full(in.c_str(), "/dev/null"), 1) << err();
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A pipe: the whole output arrives through it.
    bool ok;
    std::string got = full_through_pipe(in, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(sanitized(got));
}
