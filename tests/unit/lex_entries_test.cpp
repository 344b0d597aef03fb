// The walk over a dictionary's own entries: keys paired with their values
// as a reader pairs them, nested dictionaries, arrays and strings taken as
// values, and where the walk ends on text that does not make sense.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/work.h"
#include "fixture.h"
#include "lex/lex.h"

using namespace quarlen;

namespace {

// "key=value" for each entry, then "|end" with the walk's end: the offset
// past the dictionary's ">>", or "-" when the walk did not reach one.
std::string walk(const std::string &s)
{
    fx::exact t(s);
    dict_entries w;
    std::string out;
    if (!dict_entries_begin(&w, t, 0))
        return "no dictionary";
    dict_entry e;
    while (dict_entries_next(&w, &e)) {
        size_t kend = s.find_first_of(" \n%/<[(", (size_t)e.key + 1);
        std::string key = s.substr((size_t)e.key, kend - (size_t)e.key);
        out += key + "=" + s.substr((size_t)e.value, (size_t)(e.end - e.value)) + " ";
    }
    int64_t end = dict_entries_close_end(&w);
    return out + "|" + (end < 0 ? std::string("-") : std::to_string(end));
}

} // namespace

TEST(DictEntries, PairsKeysWithValuesAtTheDictionarysOwnLevel)
{
    struct {
        const char *name;
        std::string text;
        std::string want;
    } cases[] = {
        {"plain", "<< /S /GoTo /D [3 0 R /Fit] >>", "/S=/GoTo /D=[3 0 R /Fit] |30"},
        {"nested dictionaries are values", "<< /A << /S /Launch >> /Next 5 0 R >>",
         "/A=<< /S /Launch >> /Next=5 0 R |37"},
        {"names run to a delimiter, escapes included", "<</S/L#61unch/F(x)>>", "/S=/L#61unch /F=(x) |20"},
        {"a comment between key and value", "<< /S %c\n/GoTo >>", "/S=/GoTo |17"},
        {"a comment holding >>", "<< /S /GoTo %>>\n/N 1 >>", "/S=/GoTo /N=1 |23"},
        {"a string holding >> and /Next", "<< /T (a >> /Next 1) /S /URI >>", "/T=(a >> /Next 1) /S=/URI |31"},
        {"a token where a key belongs is passed over", "<< 5 /S /GoTo [1] /N 2 >>", "/S=/GoTo /N=2 |25"},
        {"a repeated key is given each time", "<< /S /GoTo /S /Launch >>", "/S=/GoTo /S=/Launch |25"},
        {"empty", "<<>>", "|4"},
        {"a key without a value ends the walk", "<< /S /GoTo /Next >>", "/S=/GoTo |20"},
        {"a value that never ends", "<< /S /GoTo /F (abc >>", "/S=/GoTo |-"},
        {"no close", "<< /S /GoTo", "/S=/GoTo |-"},
        {"a stray byte that begins no value", "<< ) /S /GoTo >>", "/S=/GoTo |16"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(walk(c.text), c.want) << c.name;
    EXPECT_EQ(walk("[1 2]"), "no dictionary");
    EXPECT_EQ(walk("<"), "no dictionary");
}

TEST(DictEntries, ACallerThatReadsAValueSaysWhereItEnds)
{
    // The caller descends into the /Next dictionary with a walk of its own
    // and hands its end back, so that no value is read twice.
    const std::string s = "<< /S /GoTo /Next << /S /Named /N /NextPage >> /D [1 0 R] >>";
    fx::exact t(s);
    dict_entries w, inner;
    dict_entry e, f;
    ASSERT_TRUE(dict_entries_begin(&w, t, 0));
    std::vector<std::string> keys;
    while (dict_entries_key(&w, &e)) {
        EXPECT_EQ(e.end, -1);
        keys.push_back(s.substr((size_t)e.key + 1, 1));
        if (!name_is(t, e.key, "Next"))
            continue;
        ASSERT_TRUE(dict_entries_begin(&inner, t, e.value));
        int n = 0;
        while (dict_entries_next(&inner, &f))
            n++;
        EXPECT_EQ(n, 2);
        dict_entries_past(&w, dict_entries_close_end(&inner));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"S", "N", "D"}));
    EXPECT_EQ(dict_entries_close_end(&w), (int64_t)s.size());
}

TEST(DictEntries, StepsOverEachByteAboutOnce)
{
    // Many entries whose values are long: the walk reads each value once.
    std::string s = "<<";
    for (int i = 0; i < 2000; i++)
        s += " /K" + std::to_string(i) + " [" + std::string(100, '1') + "] /D << /X (" +
             std::string(100, 'x') + ") >>";
    s += " >>";
    fx::exact t(s);
    work_reset();
    dict_entries w;
    dict_entry e;
    ASSERT_TRUE(dict_entries_begin(&w, t, 0));
    int n = 0;
    while (dict_entries_next(&w, &e))
        n++;
    EXPECT_EQ(n, 4000);
    EXPECT_LE(g_work[work_bytes_stepped], 2 * s.size());
}
