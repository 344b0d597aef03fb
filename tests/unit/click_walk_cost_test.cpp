// The walk over the outline and the actions its items keep costs a small
// constant per byte and per object, whatever the shape: long chains of
// items and of actions (no recursion to run out of), loops, one action
// shared by every item, a /Next array of a hundred thousand references, and
// actions nested inside one another far past any real depth. The counts
// come from the work counters, never from a timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base.h"
#include "base/work.h"
#include "fixture.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

namespace {

struct walked {
    uint64_t stepped, pushed;
    int64_t max_num;
    std::vector<std::string> texts; // the replacement of each number, "" for none
};

walked walk(const std::string &bytes)
{
    fx::loaded l(bytes);
    EXPECT_EQ(l.rc, 0);
    walked w{0, 0, l.d.max_num, {}};
    decisions dec(l.d.max_num);
    work_reset();
    edit_outlines(&l.d, MODE_FULL, &dec);
    w.stepped = g_work[work_bytes_stepped];
    w.pushed = g_work[work_numbers_pushed];
    for (int64_t n = 0; n <= l.d.max_num; n++)
        w.texts.push_back(dec.text_of(n) ? dec.text_of(n) : "");
    return w;
}

std::string catalog() { return "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>"; }
std::string pages() { return "<< /Type /Pages /Kids [] /Count 0 >>"; }

// Each level opened n times around the innermost, and closed again.
std::string nested(const std::string &open, int n, const std::string &inner)
{
    std::string t;
    for (int i = 0; i < n; i++)
        t += open;
    t += inner;
    for (int i = 0; i < n; i++)
        t += " >>";
    return t;
}

size_t occurrences(const std::string &t, const char *what)
{
    size_t k = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1))
        k++;
    return k;
}

void expect_linear(const walked &w, const std::string &bytes, const char *shape)
{
    EXPECT_LE(w.stepped, 2 * bytes.size()) << shape;
    EXPECT_LE(w.pushed, 2 * (uint64_t)w.max_num) << shape;
}

} // namespace

TEST(ClickWalkCost, ALongLoopOfItemsSharingOneAction)
{
    // 100,000 items in one /Next chain whose last links back to the first,
    // each with the same go-to, whose /Next is a Launch.
    const int n = 100000;
    std::vector<std::pair<int64_t, std::string>> objs = {
        {1, catalog()}, {2, pages()}, {3, "<< /Type /Outlines /First 10 0 R /Last 10 0 R >>"},
        {4, "<< /S /GoTo /D [0 /Fit] /Next 5 0 R >>"}, {5, "<< /S /Launch /F (calc.exe) >>"}};
    for (int i = 0; i < n; i++)
        objs.push_back({10 + i, "<< /Title (i) /Parent 3 0 R /Next " + std::to_string(10 + (i + 1) % n) +
                                    " 0 R /A 4 0 R >>"});
    std::string bytes = fx::pdf(objs);
    walked w = walk(bytes);
    expect_linear(w, bytes, "loop of items");
    EXPECT_EQ(w.texts[4], "<< /S /GoTo /D [0 /Fit] >>");
    EXPECT_EQ(w.texts[10], ""); // the items keep their shared go-to
}

TEST(ClickWalkCost, AChainOfActionObjects)
{
    // One item whose action starts a chain of 100,000 actions, one object
    // each, ending in a script.
    const int n = 100000;
    std::vector<std::pair<int64_t, std::string>> objs = {
        {1, catalog()}, {2, pages()}, {3, "<< /Type /Outlines /First 4 0 R /Last 4 0 R >>"},
        {4, "<< /Title (i) /Parent 3 0 R /A 10 0 R >>"}};
    for (int i = 0; i < n; i++)
        objs.push_back({10 + i, "<< /S /Named /N /NextPage /Next " + std::to_string(11 + i) + " 0 R >>"});
    objs.push_back({10 + n, "<< /S /JavaScript /JS (x) >>"});
    std::string bytes = fx::pdf(objs);
    walked w = walk(bytes);
    expect_linear(w, bytes, "chain of actions");
    EXPECT_EQ(w.texts[(size_t)(9 + n)], "<< /S /Named /N /NextPage >>");
    EXPECT_EQ(w.texts[10], "");
}

TEST(ClickWalkCost, AHugeNextArrayOfOneReference)
{
    std::string refs;
    for (int i = 0; i < 100000; i++)
        refs += i % 2 ? "5 0 R " : "6 0 R ";
    std::string bytes = fx::pdf({{1, catalog()}, {2, pages()},
                                 {3, "<< /Type /Outlines /First 4 0 R /Last 4 0 R >>"},
                                 {4, "<< /Title (i) /Parent 3 0 R /A << /S /GoTo /D [0 /Fit] /Next [" + refs + "] >> >>"},
                                 {5, "<< /S /Launch /F (calc.exe) >>"},
                                 {6, "<< /S /Named /N /NextPage /Next [5 0 R 6 0 R] >>"}});
    walked w = walk(bytes);
    expect_linear(w, bytes, "huge /Next array");
    EXPECT_EQ(w.texts[6], "<< /S /Named /N /NextPage /Next [ 6 0 R] >>");
    EXPECT_EQ(w.texts[4].find("5 0 R"), std::string::npos);
    EXPECT_NE(w.texts[4].find("6 0 R 6 0 R"), std::string::npos);
}

TEST(ClickWalkCost, ActionsNestedFarTooDeep)
{
    // 200,000 actions written inside one another: followed to a fixed
    // depth, below which the chain goes, read once.
    const int n = 200000;
    std::string a = nested("<< /S /Named /N /NextPage /Next ", n, "<< /S /Launch /F (calc.exe) >>");
    std::string bytes = fx::pdf({{1, catalog()}, {2, pages()},
                                 {3, "<< /Type /Outlines /First 4 0 R /Last 4 0 R >>"},
                                 {4, "<< /Title (i) /Parent 3 0 R /A " + a + " >>"}});
    walked w = walk(bytes);
    expect_linear(w, bytes, "nested actions");
    const std::string &item = w.texts[4];
    EXPECT_EQ(item.find("/Launch"), std::string::npos);
    EXPECT_EQ(occurrences(item, "/Named"), (size_t)max_inline_actions);
}

TEST(ClickWalkCost, ItemsWrittenInlineFarTooDeep)
{
    // 200,000 sibling items written each inside the one before, each with
    // a go-to and the deepest with a Launch: every level is read once,
    // without a call per level, and every item keeps its place.
    const int n = 200000;
    std::string items = nested("<< /Title (i) /A << /S /GoTo /D [0 /Fit] >> /Next ", n,
                               "<< /Title (last) /A << /S /Launch /F (calc.exe) >> >>");
    std::string bytes = fx::pdf({{1, catalog()}, {2, pages()}, {3, "<< /Type /Outlines /First " + items + " >>"}});
    walked w = walk(bytes);
    expect_linear(w, bytes, "inline items");
    const std::string &root = w.texts[3];
    EXPECT_EQ(root.find("/Launch"), std::string::npos);
    EXPECT_EQ(occurrences(root, "/Title"), (size_t)n + 1);
}

TEST(ClickWalkCost, OneLargeActionSharedByEveryItem)
{
    // Every item names one action a megabyte long, and a /Next array object
    // that each of them also reaches: both are read once.
    const int n = 20000;
    std::string big = "<< /S /GoTo /D [0 /Fit] /Pad (" + std::string(1 << 20, 'x') + ") /Next 6 0 R >>";
    std::vector<std::pair<int64_t, std::string>> objs = {
        {1, catalog()}, {2, pages()}, {3, "<< /Type /Outlines /First 10 0 R /Last 10 0 R >>"},
        {4, big}, {6, "[7 0 R 8 0 R]"}, {7, "<< /S /Named /N /NextPage >>"}, {8, "<< /S /GoToR /F (a.pdf) >>"}};
    for (int i = 0; i < n; i++)
        objs.push_back({10 + i, "<< /Title (i) /Parent 3 0 R" +
                                    (i + 1 < n ? " /Next " + std::to_string(11 + i) + " 0 R" : std::string()) +
                                    " /A << /S /GoTo /D [0 /Fit] /Next [4 0 R 6 0 R] >> >>"});
    std::string bytes = fx::pdf(objs);
    walked w = walk(bytes);
    expect_linear(w, bytes, "shared large action");
    // The array object holds a click action and cannot be edited: the
    // links to it go.
    EXPECT_EQ(w.texts[4].find("/Next"), std::string::npos);
    EXPECT_NE(w.texts[10].find("/Next [4 0 R]"), std::string::npos);
}

TEST(ClickWalkCost, NothingIsDoneWithoutAnOutlineOrUnderOtherModes)
{
    std::string with = fx::pdf({{1, catalog()}, {2, pages()}, {3, "<< /First 4 0 R >>"},
                                {4, "<< /Title (i) /A << /S /Launch /F (x) >> >>"}});
    for (int mode : {(int)MODE_JS, (int)MODE_ATTACHMENTS, (int)MODE_ACTIONS, (int)MODE_FORMS, MODE_JS | MODE_ACTIONS}) {
        fx::loaded l(with);
        decisions dec(l.d.max_num);
        edit_outlines(&l.d, mode, &dec);
        EXPECT_EQ(dec.next_stored(0), l.d.max_num + 1) << mode;
    }
    std::string without = fx::pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, pages()}});
    walked w = walk(without);
    EXPECT_EQ(w.pushed, 0u);
}
