// Input bytes that several objects would copy are written once: the rule
// on small cases (who keeps the bytes, who is left out as free), the
// writer's one-pass check and sweep against the rule applied pair by pair
// on random documents, the cross-reference table written as subsections
// only when free entries would dwarf it, and the walks over numbered
// objects and replacement texts against walks one number at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/owner.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "output/output.h"
#include "output/output_testing.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

// Stores a copy of text as n's.
void store_copy(decisions *dec, int64_t n, const char *text)
{
    dec->store(n, dict_text_copy({text, (int64_t)strlen(text)}));
}

// The full-mode output of bytes, written from memory; "" when it failed.
std::string full_output(const std::string &bytes)
{
    doc d;
    if (fx::load_bytes(bytes, &d) != 0)
        return "";
    doc_guard free_d(&d);
    std::string out = fx::temp_path("shared-out.pdf");
    if (sanitize_doc(&d, "in.pdf", out.c_str(), 15, mem_failures()) != 1)
        return "";
    return fx::read_file(out);
}

// The body written for object n: from its header line to its endobj line.
std::string body_of(const std::string &out, int64_t n)
{
    std::string head = "\n" + std::to_string(n) + " 0 obj\n";
    size_t at = out.find(head);
    if (at == std::string::npos)
        return "<absent>";
    at += head.size();
    size_t end = out.find("endobj\n", at);
    return out.substr(at, end - at);
}

// A stream object stream with the given header pairs over the given body.
std::string objstm(int64_t num, const std::string &pairs, const std::string &members)
{
    std::string data = pairs + members;
    return std::to_string(num) + " 0 obj\n<< /Type /ObjStm /N " +
           std::to_string(std::count(pairs.begin(), pairs.end(), ' ') / 2) + " /First " +
           std::to_string(pairs.size()) + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

const std::string head = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                         "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";

// The cross-reference entry of n in an output whose table is one section
// from 0; a number past its end is as free as one marked so.
std::string xref_entry(const std::string &out, int64_t n)
{
    size_t at = out.rfind("\nxref\n0 ");
    if (n >= atoll(out.c_str() + at + 8))
        return "0000000000 65535 f";
    at = out.find('\n', at + 6) + 1 + 20 * (size_t)n;
    return out.substr(at, 18);
}

TEST(SharedBytes, TheInnermostKeepsTheBytesTheOthersAreLeftOut)
{
    const std::string absent = "<absent>";
    struct row {
        const char *what;
        std::string tail;
        std::vector<std::pair<int64_t, std::string>> bodies; // expected
    };
    std::string big(64, 'x');
    // A tail whose trailer names object 5 as the catalog.
    auto with_root_5 = [](const std::string &objects) {
        return objects + "xref\ntrailer\n<< /Root 5 0 R >>\nstartxref\n" +
               std::to_string(head.size() + objects.size()) + "\n%%EOF\n";
    };
    std::vector<row> rows = {
        {"an array without endobj runs into a page",
         "5 0 obj\n[1 2 3\n6 0 obj\n<< /Type /Page >>\nendobj\n",
         {{5, absent}, {6, "<< /Type /Page >>\n\n"}}},
        {"headers without endobj in front of one stream",
         "10 0 obj <<\n11 0 obj <<\n9 0 obj\n<< /Length 64 >>\nstream\n" + big +
             "\nendstream\nendobj\n",
         {{10, absent}, {11, absent}, {9, "<<  /Length 64>>\nstream\n" + big + "\nendstream\n"}}},
        {"the smallest objects, one endobj at the end",
         "20 0 obj 21 0 obj 22 0 obj 23 0 obj endobj\n",
         {{20, absent}, {21, absent}, {22, "23 0 obj \n"}, {23, "\n"}}},
        {"members of one object stream at the same offset",
         objstm(30, "31 0 32 5 33 0 34 5 ", "(aa) (bbbbbb)"),
         {{31, "(aa) \n"}, {33, absent}, {34, "(bbbbbb)\n"}}},
        {"the catalog runs into another object: its number stays, as null",
         with_root_5("5 0 obj\n<<\n6 0 obj\n(x)\nendobj\n"),
         {{5, "null\n"}, {6, "(x)\n\n"}}},
        {"objects side by side keep their bytes",
         "40 0 obj\n(a)\nendobj\n41 0 obj\n(b)\nendobj\n",
         {{40, "(a)\n\n"}, {41, "(b)\n\n"}}},
    };
    for (const row &r : rows) {
        std::string out = full_output(head + r.tail);
        ASSERT_FALSE(out.empty()) << r.what;
        for (const auto &[n, body] : r.bodies) {
            EXPECT_EQ(body_of(out, n), body) << r.what << ": object " << n;
            // A number left out is a free entry, which a reader takes as null.
            EXPECT_EQ(xref_entry(out, n).substr(11), body == absent ? "65535 f" : "00000 n")
                << r.what << ": object " << n;
        }
        // The data written once, not once per header.
        EXPECT_EQ(out.find(big), out.rfind(big)) << r.what;
    }
}

TEST(SharedBytes, ABlankedObjectTakesNoPartAReplacedOneDoes)
{
    // Object 5 runs into 6; blanked, it copies nothing, so 6 keeps its
    // bytes either way, and a replacement of 5 is still a copy of those
    // bytes, so 5 is null.
    std::string f = head + "5 0 obj\n<< /A 1\n6 0 obj\n<< /B 2 >>\nendobj\n";
    fx::loaded l(f);
    ASSERT_EQ(l.rc, 0);
    decisions dec(l.d.max_num);
    auto null_of = [&](int64_t n) {
        mem_owner<unsigned char[]> shared;
        EXPECT_TRUE(shared_stretches(&l.d, dec, &shared));
        return shared && shared[l.find(n) - l.d.objs.items];
    };
    EXPECT_TRUE(null_of(5));
    EXPECT_FALSE(null_of(6));
    dec.mark(5, BLANK_EMPTY);
    EXPECT_FALSE(null_of(5));
    EXPECT_FALSE(null_of(6));
    store_copy(&dec, 5, "<< /A 1 >>");
    EXPECT_TRUE(null_of(5));
    dec.mark(6, BLANK_EMPTY); // 6 copies nothing now: 5 keeps its bytes
    EXPECT_FALSE(null_of(5));
}

TEST(SharedBytes, OnePassAndSweepMatchTheRulePairByPair)
{
    const char *pieces[] = {"3 0 obj ", "4 0 obj << ", "5 0 obj <<\n/A 1 >>\n", ">>", " endobj\n",
                            "6 0 obj\n<< /Length 4 >>\nstream\nabcd\nendstream\n", "7 0 obj [",
                            "]", "(", ")", "8 0 obj\n(s)\nendobj\n", "9 0 obj 1 endobj "};
    uint32_t seed = 11;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int compared = 0, with_null = 0, ascending_with_null = 0;
    for (int round = 0; round < 3000; round++) {
        std::string f = head;
        int n = 2 + (int)rnd(14);
        for (int i = 0; i < n; i++) {
            std::string p = pieces[rnd(sizeof pieces / sizeof *pieces)];
            // Renumber so that the pieces are many objects, not one.
            if (isdigit((unsigned char)p[0]))
                p = std::to_string(10 + i) + p.substr(1);
            f += p;
        }
        if (rnd(3) == 0)
            f += objstm(90, rnd(2) ? "91 0 92 3 93 0 " : "91 0 92 3 93 6 ", "(a)(b)(c)");
        fx::loaded l(f);
        if (l.rc != 0)
            continue;
        decisions dec(l.d.max_num);
        for (int64_t k = 1; k <= l.d.max_num; k++) {
            uint32_t r = rnd(6);
            if (r == 0)
                dec.mark(k, BLANK_EMPTY);
            else if (r == 1)
                store_copy(&dec, k, "<< >>");
        }
        // Whether the copied stretches start in ascending table order (one
        // running into the next, as headers without endobj do): the sweep
        // then reads the table backwards instead of gathering them.
        bool ascending = true;
        const char *last = nullptr;
        for (int32_t p = 0; p < l.d.objs.count; p++) {
            const obj_entry *e = &l.d.objs.items[p];
            span s = obj_copied(&l.d, e);
            if (objs_find(&l.d.objs, e->num) != e || !dec.copies_input(e->num) || s.n <= 0)
                continue;
            if (last && s.p <= last)
                ascending = false;
            last = s.p;
        }
        mem_owner<unsigned char[]> fast, plain;
        ASSERT_TRUE(shared_stretches_with(&l.d, dec, false, &fast));
        ASSERT_TRUE(shared_stretches_with(&l.d, dec, true, &plain));
        for (int32_t p = 0; p < l.d.objs.count; p++) {
            bool a = fast && fast[p], b = plain[p];
            ASSERT_EQ(a, b) << "round " << round << " entry " << l.d.objs.items[p].num << "\n" << f;
            with_null += a;
            ascending_with_null += a && ascending;
        }
        compared++;
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(with_null, 500); // the random files do overlap
    EXPECT_GT(ascending_with_null, 200); // and often one object into the next
}

// The cross-reference part of an output: from "xref" to "trailer".
std::string xref_of(const std::string &out)
{
    size_t at = out.rfind("\nxref\n");
    size_t end = out.find("trailer\n", at);
    return out.substr(at + 1, end - at - 1);
}

TEST(SharedBytes, SubsectionsOnlyWhenFreeEntriesDwarfTheTable)
{
    auto numbered = [](std::vector<int64_t> nums) {
        std::string f = head;
        for (int64_t n : nums)
            f += std::to_string(n) + " 0 obj\n(o)\nendobj\n";
        return f;
    };
    // 1,2 and 3 written, 4 to 1028 free: 1025 free entries, above the bound.
    std::string out = full_output(numbered({3, 1029, 1030, 5000}));
    std::string x = xref_of(out);
    EXPECT_EQ(x.substr(0, 10), "xref\n0 4\n0");
    EXPECT_NE(x.find("\n1029 2\n"), std::string::npos) << x.substr(0, 200);
    EXPECT_NE(x.find("\n5000 1\n"), std::string::npos);
    EXPECT_EQ(x.size(), 5 + 4 + 20 * 4 + 7 + 20 * 2 + 7 + 20);
    EXPECT_NE(out.find("/Size 5001 "), std::string::npos);
    // At the bound the table lists every number, as it always did.
    out = full_output(numbered({3, 1028}));
    x = xref_of(out);
    EXPECT_EQ(x.substr(0, 12), "xref\n0 1029\n");
    EXPECT_EQ(x.size(), 12 + 20 * 1029);
    // Many free entries, but not more than the objects written: one section.
    std::vector<int64_t> many;
    for (int64_t n = 3; n < 3000; n++)
        many.push_back(n);
    many.push_back(5000);
    x = xref_of(full_output(numbered(many)));
    EXPECT_EQ(x.substr(0, 12), "xref\n0 5001\n");
    // Left-out objects are free entries like missing ones: 1031 runs into
    // 1030 and 6000 into 5000 (a higher number first in the file), so the
    // runs are 1029-1030 and 5000, and /Size follows the last one written,
    // not the highest number in the input, which would leave it above the
    // table's last entry.
    std::string f = numbered({3, 1029});
    f += "1031 0 obj\n[1\n1030 0 obj\n(o)\nendobj\n6000 0 obj\n[1\n5000 0 obj\n(o)\nendobj\n";
    out = full_output(f);
    x = xref_of(out);
    EXPECT_EQ(x.substr(0, 10), "xref\n0 4\n0");
    EXPECT_NE(x.find("\n1029 2\n"), std::string::npos) << x;
    EXPECT_NE(x.find("\n5000 1\n"), std::string::npos) << x;
    EXPECT_EQ(x.size(), 5 + 4 + 20 * 4 + 7 + 20 * 2 + 7 + 20) << x;
    EXPECT_NE(out.find("/Size 5001 "), std::string::npos);
    EXPECT_EQ(out.find("6000 0 obj"), std::string::npos);
}

// The walks over the numbers that have an object (the writer's) and over
// the slots that hold a replacement text (the edits' and the table's
// release), which pass over empty ones eight at a time, against walks one
// number at a time: runs of every length on both sides of eight, at the
// start and at the end.
TEST(SharedBytes, TheWalksOverNumbersMatchOneAtATime)
{
    uint32_t seed = 5;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 2000; round++) {
        std::vector<int32_t> pos;
        std::vector<bool> repl;
        int runs = 1 + (int)rnd(12);
        for (int r = 0; r < runs; r++) {
            bool present = rnd(2);
            int len = (int)rnd(r % 3 == 0 ? 40 : 10);
            for (int i = 0; i < len; i++) {
                pos.push_back(present ? 1 + (int32_t)rnd(1000) : 0);
                repl.push_back(present && rnd(3) != 0);
            }
        }
        pos.push_back(0); // slot 0 of a table is never walked; keep one
        repl.push_back(false);
        int64_t last = (int64_t)pos.size() - 1;
        // Slot 0 never holds a text: no object has number 0.
        repl[0] = false;
        decisions dec(last);
        for (int64_t n = 1; n <= last; n++)
            if (repl[(size_t)n])
                store_copy(&dec, n, "<< >>");
        for (int64_t n = 0; n <= last + 1; n++) {
            int64_t plain = n;
            while (plain <= last && pos[(size_t)plain] == 0)
                plain++;
            ASSERT_EQ(next_present(pos.data(), n, last), plain) << "round " << round << " from " << n;
            plain = n;
            while (plain <= last && !repl[(size_t)plain])
                plain++;
            ASSERT_EQ(dec.next_stored(n), plain) << "round " << round << " from " << n;
        }
    }
}

} // namespace
