// An object's own text (the objects nested in its dictionary replaced by
// references) is found in one walk and written once where the walk finds a
// few of them and the kept bytes hold no NUL. Here it is checked against
// the plain way, two walks and a copy through dict_text_copy, on random
// nestings: chains, many objects side by side in one dictionary (past what
// one walk keeps), NUL bytes in strings and between tokens, name escapes,
// and marks on a random part of the numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "fixture.h"
#include "lex/lex.h"
#include "load/load.h"
#include "model/model.h"

using namespace quarlen;
using fx::loaded;

namespace {

const std::string fillers[] = {
    " /Type /Page",        " /K 1",          " /N#41me 2",         std::string(" (a\0b)", 6),
    std::string("\0", 1),  " (x >> y)",      " /A << /S /URI >>",  " [1 2 3]",
    " % >> c\n",           " /L#23#41 3",    std::string(" /Z\0", 4), " (a (b) c)",
};

struct maker {
    std::mt19937 rng;
    int next = 1;
    std::string filler()
    {
        std::string s;
        int n = (int)(rng() % 3);
        for (int i = 0; i < n; i++)
            s += fillers[rng() % (sizeof fillers / sizeof *fillers)];
        return s;
    }
    // An object whose dictionary holds up to `width` objects side by side,
    // each nesting further while depth lasts; only the outermost is ended
    // by its "endobj", as in the files that nest this way.
    std::string object(int depth, int width)
    {
        std::string s = std::to_string(next++) + " 0 obj\n<<" + filler();
        int kids = depth > 0 ? (int)(rng() % (width + 1)) : 0;
        for (int i = 0; i < kids; i++)
            s += " /X " + object(depth - 1, width) + filler();
        return s + " >>";
    }
};

} // namespace

TEST(OwnText, OneWalkMatchesThePlainWay)
{
    int compared = 0, own = 0;
    for (int round = 0; round < 600; round++) {
        maker m;
        m.rng.seed((unsigned)round);
        // Narrow deep chains, and wide levels past the pieces one walk keeps.
        int width = round % 3 == 0 ? 40 : 3;
        int depth = round % 3 == 0 ? 2 : 6;
        std::string f = "%PDF-1.4\n" + m.object(depth, width) + "\nendobj\n";
        loaded l(f);
        if (l.rc != 0)
            continue;
        std::vector<unsigned char> marks((size_t)l.d.max_num + 1);
        for (auto &c : marks)
            c = round % 2 == 0 ? 1 : (unsigned char)(m.rng() % 2);
        for (int32_t i = 0; i < l.d.objs.count; i++) {
            const obj_entry *e = &l.d.objs.items[i];
            char *a = obj_own_dict_text_with(&l.d, e, marks.data(), true);
            char *b = obj_own_dict_text_with(&l.d, e, marks.data(), false);
            ASSERT_EQ(a == nullptr, b == nullptr) << f;
            if (a) {
                ASSERT_STREQ(a, b) << f;
                own++;
            }
            compared++;
            mem_free(a);
            mem_free(b);
        }
    }
    EXPECT_GT(compared, 5000);
    EXPECT_GT(own, 1000);
}
