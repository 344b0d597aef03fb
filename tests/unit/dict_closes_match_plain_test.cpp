// The dictionary closes of many starts worked out together, and object
// discovery built on them, against the plain searches they replace: one
// find_dict_close per start, and discovery that searches afresh for endobj,
// the bounded close, the next obj and the stream keyword at every header.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "lex/lex.h"
#include "load/closes.h"
#include "load/load.h"

using namespace quarlen;

namespace {

// Texts made of the pieces that steer a close search: dictionary brackets,
// lone angle brackets, strings with escapes and nesting, headers, keywords.
std::string random_text(std::mt19937_64 &rng, size_t pieces)
{
    static const char *parts[] = {"<<", ">>", "<", ">", "(", ")", "\\", "\\(", "\\)", "\\\\",
                                  " ", "\n", "\r\n", "/A", "1", "7 0 R", "1 0 obj", "12 0 obj",
                                  "endobj", "stream\n", "endstream", "<4142>", "x", "obj",
                                  " 0 obj <<", "%", "\0"};
    const size_t n = sizeof parts / sizeof *parts;
    std::string s;
    for (size_t i = 0; i < pieces; i++) {
        const char *p = parts[rng() % n];
        if (p[0] == 0 && p == parts[n - 1])
            s.push_back('\0');
        else
            s += p;
    }
    return s;
}

std::vector<int64_t> lt_positions(const std::string &s)
{
    std::vector<int64_t> v;
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == '<')
            v.push_back((int64_t)i);
    return v;
}

void expect_same_closes(const std::string &s, const std::vector<int64_t> &starts)
{
    std::vector<int64_t> got(starts.size(), 99);
    find_dict_closes(s.data(), (int64_t)s.size(), starts.data(), (int64_t)starts.size(),
                     got.data());
    for (size_t i = 0; i < starts.size(); i++)
        ASSERT_EQ(got[i], find_dict_close({s.data(), (int64_t)s.size()}, starts[i]))
            << "start " << starts[i] << " in \"" << s << "\"";
}

// expect_same_closes for each text, with a start at each of its "<".
void expect_same_closes_each(std::initializer_list<const char *> texts)
{
    for (const char *c : texts)
        expect_same_closes(c, lt_positions(c));
}

// Object discovery exactly as described for it: at every header a fresh
// search for endobj, the close bounded by it, the next obj keyword and the
// stream keyword.
std::vector<obj_entry> plain_discovery(const char *data, int64_t size)
{
    std::vector<obj_entry> out;
    for (int64_t p = 2; p <= size - 4; p++) {
        if (!kw_at({data, size}, p, "obj"))
            continue;
        const unsigned char *u = (const unsigned char *)data;
        int64_t i = p - 1;
        bool ok = true;
        while (is_c_space(u[i])) {
            i--;
            if (i <= 0) {
                ok = false;
                break;
            }
        }
        if (!ok || !is_digit(u[i]))
            continue;
        int64_t j = i;
        while (ok && is_digit(u[j - 1])) {
            j--;
            if (j <= 0)
                ok = false;
        }
        if (!ok)
            continue;
        int64_t k = j - 1;
        if (k <= 0)
            continue;
        while (is_c_space(u[k])) {
            k--;
            if (k <= 0)
                break;
        }
        int64_t m;
        if (k <= 0) {
            if (!is_digit(u[0]))
                continue;
            k = m = 0;
        } else {
            if (!is_digit(u[k]))
                continue;
            m = k;
            while (m > 0 && is_digit(u[m - 1]))
                m--;
            if (m > 0 && is_alpha(u[m - 1]))
                continue;
        }
        int64_t num = 0, gen = 0;
        for (int64_t t = m; t <= k; t++)
            num = num * 10 + (u[t] - '0');
        for (int64_t t = j; t <= i; t++)
            gen = gen * 10 + (u[t] - '0');
        if (num <= 0)
            continue;
        obj_entry e;
        memset(&e, 0, sizeof e);
        e.num = num;
        e.gen = gen;
        e.hdr_off = m;
        e.dict_off = e.stream_kw_off = e.data_off = e.data_end = e.endobj_off = -1;
        int64_t q = skip_ws({data, size}, p + 3); // white space and comments
        if (q < size && data[q] == '<') {
            e.dict_off = q;
            int64_t s = dict_stream_kw({data, size}, q);
            if (s >= 0) {
                e.stream_kw_off = s;
                e.has_stream = 1;
                int64_t d = s + 6;
                while (d < size && (data[d] == ' ' || data[d] == '\t'))
                    d++;
                if (d < size) {
                    if (data[d] == '\r')
                        d += (d + 1 < size && data[d + 1] == '\n') ? 2 : 1;
                    else if (data[d] == '\n')
                        d++;
                }
                e.data_off = d;
                out.push_back(e);
                continue;
            }
            int64_t end = find_kw({data, size}, q, "endobj");
            if (end < 0)
                continue;
            int64_t c = find_dict_close({data, end}, q);
            int64_t o = find_kw({data, size}, c, "obj");
            e.endobj_off = (c > 0 && c < end && o > 0 && o < end) ? c + 2 : end;
            out.push_back(e);
            continue;
        }
        int64_t end = find_kw({data, size}, p + 3, "endobj");
        if (end < 0)
            continue;
        e.endobj_off = end;
        out.push_back(e);
    }
    return out;
}

void expect_same_discovery(const std::string &s)
{
    doc d;
    memset(&d, 0, sizeof d);
    d.data = const_cast<char *>(s.data());
    d.size = (int64_t)s.size();
    discover_objects(&d);
    std::vector<obj_entry> want = plain_discovery(s.data(), (int64_t)s.size());
    ASSERT_EQ((size_t)d.objs.count, want.size()) << s;
    for (size_t i = 0; i < want.size(); i++) {
        const obj_entry &a = d.objs.items[i], &b = want[i];
        EXPECT_EQ(a.num, b.num);
        EXPECT_EQ(a.gen, b.gen);
        EXPECT_EQ(a.hdr_off, b.hdr_off);
        EXPECT_EQ(a.dict_off, b.dict_off);
        EXPECT_EQ(a.stream_kw_off, b.stream_kw_off);
        EXPECT_EQ(a.data_off, b.data_off);
        EXPECT_EQ(a.endobj_off, b.endobj_off) << "entry " << i << " in \"" << s << "\"";
        EXPECT_EQ(a.has_stream, b.has_stream);
    }
    mem_free(d.objs.items);
}

} // namespace

TEST(DictClosesMatchPlain, HandPickedShapes)
{
    expect_same_closes_each({
        "<< /A (>>) /B <</D 1>> >>",
        "<< << >> >> << >>",
        "< >> << >> >>",       // a lone "<" that meets ">>" first
        "<x >> >> << << >> >>", // back up from below zero
        "<< (abc",             // a string that never ends
        "<< (a(b)c) (\\)) >> <<(",
        "<<<<<>>>>>",
        "<<<",
        "<",
        "<< >",
        "(( << ) >> ) << (x) >>",
        "<< \\( >> <<",
    });
}

TEST(DictClosesMatchPlain, RandomTextsAllStarts)
{
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 4000; round++) {
        std::string s = random_text(rng, 1 + rng() % 60);
        expect_same_closes(s, lt_positions(s));
    }
}

TEST(DictClosesMatchPlain, RandomTextsSomeStarts)
{
    std::mt19937_64 rng(77);
    for (int round = 0; round < 1000; round++) {
        std::string s = random_text(rng, 50 + rng() % 400);
        std::vector<int64_t> all = lt_positions(s), some;
        for (int64_t p : all)
            if (rng() % 3 == 0)
                some.push_back(p);
        expect_same_closes(s, some);
    }
}

TEST(DictClosesMatchPlain, LongTextsWithManyOpenDictionaries)
{
    std::mt19937_64 rng(5);
    for (int round = 0; round < 20; round++) {
        std::string s;
        for (int i = 0; i < 300; i++) {
            s += std::to_string(i + 1) + " 0 obj\n";
            s += random_text(rng, 1 + rng() % 12);
            s += "\nendobj\n";
        }
        expect_same_closes(s, lt_positions(s));
    }
}

TEST(DiscoveryMatchesPlain, MatchesPlainDiscoveryOnRandomTexts)
{
    std::mt19937_64 rng(99);
    for (int round = 0; round < 3000; round++) {
        std::string s = random_text(rng, 4 + rng() % 80);
        expect_same_discovery(s);
    }
}

TEST(DiscoveryMatchesPlain, MatchesPlainDiscoveryOnObjectRuns)
{
    std::mt19937_64 rng(123);
    for (int round = 0; round < 200; round++) {
        std::string s = "%PDF-1.4\n";
        int n = 1 + (int)(rng() % 60);
        for (int i = 0; i < n; i++) {
            s += std::to_string(1 + rng() % 40) + " 0 obj\n";
            if (rng() % 4)
                s += "<< /Length 3 ";
            s += random_text(rng, rng() % 8);
            if (rng() % 3 == 0)
                s += " >>\nstream\nabc\nendstream";
            if (rng() % 5)
                s += "\nendobj\n";
        }
        expect_same_discovery(s);
    }
}

// Long texts in which many starts lie inside strings and comments of other
// walks, at every depth, so that many walks are under way at once, meet,
// merge with different depths and fail together: the shape of random
// stream data holding false headers.
TEST(DictClosesMatchPlain, ManyWalksUnderWayAtOnce)
{
    std::mt19937_64 rng(31337);
    static const char bytes[] = "<<>>()\\%\n x/";
    for (int round = 0; round < 40; round++) {
        std::string s;
        size_t n = 2000 + rng() % 6000;
        int skew = (int)(rng() % 4); // some texts lean to "(", some to "<"
        for (size_t i = 0; i < n; i++) {
            if (rng() % 50 == 0) {
                s += " 7 0 obj << /Type /Page ";
                continue;
            }
            size_t k = rng() % (sizeof bytes - 1);
            if (skew == 1 && rng() % 3 == 0)
                k = 4; // "("
            if (skew == 2 && rng() % 3 == 0)
                k = 0; // "<"
            s.push_back(bytes[k]);
        }
        std::vector<int64_t> all = lt_positions(s), some;
        expect_same_closes(s, all);
        for (int64_t p : all)
            if (rng() % 4 == 0)
                some.push_back(p);
        expect_same_closes(s, some);
    }
}

// Walks that wait on thousands of depths at once, in runs of neighbouring
// levels and scattered ones, above and below the depth they started at:
// headers that each open dictionaries inside the one before, lone "<"
// starts that the run of ">>" takes below zero, and long strings between
// them, so that the walks' tables grow many times and merge while large.
TEST(DictClosesMatchPlain, ThousandsOfWaitingDepths)
{
    std::mt19937_64 rng(4242);
    for (int round = 0; round < 9; round++) {
        std::string s;
        int n = 600 + (int)(rng() % 900);
        for (int i = 0; i < n; i++) {
            switch (rng() % 6) {
            case 0:
                s += "< ";
                break;
            case 1:
                s += "(" + std::string(rng() % 40, 'a') + ") ";
                break;
            case 2:
                s += ">> ";
                break;
            default:
                s += std::to_string(i + 10) + " 0 obj\n<< /K 1 /N << /X (a) ";
                break;
            }
            if (round % 3 == 1 && rng() % 200 == 0)
                s += std::string(rng() % 1200, '<'); // a jump of many levels
        }
        for (int i = 0; i < 3 * n; i++)
            s += rng() % 16 ? ">> " : "> ";
        expect_same_closes(s, lt_positions(s));
        std::vector<int64_t> all = lt_positions(s), some;
        for (int64_t p : all)
            if (rng() % 5 == 0)
                some.push_back(p);
        expect_same_closes(s, some);
    }
}

// Far more walks than a table's stamps can tell apart, so that the tables
// of walks that ended are reused after their stamps wrap (three times
// here): in each group, a walk starts at every dictionary and another
// inside its string, the two meet past the string and merge, and the run
// of ">>" that ends the group settles them all; the first and the last
// group are deeper than the rest. The plain search from a start inside a
// string reads far, so it checks every start of the first and the last
// groups and a sample of the others.
TEST(DictClosesMatchPlain, TablesReusedPastTheirStamps)
{
    const int groups = 1400;
    std::string s;
    size_t first_group = 0, last_groups = 0;
    for (int group = 0; group < groups; group++) {
        if (group == 1)
            first_group = s.size();
        if (group == groups - 20)
            last_groups = s.size();
        int units = group == 0 || group == groups - 1 ? 600 : 50;
        for (int i = 0; i < units; i++)
            s += "<< (<< ) ";
        for (int i = 0; i < 2 * units; i++)
            s += ">> ";
    }
    std::vector<int64_t> starts = lt_positions(s);
    std::vector<int64_t> got(starts.size(), 99);
    find_dict_closes(s.data(), (int64_t)s.size(), starts.data(), (int64_t)starts.size(), got.data());
    for (size_t i = 0; i < starts.size(); i++) {
        bool all = starts[i] < (int64_t)first_group || starts[i] >= (int64_t)last_groups;
        if (all || i % 97 == 0) {
            ASSERT_EQ(got[i], find_dict_close({s.data(), (int64_t)s.size()}, starts[i]))
                << "start " << starts[i];
        }
    }
}

// Strings that never close, met by many walks: the strings a failed walk
// leaves open are kept apart from the map, in the order of their "(", and
// a walk that fails where the order does not hold (a start inside a string
// that sees an escaped "(" as an opener) must answer the same.
TEST(DictClosesMatchPlain, StringsThatRunOut)
{
    expect_same_closes_each({
        "<< (((((((((((((((((((((((((((((((( >>",
        "<< /A (((((((((((((((((((((( >> << /B (((((((((((((((((((( >>",
        "(<<\\(<<\\(<<\\(<<\\(<<\\(<<\\(<<\\(<<\\( >>",
        "<< /A ((((((((((((((((((((((((((((((((((((((((()))))))))))))))))) >> <<(((((((((((((((((((((((( >>",
        "<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<(<<( >> >> >>",
        "<< (\\(((((((((((((((((((((((( <<(((((((((((((((((((((((\\) >> (((((((((((((((((",
    });
    std::mt19937_64 rng(31);
    static const char *parts[] = {"(", "(((((((((((((((((((", ")", "\\(", "<<", ">>", " ", "<",
                                  "(xxxxxxxxxxxxxxxxxxxxxx)"};
    for (int round = 0; round < 2000; round++) {
        std::string s;
        for (int i = 0, n = 1 + (int)(rng() % 80); i < n; i++)
            s += parts[rng() % (sizeof parts / sizeof *parts)];
        expect_same_closes(s, lt_positions(s));
    }
}
