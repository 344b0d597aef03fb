// The model's accessors for an object's bytes: where each one starts and
// ends, for every kind of object, in one table.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "model/model.h"

using namespace quarlen;

namespace {

// An uncompressed object stream holding 10 << /M 1 >>, 11 (str) and 14
// [<< /A 1 >>].
std::string objstm_object()
{
    const std::string bodies = "<< /M 1 >>(str)[<< /A 1 >>]";
    const std::string header = "10 0 11 10 14 15 ";
    return fx::stream_body("/Type /ObjStm /N 3 /First " + std::to_string(header.size()),
                           header + bodies);
}

// One file with an object of every shape the accessors tell apart.
std::string shapes()
{
    return fx::pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
        {3, "<< /A 1 >>"},                        // a dictionary
        {4, fx::stream_body("/X 1", "abc")},      // a stream
        {5, "[1 0 R 2 0 R]"},                     // no dictionary
        {6, "<< /A 1"},                           // closes only in object 7
        {7, ">>"},
        {8, objstm_object()},
    }) + "12 0 obj << /K 1 >> 13 0 obj << >> endobj\n"; // 12 is cut after its ">>"
}

enum which { head, dict, body, extent, member, data, copied };
const char *const which_name[] = {"obj_head", "obj_dict", "obj_body", "obj_extent",
                                  "member_text", "obj_stream_data", "obj_copied"};

span bytes_of(const doc *d, const obj_entry *e, which w)
{
    switch (w) {
    case head: return obj_head(d, e);
    case dict: return obj_dict(d, e);
    case body: return obj_body(d, e);
    case extent: return obj_extent(d, e);
    case member: return member_text(e);
    case data: return obj_stream_data(d, e);
    case copied: return obj_copied(d, e);
    }
    return {nullptr, 0};
}

const char *const null_span = "<null>";

} // namespace

TEST(ObjectBytes, EachAccessorsEndRule)
{
    fx::loaded l(shapes());
    ASSERT_EQ(l.rc, 0);
    const std::string stream4 = "<</X 1 /Length 3>>\nstream\nabc\nendstream";
    struct {
        int64_t num;
        which w;
        std::string want;
    } cases[] = {
        // A dictionary: its head and body run to endobj, its extent past it.
        {3, head, "<< /A 1 >>\n"},
        {3, dict, "<< /A 1 >>"},
        {3, body, "<< /A 1 >>\n"},
        {3, extent, "<< /A 1 >>\nendobj"},
        {3, member, null_span},
        {3, data, null_span},
        // A stream: the head stops at the stream keyword.
        {4, head, "<</X 1 /Length 3>>\n"},
        {4, dict, "<</X 1 /Length 3>>"},
        {4, body, stream4 + "\n"},
        {4, extent, stream4 + "\nendobj"},
        {4, data, "abc"},
        // All the writer may copy of a stream: its dictionary to its data's end.
        {4, copied, "<</X 1 /Length 3>>\nstream\nabc"},
        {3, copied, "<< /A 1 >>\n"},
        {5, copied, "[1 0 R 2 0 R]\n"},
        {12, copied, "<< /K 1 >>"},
        {10, copied, "<< /M 1 >>"},
        // No dictionary: no head, the body starts after "obj", the extent
        // at the header.
        {5, head, null_span},
        {5, dict, null_span},
        {5, body, "[1 0 R 2 0 R]\n"},
        {5, extent, "5 0 obj\n[1 0 R 2 0 R]\nendobj"},
        // A dictionary whose ">>" lies beyond its endobj has none.
        {6, head, "<< /A 1\n"},
        {6, dict, null_span},
        {6, body, "<< /A 1\n"},
        // Cut after its ">>" by the next header: the extent keeps six bytes
        // beyond the cut, as an endobj would have.
        {12, head, "<< /K 1 >>"},
        {12, dict, "<< /K 1 >>"},
        {12, body, "<< /K 1 >>"},
        {12, extent, "<< /K 1 >> 13 0 "},
        // Members: the text is everything; a dictionary must open it.
        {10, member, "<< /M 1 >>"},
        {10, head, "<< /M 1 >>"},
        {10, dict, "<< /M 1 >>"},
        {10, body, "<< /M 1 >>"},
        {10, extent, "<< /M 1 >>"},
        {10, data, null_span},
        {11, member, "(str)"},
        {11, head, "(str)"},
        // An array member is an array, as object 5 of the file is.
        {14, member, "[<< /A 1 >>]"},
        {14, head, null_span},
        {14, dict, null_span},
        {11, dict, null_span},
        {11, body, "(str)"},
    };
    for (auto &c : cases) {
        const obj_entry *e = l.find(c.num);
        ASSERT_NE(e, nullptr) << c.num;
        span s = bytes_of(&l.d, e, c.w);
        std::string got = s.p ? std::string(s.p, (size_t)s.n) : null_span;
        EXPECT_EQ(got, c.want) << "object " << c.num << ", " << which_name[c.w];
    }
}

// Every accessor's bytes lie inside the file or the member's text, for
// every object of the file.
TEST(ObjectBytes, InsideTheirBlock)
{
    fx::loaded l(shapes());
    ASSERT_EQ(l.rc, 0);
    for (int32_t i = 0; i < l.d.objs.count; i++) {
        const obj_entry *e = &l.d.objs.items[i];
        span m = member_text(e);
        const char *lo = m.p ? m.p : l.d.data;
        const char *hi = m.p ? m.p + m.n : l.d.data + l.d.size;
        for (int w = head; w <= copied; w++) {
            span s = bytes_of(&l.d, e, (which)w);
            if (!s.p)
                continue;
            EXPECT_GE(s.n, 0) << e->num << " " << which_name[w];
            EXPECT_TRUE(s.p >= lo && s.p + s.n <= hi) << e->num << " " << which_name[w];
        }
        span from = obj_from_dict(&l.d, e);
        span h = obj_head(&l.d, e);
        if (from.p) {
            // The head is the start of what follows the dictionary's "<".
            EXPECT_EQ(from.p, h.p) << e->num;
            EXPECT_LE(h.n, from.n) << e->num;
            EXPECT_EQ(from.p + from.n, l.d.data + l.d.size) << e->num;
        }
    }
}
