// An annotation or field whose /AA names the object itself: the edit of
// the /AA object replaces the very text the field's walk is reading. Each
// shape must disarm under the actions mode (the sanitizer build catches a
// read of a freed text), and the written file must scan clean of
// automatic actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "quarlen.h"

namespace {

// The objects in file order with each header placed as given, so that an
// object may open inside another's dictionary; the table lists only the
// ones that begin a line.
std::string raw_pdf(const std::string &body, const std::vector<int> &nums)
{
    std::string out = "%PDF-1.7\n" + body;
    const size_t xref = out.size();
    int size = 0;
    for (int n : nums)
        size = std::max(size, n + 1);
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int i = 1; i < size; i++) {
        const size_t at = out.find("\n" + std::to_string(i) + " 0 obj");
        char line[32];
        if (at != std::string::npos && at < xref)
            snprintf(line, sizeof line, "%010zu 00000 n \n", at + 1);
        else
            snprintf(line, sizeof line, "0000000000 65535 f \n");
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

std::string with_field(const std::string &five, const std::string &annots, bool field)
{
    return raw_pdf(std::string("1 0 obj\n<< /Type /Catalog /Pages 2 0 R") +
                       (field ? " /AcroForm << /Fields [5 0 R] >>" : "") +
                       " >>\nendobj\n"
                       "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                       "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " +
                       annots + " >>\nendobj\n5 0 obj\n" + five + "\nendobj\n",
                   {1, 2, 3, 5});
}

const std::string field_self = "<< /FT /Tx /T (a) /AA 5 0 R /F 4 /C << /S /JavaScript /JS (x) >> "
                               "/Subtype /Widget /Rect [0 0 9 9]";
const std::string screen_self = "<< /Subtype /Screen /Rect [0 0 9 9] /AA 5 0 R /PO << /S /JavaScript /JS (x) >>";
// An annotation listed by the page, written inside the field's dictionary:
// the field's text is its own copy, with the nested one as a reference.
const std::string nested = " /X 7 0 obj\n<< /Subtype /Text /Rect [0 0 9 9] >> >>";

} // namespace

TEST(SelfNamedTriggers, DisarmedWithoutReadingAFreedText)
{
    struct shape {
        const char *name;
        std::string file;
    };
    const std::vector<shape> shapes = {
        {"a field that is its own /AA", with_field(field_self + " >>", "[5 0 R]", true)},
        {"the same, another annotation nested in it", with_field(field_self + nested, "[5 0 R 7 0 R]", true)},
        {"a screen annotation that is its own /AA", with_field(screen_self + " >>", "[5 0 R]", false)},
        {"the same, another annotation nested in it", with_field(screen_self + nested, "[5 0 R 7 0 R]", false)},
    };
    int n = 0;
    for (const shape &s : shapes) {
        const std::string in = fx::write_temp("self_aa" + std::to_string(n++) + ".pdf", s.file);
        const char *before = quarlen_scan(in.c_str());
        ASSERT_NE(before, nullptr) << s.name << ": " << quarlen_last_error();
        EXPECT_EQ(std::string(before).find("\"auto_actions\":0,"), std::string::npos) << s.name << ": " << before;
        const std::string out = fx::temp_path("self_aa_out.pdf");
        ASSERT_EQ(quarlen_remove_actions(in.c_str(), out.c_str()), 1) << s.name << ": " << quarlen_last_error();
        const char *after = quarlen_scan(out.c_str());
        ASSERT_NE(after, nullptr) << s.name << ": " << quarlen_last_error();
        EXPECT_NE(std::string(after).find("\"auto_actions\":0,"), std::string::npos) << s.name << ": " << after;
    }
}
