// What the writer emits on the hostile shapes that would amplify it: for
// each, at two sizes, the bytes written by a full sanitize stay within
// twice the input plus the cross-reference table, and grow linearly with
// the input. The outputs of the shapes whose objects share bytes read in
// real readers: qpdf --check finds no more than in the input, and pikepdf
// opens them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "base/work.h"
#include "fixture.h"
#include "quarlen.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

bool ci() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

std::string run(const std::string &cmd, int *status)
{
    fx::command_result r = fx::run_command(cmd);
    *status = r.status;
    return r.out;
}

// One class of bench/gen_hostile.py at one size; "" when it cannot be made.
std::string generated(const std::string &name, const char *size)
{
    std::string dir = fx::temp_path("hostile-" + name);
    std::string cmd = "mkdir -p '" + dir + "' && /usr/bin/python3 " QUARLEN_SOURCE_DIR
                      "/bench/gen_hostile.py --out '" + dir + "' --size " + size + " " + name;
    int status = 0;
    std::string out = run(cmd, &status);
    if (status != 0) {
        ADD_FAILURE() << cmd << "\n" << out;
        return "";
    }
    std::string path = dir + "/" + name + "@" +
                       std::to_string(std::string(size) == "256K" ? 262144 : 524288) + ".pdf";
    return fx::file_exists(path) ? path : "";
}

struct written {
    uint64_t in = 0, out = 0, xref = 0;
    std::string path;
};

written full_of(const std::string &in)
{
    written w;
    w.in = fx::read_file(in).size();
    w.path = in + ".out.pdf";
    work_reset();
    EXPECT_EQ(sanitize_run(in.c_str(), w.path.c_str(), MODE_FULL), 1) << quarlen_last_error();
    w.out = g_work[work_bytes_written];
    std::string bytes = fx::read_file(w.path);
    EXPECT_EQ(w.out, bytes.size()) << in;
    size_t x = bytes.rfind("\nxref\n");
    w.xref = x == std::string::npos ? 0 : bytes.size() - x;
    return w;
}

const char *const classes[] = {"shared_stream_output", "tiny_one_endobj", "sparse_numbers",
                               "objstm_shared_members",
                               // a shared annotation list that loses an annotation
                               "shared_annots_twice", "shared_annots_twice_inline", "shared_annots_stream_holder",
                               "annots_holders_run_on"};

TEST(CostOutput, WithinTwiceTheInputPlusTheTableAndLinear)
{
    for (const char *name : classes) {
        std::string small = generated(name, "256K"), large = generated(name, "512K");
        ASSERT_FALSE(small.empty() || large.empty()) << name;
        written a = full_of(small), b = full_of(large);
        // Headers whose bytes another object keeps are left out, not
        // written as "N 0 obj\nnull\nendobj\n" each, which made a file of
        // nothing but tiny headers three times its size.
        for (const written *w : {&a, &b})
            EXPECT_LE(w->out, 2 * w->in + w->xref)
                << name << ": " << w->out << " bytes from " << w->in << " (table " << w->xref << ")";
        EXPECT_LE((double)b.out, 2.3 * (double)a.out) << name << ": " << a.out << " then " << b.out;
    }
}

// qpdf --check findings: its warnings, and a large weight for errors.
int qpdf_problems(const std::string &path)
{
    int status = 0;
    std::string out = run("qpdf --check '" + path + "'", &status);
    int problems = 0;
    for (size_t at = out.find("WARNING"); at != std::string::npos; at = out.find("WARNING", at + 1))
        problems++;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    if (code != 0 && code != 3)
        problems += 1000;
    return problems;
}

TEST(CostOutput, SharedShapesReadInRealReaders)
{
    bool pikepdf = system("/usr/bin/python3 -c 'import pikepdf' >/dev/null 2>&1") == 0;
    if (!fx::have_tool("qpdf") || !pikepdf) {
        if (ci())
            FAIL() << "qpdf and python3-pikepdf are needed in CI";
        GTEST_SKIP() << "qpdf or python3-pikepdf missing";
    }
    // The shapes that have a catalog; the tiny objects have none to read.
    for (const char *name : {"shared_stream_output", "sparse_numbers", "objstm_shared_members"}) {
        std::string in = generated(name, "256K");
        ASSERT_FALSE(in.empty());
        written w = full_of(in);
        EXPECT_LE(qpdf_problems(w.path), qpdf_problems(in)) << name;
        int status = 0;
        std::string out = run("/usr/bin/python3 -c 'import pikepdf, sys; "
                              "p = pikepdf.open(sys.argv[1]); print(len(p.pages))' '" +
                                  w.path + "'",
                              &status);
        EXPECT_EQ(status, 0) << name << ": " << out;
        EXPECT_EQ(out, "1\n") << name;
    }
}

} // namespace
