// The scan's object sweep decides from an object's raw bytes whether its
// dictionary needs to be copied at all. Here the scan of documents whose
// catalog holds nothing and which have no pages (so the sweep alone sets the
// counts) is checked against the plain sweep: every object's dictionary
// copied and searched for each name.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "scan/scan.h"
#include "rules/rules.h"

using namespace quarlen;

namespace {

// A name in a string or a comment, or one that only begins like the key,
// is no name to a reader.
bool text_names(const char *t, const char *key) { return fx::reader_names(t, key); }

// The plain sweep, on counts that start at zero.
scan_counts plain_sweep(const doc *d)
{
    scan_counts c;
    memset(&c, 0, sizeof c);
    for (int32_t i = 0; i < d->objs.count; i++) {
        char *t = get_obj_dict_text(d, &d->objs.items[i]);
        if (!t)
            continue;
        if (fx::reader_runs_js(t))
            c.javascript = 1;
        if (text_names(t, "Widget"))
            c.forms = 1;
        if (c.embedded_files == 0 && (text_names(t, "Filespec") ||
                                      text_names(t, "FileSpecification") ||
                                      text_names(t, "EmbeddedFile")))
            c.embedded_files = 1;
        mem_free(t);
    }
    return c;
}

void expect_same(const std::string &bytes)
{
    fx::loaded l(bytes);
    if (l.rc != 0)
        return;
    ASSERT_EQ(l.d.root, 1) << "the empty catalog must be the root";
    ASSERT_EQ(l.d.pages.count, 0);
    scan_counts got;
    scan_document(&l.d, &got);
    scan_counts want = plain_sweep(&l.d);
    EXPECT_EQ(got.javascript, want.javascript) << bytes;
    EXPECT_EQ(got.forms, want.forms) << bytes;
    EXPECT_EQ(got.embedded_files, want.embedded_files) << bytes;
    EXPECT_EQ(got.auto_actions, 0);
}

// Pieces of dictionaries: the keys, their near misses and the bytes that
// end a name, NULs inside and outside strings, strings, escapes and nested
// dictionaries that hide or expose what follows.
const char *const pieces[] = {
    "/JS", "/JavaScript", "/Widget", "/Filespec", "/FileSpecification", "/EmbeddedFile",
    "/JSx", "/JS_", "/JS+", "/J", "/Wid", "/EmbeddedFiles", "/FileSpec", "/Java",
    " ", "\n", "\r", "%", "(", ")", "\\", "\\(", "<", ">", "<<", ">>", "[", "]", "/", "//",
    "<nul>", "0", "1", "x", "-", "\xe9", "R", "/Type /Annot",
    // What makes a dictionary an action that runs a script.
    "/S", "/S /JavaScript", "/S /Rendition", "/S 5 0 R", "/Java#53cript", "/S /URI",
};

std::string piece(std::mt19937_64 &rng)
{
    size_t i = rng() % (sizeof pieces / sizeof *pieces);
    if (strcmp(pieces[i], "<nul>") == 0)
        return std::string("\0", 1); // the NUL piece (a c_str would be empty)
    return pieces[i];
}

std::string random_dict(std::mt19937_64 &rng)
{
    std::string s = "<<";
    size_t n = rng() % 14;
    for (size_t i = 0; i < n; i++)
        s += piece(rng);
    if (rng() % 5 != 0)
        s += ">>";
    // Bytes after the dictionary but before endobj or the stream keyword.
    size_t tail = rng() % 4;
    for (size_t i = 0; i < tail; i++)
        s += piece(rng);
    return s;
}

std::string objstm_body(const std::vector<std::string> &m, int64_t first_num)
{
    std::string header, body;
    for (size_t i = 0; i < m.size(); i++) {
        header += std::to_string(first_num + (int64_t)i) + " " + std::to_string(body.size()) + " ";
        body += m[i] + " ";
    }
    std::string dict = " /Type /ObjStm /N " + std::to_string(m.size()) + " /First " +
                       std::to_string(header.size());
    return fx::stream_body(dict, header + body);
}

const char *const empty_catalog = "<< /Type /Catalog >>";

std::string random_doc(std::mt19937_64 &rng)
{
    std::vector<std::pair<int64_t, std::string>> objs = {{1, empty_catalog}};
    int64_t n = 2 + (int64_t)(rng() % 6);
    for (int64_t i = 2; i <= n; i++) {
        std::string d = random_dict(rng);
        if (rng() % 4 == 0)
            objs.push_back({i, d + "\nstream\n" + piece(rng) + "/JS\nendstream"});
        else
            objs.push_back({i, d});
    }
    if (rng() % 3 == 0) {
        std::vector<std::string> m;
        size_t k = 1 + rng() % 4;
        for (size_t i = 0; i < k; i++)
            m.push_back(random_dict(rng));
        objs.push_back({n + 1, objstm_body(m, n + 2)});
    }
    return fx::pdf(objs, "<< /Root 1 0 R /Size 40 >>");
}

} // namespace

TEST(ScanSweepMatchesPlain, KeysAtTheEdges)
{
    std::string nul("\0", 1);
    std::vector<std::string> dicts = {"<</JS>>", "<</JS" + nul + ">>", "<<(/JS" + nul + ")>>",
                          "<<(/JS\\" + nul + ")>>", "<</JSx>>", "<</JS>>/Widget",
                          "<< /Widget", "<</Filespec>>", "<</EmbeddedFile/JS>>",
                          "<</JavaScript(" + nul + ")>>", "<<>>/JS", "<</FileSpecification>>"};
    for (const std::string &d : dicts) {
        expect_same(fx::pdf({{1, empty_catalog}, {2, d}}, "<< /Root 1 0 R >>"));
        expect_same(fx::pdf({{1, empty_catalog}, {2, d + "\nstream\nx\nendstream"}},
                            "<< /Root 1 0 R >>"));
    }
}

TEST(ScanSweepMatchesPlain, RandomDocuments)
{
    std::mt19937_64 rng(20261222);
    for (int round = 0; round < 4000; round++)
        expect_same(random_doc(rng));
}

// The one JavaScript question: an action that runs a script, its names as
// a reader reads names, never the words in a string, a comment or a longer
// name; it must agree with a plain reader, with the words anywhere, cut at
// either end, overlapping ("JJSa", "JavaScrip") or escaped, and the
// dictionaries and arrays around them paired, nested or left open.
TEST(ScriptNamesMatchPlain, TheJavaScriptQuestionMatchesAPlainReader)
{
    const std::string parts[] = {"J", "S", "a", "JS", "Ja", "JavaScript", "JavaScrip", "avaScript",
                                 "x", " ", "/", std::string(1, '\0'), "(", ")", "%", "\n", "#53", "<", ">",
                                 "<<", ">>", "[", "]", "/S", "/S /JavaScript", "/Rendition", "/JS", "5 0 R"};
    std::mt19937_64 rng(31);
    for (int round = 0; round < 5000; round++) {
        std::string s;
        size_t n = rng() % (round % 4 == 0 ? 60 : 12);
        for (size_t i = 0; i < n; i++)
            s += parts[rng() % (sizeof parts / sizeof *parts)];
        fx::exact t(s);
        const std::string text(s.c_str()); // the reference reads up to a NUL
        bool want = fx::reader_runs_js(text.c_str());
        ASSERT_EQ(names_js({t.p, (int64_t)text.size()}), want) << s;
    }
}

// Nesting: a private /JS stays no script as deep as the walk follows
// (255 open dictionaries and arrays); deeper, its name alone decides, as a
// reader that gives up on such nesting may read anything after it.
TEST(ScriptNamesMatchPlain, DeepNestingIsJudgedByItsNamesPastTheWalk)
{
    for (int depth : {1, 100, 253, 254, 255, 256, 300, 5000}) {
        for (const char *inner : {"<< /JS 1 >>", "<< /S /JavaScript >>", "[ /JS ]", "<< /X 1 >>"}) {
            std::string s;
            for (int i = 0; i < depth; i++)
                s += i % 2 ? "[ " : "<< /K ";
            s += inner;
            for (int i = depth - 1; i >= 0; i--)
                s += i % 2 ? " ]" : " >>";
            fx::exact t(s);
            const bool want = fx::reader_runs_js(s.c_str());
            ASSERT_EQ(names_js(t), want) << depth << " " << inner;
            const bool script = std::string(inner).find("/S") != std::string::npos;
            const bool named = std::string(inner).find("/JS") != std::string::npos;
            // The walk holds 255 levels: depth + 1 of them with the inner one.
            ASSERT_EQ(want, script || (named && depth + 1 > 255)) << depth << " " << inner;
        }
    }
}
