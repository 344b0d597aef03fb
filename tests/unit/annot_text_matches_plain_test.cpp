// Annotations are read where they lie when their bytes are their text, and
// the page edits copy only those that lose an entry. Here both are checked
// against the plain way, which copies every annotation's text and edits
// every copy, on random documents whose annotations hold NUL bytes (in
// strings and between tokens), action keys and look-alikes at every depth,
// in the file and in an object stream.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "rules/rules.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "output/output.h"
#include "sanitize/sanitize.h"
#include "scan/scan.h"
#include "scan/scan_testing.h"

using namespace quarlen;

namespace {

// Pieces of annotation dictionaries: the names the scan and the edits look
// for, names that merely begin like them, and NUL bytes where they change
// the copy (a NUL becomes a space between tokens and \000 in a string).
const std::string pieces[] = {
    " /Subtype /Widget",    " /Subtype /FileAttachment", " /FS 20 0 R", " /FS",
    " /A << /S /URI >>",    " /AA << /E 5 0 R >>",       " /A 5 0 R",   " /AAx 1",
    " /A_1 2",              " /Ab (c)",                  " (/A 1)",     " (/AA)",
    std::string(" /A\0 1", 6), std::string(" (x\0y)", 6), std::string(" (\\\0)", 5),
    std::string("\0", 1),   " /JS (x)",                  " /JavaScript", " /Ja",
    " << /A 1 >>",          " [ /AA 2 ]",                " (unclosed",  " )",
    " /Rect [0 0 1 1]",     " % /A 1\n",                 " /A",
};

std::string random_annot(std::mt19937 &rng)
{
    std::string d = "<<";
    int n = (int)(rng() % 6);
    for (int i = 0; i < n; i++)
        d += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    return d + " >>";
}

// A member of an object stream: "<num> <offset> ..." then the bodies.
std::string objstm(const std::vector<std::pair<int64_t, std::string>> &members)
{
    std::string head, body;
    for (auto &m : members) {
        head += std::to_string(m.first) + " " + std::to_string(body.size()) + " ";
        body += m.second + " ";
    }
    return fx::stream_body(" /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                               std::to_string(head.size()),
                           head + body);
}

std::string random_document(std::mt19937 &rng)
{
    std::vector<std::pair<int64_t, std::string>> objs;
    objs.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    objs.push_back({2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"});
    std::string annots[2];
    std::vector<std::pair<int64_t, std::string>> members;
    for (int64_t a = 10; a < 22; a++) {
        annots[a % 2] += std::to_string(a) + " 0 R ";
        if (a >= 18)
            members.push_back({a, random_annot(rng)});
        else
            objs.push_back({a, random_annot(rng)});
    }
    objs.push_back({3, "<< /Type /Page /Annots [" + annots[0] + "] >>"});
    objs.push_back({4, "<< /Type /Page /Annots [" + annots[1] + "] >>"});
    objs.push_back({5, "<< /S /JavaScript /JS (y) >>"});
    objs.push_back({20, "<< /Type /Filespec >>"});
    objs.push_back({30, objstm(members)});
    return fx::pdf(objs);
}

} // namespace

// A lent text is byte for byte the copy, wherever the object lies.
TEST(AnnotTextMatchesPlain, LentTextIsTheCopy)
{
    std::mt19937 rng(7);
    int lent = 0, copied = 0, lent_members = 0, copied_members = 0;
    for (int round = 0; round < 200; round++) {
        fx::loaded l(random_document(rng));
        ASSERT_EQ(l.rc, 0);
        for (int32_t i = 0; i < l.d.objs.count; i++) {
            const obj_entry *e = &l.d.objs.items[i];
            char *want = get_obj_dict_text(&l.d, e);
            dict_text_ref r;
            bool got = dict_text_lend(&l.d, e, &r);
            ASSERT_EQ(got, want != nullptr) << e->num;
            if (want) {
                EXPECT_EQ(std::string(r.text, (size_t)r.len), std::string(want)) << e->num;
                (r.copy ? copied : lent)++;
                if (e->in_objstm)
                    (r.copy ? copied_members : lent_members)++;
            }
            dict_text_return(&r);
            mem_free(want);
        }
    }
    // Both kinds were met, in the file and in the object stream.
    EXPECT_GT(lent, 1000);
    EXPECT_GT(copied, 100);
    EXPECT_GT(lent_members, 100);
    EXPECT_GT(copied_members, 10);
}

TEST(AnnotTextMatchesPlain, ScanAndPageEditsMatchThePlainWay)
{
    std::mt19937 rng(11);
    int replaced = 0, dropped = 0;
    for (int round = 0; round < 300; round++) {
        std::string f = random_document(rng);
        fx::loaded l(f);
        ASSERT_EQ(l.rc, 0);
        scan_counts fast, plain;
        scan_document_with(&l.d, &fast, false);
        scan_document_with(&l.d, &plain, true);
        ASSERT_EQ(memcmp(&fast, &plain, sizeof fast), 0) << f;
        for (int mode : {MODE_FULL, MODE_JS, MODE_ATTACHMENTS, MODE_ACTIONS, MODE_FORMS}) {
            fx::page_edits a = fx::edit_pages_of(&l.d, mode, false);
            fx::page_edits b = fx::edit_pages_of(&l.d, mode, true);
            ASSERT_EQ(a.texts, b.texts) << mode << "\n" << f;
            ASSERT_EQ(a.blank, b.blank) << mode << "\n" << f;
            for (size_t n = 10; n < 22; n++) {
                replaced += a.texts[n] != "<none>";
                dropped += a.blank[n];
            }
        }
    }
    EXPECT_GT(replaced, 500);
    EXPECT_GT(dropped, 500);
}
