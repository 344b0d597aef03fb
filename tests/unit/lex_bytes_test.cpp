// Byte classes, keys and the literal-string walk: the fixed tables hold
// exactly the members of their rules, whatever locale the host process
// has set; every reader that steps over strings ends them at one place.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

#include "fixture.h"
#include "lex/lex.h"

using namespace quarlen;

namespace {

// Each white-space rule's members, spelled out.
bool in(const std::string &members, int c) { return members.find((char)c) != std::string::npos; }

const std::string pdf_ws("\0\t\n\f\r ", 6);
const std::string value_ws("\0\t\n\r ", 5);
const std::string edit_ws("\t\n\r ");
const std::string c_space("\t\n\v\f\r ");
const std::string blank("\t ");

void expect_rules_hold()
{
    for (int c = 0; c < 256; c++) {
        unsigned char u = (unsigned char)c;
        EXPECT_EQ(is_pdf_ws(u), in(pdf_ws, c)) << c;
        EXPECT_EQ(is_value_ws(u), in(value_ws, c)) << c;
        EXPECT_EQ(is_edit_ws(u), in(edit_ws, c)) << c;
        EXPECT_EQ(is_c_space(u), in(c_space, c)) << c;
        EXPECT_EQ(is_blank(u), in(blank, c)) << c;
        bool digit = c >= '0' && c <= '9';
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        EXPECT_EQ(is_digit(u), digit) << c;
        EXPECT_EQ(is_alpha(u), alpha) << c;
        EXPECT_EQ(is_alnum(u), digit || alpha) << c;
        EXPECT_EQ(is_name_char(u), digit || alpha || c == '+' || c == '-' || c == '_') << c;
    }
}

} // namespace

// The classes that once asked the host give the default locale's answers.
TEST(ByteClasses, KeepTheDefaultLocaleAnswers)
{
    for (int c = 0; c < 256; c++) {
        unsigned char u = (unsigned char)c;
        EXPECT_EQ(is_c_space(u), isspace(c) != 0) << c;
        EXPECT_EQ(is_alpha(u), isalpha(c) != 0) << c;
        EXPECT_EQ(is_alnum(u), isalnum(c) != 0) << c;
        EXPECT_EQ(is_digit(u), isdigit(c) != 0) << c;
    }
    expect_rules_hold();
}

// A process whose locale classes more bytes gets the same answers.
TEST(ByteClasses, IgnoreTheHostLocale)
{
    const char *tried[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.ISO-8859-1", "de_DE.ISO-8859-1", ""};
    for (const char *name : tried) {
        if (!setlocale(LC_ALL, name))
            continue;
        expect_rules_hold();
    }
    setlocale(LC_ALL, "C");
}

// A key's length is its literal's, counted by the compiler.
TEST(Keys, LengthFromTheLiteral)
{
    static_assert(key("OpenAction").n == 10);
    static_assert(key("AA").n == 2);
    static_assert(key("").n == 0);
    static_assert(past_name(4, "Kids") == 9);
    static_assert(past_kw(7, "endobj") == 13);
    constexpr key k = "EmbeddedFiles";
    EXPECT_EQ(std::string(k.p, (size_t)k.n), "EmbeddedFiles");
    EXPECT_EQ(fx::key_of("JS").n, 2);
}

// The one walk over a literal string, and the readers that use it: the
// value skip, the /Type search and the dictionary close agree on where a
// string ends (the close needs one byte to spare after it).
TEST(LiteralStrings, OneEndForEveryReader)
{
    struct {
        std::string text;
        int64_t want; // literal_end at 0
    } cases[] = {
        {"()", 2},
        {"(a)b", 3},
        {"(a(b)c)d", 7},
        {"(a\\)b)", 6},   // an escaped ")" does not close
        {"(a\\\\)b", 5},  // an escaped backslash does not escape the ")"
        {"(\\(()", -1},   // the escaped "(" opens nothing; the rest nests once
        {"((a)", -1},
        {"(", -1},
        {"(a\\", -1},     // an escape that runs out
        {std::string("(\0)", 3), 3},
        {"(<<)>>", 4},
    };
    for (auto &c : cases) {
        fx::exact e(c.text);
        EXPECT_EQ(literal_end(e, 0), c.want) << c.text;
        EXPECT_EQ(skip_pdf_value(e, 0), c.want) << c.text;
        // The string alone (all of the text when it does not end).
        const std::string str = c.want < 0 ? c.text : c.text.substr(0, (size_t)c.want);
        // Behind "<<", the string hides what it holds from the close.
        fx::exact d("<<" + str + ">>");
        int64_t close = find_dict_close(d, 0);
        EXPECT_EQ(close, c.want < 0 ? -1 : c.want + 2) << c.text;
        // A /Type inside the string is not one.
        fx::exact t(str.substr(0, 1) + "/Type" + str.substr(1) + "/Type");
        int64_t top = find_name_top(t, 0);
        EXPECT_EQ(top, c.want < 0 ? -1 : c.want + 5) << c.text;
    }
}
