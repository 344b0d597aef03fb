// The judge of /OpenAction and /AA values: what an object named as an
// action carries, every occurrence judged whatever stands before it, the
// verdicts kept per object equal to those read again, and the cost bounded
// by the bytes however the values repeat or nest.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/base_testing.h"
#include "base/work.h"
#include "fixture.h"
#include "model/model.h"
#include "rules/rules.h"

using namespace quarlen;

namespace {

const std::string page_tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>";

// A loaded document whose catalog is `catalog`, with objects 4 and on.
struct loaded {
    doc d{};
    explicit loaded(const std::string &catalog, std::vector<std::pair<int64_t, std::string>> more = {})
    {
        std::vector<std::pair<int64_t, std::string>> objs = {{1, catalog}, {2, page_tree}, {3, page}};
        for (auto &m : more)
            objs.push_back(m);
        EXPECT_EQ(fx::load_bytes(fx::pdf(objs), &d), 0);
    }
    ~loaded() { doc_free(&d); }
};

span of(const std::string &s) { return {s.data(), (int64_t)s.size()}; }

} // namespace

// An object named as an action carries JavaScript when a reader runs a
// script of it: a dictionary in it, at any depth, is an action of the
// JavaScript type, or a rendition or an unreadable type with a /JS. A /JS
// or /JavaScript name anywhere else runs nothing.
TEST(ActionJudge, AReferencedObjectCarriesJavaScriptByItsNames)
{
    struct {
        std::string dict;
        bool js;
    } cases[] = {
        {"<< /S /JavaScript >>", true},
        {"<< /S /JavaScript /JS 5 0 R >>", true}, // a script in a stream
        {"<< /JS 5 0 R >>", false},               // no type: no action
        {"<< /A << /JS (x) >> >>", false},
        {"<< /A << /S /JavaScript /JS (x) >> >>", true},
        {"<< /S /GoTo /D [3 0 R /Fit] /Next [4 0 R << /S /JavaScript /JS (x) >>] >>", true},
        {"<< /S /Java#53cript /JS (x) >>", true}, // escapes read as their bytes
        {"<< /S /Rendition /JS (x) >>", true},
        {"<< /S /Rendition /R 5 0 R /OP 0 >>", false}, // media, no script
        {"<< /S 7 0 R /JS (x) >>", true},              // a type that cannot be read errs
        {"<< /S (JavaScript) /JS (x) >>", true},
        {"<< /S /URI /URI (http://x/JavaScript) /JS (y) >>", false},
        {"<< /S /GoTo /S /JavaScript /JS (x) >>", true}, // any of a repeated /S
        {"<< /PieceInfo << /X << /JS 1 /JavaScript 2 >> >> >>", false},
        {"<< /Type /JavaScript /JS (x) >>", false},
        {"<< /JS 1 ] >>", true},                     // brackets that do not pair up
        {"<< /T (/JavaScript) >>", false},           // a string names nothing
        {"<< /J#53 (x) >>", false},
        {"<< % /S /JavaScript\n>>", false},
        {"<< /JS>>", false},
        {"<< /JSON 1 >>", false},
        {"<< /T (JavaScript) >>", false},
        {"<< /JavaScripts 1 >>", false},
        {"<< /JS_1 1 >>", false},
        {"<< >>", false},
        {"(/JS)", false}, // no dictionary: nothing to search
        {"<< /L 4 >> stream\n/JS \nendstream", false}, // data are not the dictionary
        {"<< /L 4 /JS 1 >> stream\n/S /JavaScript\nendstream", false},
    };
    const std::string text = "<< /OpenAction 4 0 R /AA << /O 4 0 R >> >>";
    for (auto &c : cases) {
        loaded l("<< /Type /Catalog /Pages 2 0 R >>", {{4, c.dict}});
        EXPECT_EQ(judge_open_action(&l.d, of(text)).first_js >= 0, c.js) << c.dict;
        const action_verdict aa = judge_aa(&l.d, of("<< /AA 4 0 R >>"));
        EXPECT_EQ(aa.first_js >= 0, c.js) << c.dict;
    }
}

// However many /AA stand before the one a reader takes, and whatever they
// hold, every one is judged.
TEST(ActionJudge, NoNumberOfDecoysHidesAnAction)
{
    for (int decoys : {0, 1, 15, 16, 17, 100, 2000}) {
        for (const char *decoy : {" /AA 5 0 R", " /AA null", " /AA << >>", " /AA []", " /AA 99 0 R"}) {
            std::string t = "<< /Type /Catalog";
            for (int i = 0; i < decoys; i++)
                t += decoy;
            const std::string launch = t + " /AA << /O 4 0 R /C 4 0 R >> >>";
            const std::string js = t + " /AA 6 0 R >>";
            loaded l(launch, {{4, "<< /S /Launch /F (calc.exe) >>"}, {5, "<< >>"}, {6, "<< /O << /S /JavaScript /JS (x) >> >>"}});
            const action_verdict a = judge_aa(&l.d, of(launch));
            EXPECT_EQ(a.entries, 2) << decoys << decoy;
            EXPECT_EQ(a.first_js, -1) << decoys << decoy;
            EXPECT_GT(judge_aa(&l.d, of(launch), need_count).entries, 0) << decoys << decoy;
            const action_verdict j = judge_aa(&l.d, of(js));
            EXPECT_EQ(j.entries, 1) << decoys << decoy;
            EXPECT_EQ(j.first_js, (int64_t)js.rfind("/AA")) << decoys << decoy;
            EXPECT_EQ(js_value_key(&l.d, of(js), pdf::AA), j.first_js) << decoys << decoy;
        }
    }
}

// The first /AA that gives a dictionary with entries gives the count; one
// nested in an inline value so counted is that value's, yet a reference
// nested there is still judged for JavaScript.
TEST(ActionJudge, CountsTheFirstDictionaryWithEntries)
{
    struct {
        std::string text;
        int entries;
        bool js;
    } cases[] = {
        {"<< /AA << /O 4 0 R /C 4 0 R /WC 4 0 R >> >>", 3, false},
        {"<< /AA << >> /AA << /O 4 0 R >> >>", 1, false},
        {"<< /AA << /O << /AA << /X 4 0 R /Y 4 0 R >> >> >> >>", 1, false},
        {"<< /AA << /O << /AA 5 0 R >> >> >>", 1, true},
        {"<< /AA 5 0 R /AA << /O 4 0 R /C 4 0 R >> >>", 1, true},
        {"<< /AA (/AA << /O 5 0 R >>) >>", 0, false}, // a string names nothing
        // Only the dictionary's own /AA counts: one nested in another entry
        // (an annotation written inline, private data) is not its action.
        {"<< /Annots [<< /AA << /PV 4 0 R >> >>] >>", 0, false},
        {"<< /X << /AA << /O 4 0 R /C 4 0 R >> >> /AA << /O 4 0 R >> >>", 1, false},
        {"<< /X << /AA 5 0 R >> >>", 0, true}, // yet judged for JavaScript
        // Where the own entries cannot be read to the close, the byte
        // search's first stands in.
        {"<< /X (never closed /AA << /O 4 0 R /C 4 0 R >>", 2, false},
        {"<< /AA << /O << /S /JavaScript /JS (x) >> >> >>", 1, true},
        {"<< /AA << /O << /S /JavaScript /JS (x) >>", 0, true}, // never closes: the rest is its
        {"<< /AA null /AA [4 0 R] >>", 0, false},
        {"<< /X 1 >>", 0, false},
    };
    for (auto &c : cases) {
        loaded l("<< /Type /Catalog /Pages 2 0 R >>",
                 {{4, "<< /S /GoTo /D [3 0 R /Fit] >>"}, {5, "<< /O << /S /JavaScript /JS (y) >> >>"}});
        for (bool remember : {true, false}) {
            const action_verdict v = judge_aa(&l.d, of(c.text), need_all, remember);
            EXPECT_EQ(v.entries, c.entries) << c.text;
            EXPECT_EQ(v.first_js >= 0, c.js) << c.text;
        }
    }
}

// Verdicts kept per object answer as reading every sighting again does,
// for random texts of references, inline values and decoys, and each
// single question agrees with the whole answer.
TEST(ActionJudge, KeptVerdictsMatchReadingAgain)
{
    std::mt19937 rng(7);
    const char *values[] = {"4 0 R", "5 0 R", "6 0 R", "7 0 R", "99 0 R", "null", "<< >>", "<< /O 4 0 R >>",
                            "<< /O << /S /JavaScript /JS (x) >> >>", "[5 0 R]", "<< /AA 5 0 R >>",
                            "(JS)", "<< /O 6 0 R /C 7 0 R"};
    for (int round = 0; round < 300; round++) {
        std::string t = "<<";
        const int n = 1 + (int)(rng() % 12);
        for (int i = 0; i < n; i++)
            t += std::string(rng() % 4 == 0 ? " /OpenAction " : " /AA ") + values[rng() % std::size(values)];
        t += rng() % 5 == 0 ? "" : " >>";
        loaded l("<< /Type /Catalog /Pages 2 0 R >>",
                 {{4, "<< /S /GoTo /D [3 0 R /Fit] >>"}, {5, "<< /O << /S /JavaScript /JS (y) >> >>"},
                  {6, "<< /S /Launch /F (a) >>"}, {7, "<< /F 4 0 R /K 5 0 R >>"}});
        for (int pass = 0; pass < 2; pass++) { // the second pass reads the kept verdicts
            const action_verdict kept = judge_aa(&l.d, of(t), need_all, true);
            const action_verdict plain = judge_aa(&l.d, of(t), need_all, false);
            EXPECT_EQ(kept.entries, plain.entries) << t;
            EXPECT_EQ(kept.first_js, plain.first_js) << t;
            EXPECT_EQ(judge_aa(&l.d, of(t), need_count).entries > 0, plain.entries > 0) << t;
            EXPECT_EQ(judge_aa(&l.d, of(t), need_js).first_js, plain.first_js) << t;
            const action_verdict open = judge_open_action(&l.d, of(t), need_all, true);
            EXPECT_EQ(open.first_js, judge_open_action(&l.d, of(t), need_all, false).first_js) << t;
            EXPECT_EQ(open.found, t.find("/OpenAction") != std::string::npos) << t;
        }
    }
}

// One large object named a great many times is read once; values nested
// in one another, closed or not, are read a bounded number of times.
TEST(ActionJudge, CostBoundedByTheBytes)
{
    const std::string big = "<< /O << /S /GoTo /D [3 0 R /Fit] >> /Pad (" + std::string(200000, 'x') + ") >>";
    std::string many = "<<";
    for (int i = 0; i < 20000; i++)
        many += " /AA 4 0 R /OpenAction 4 0 R";
    many += " >>";
    std::string nested, unclosed;
    for (int i = 0; i < 20000; i++) {
        nested += "/AA << /O 5 0 R /N ";
        unclosed += "/AA << /OpenAction << ";
    }
    nested += "1" + std::string(20000 * 3, '>');
    struct {
        const char *name;
        std::string text;
    } cases[] = {{"one object named 40000 times", many}, {"nested inline values", "<< " + nested + " >>"},
                 {"nested values that never close", "<< " + unclosed}};
    for (auto &c : cases) {
        loaded l("<< /Type /Catalog /Pages 2 0 R >>", {{4, big}, {5, "<< /S /Launch /F (a) >>"}});
        const uint64_t bound = 8 * (uint64_t)(c.text.size() + big.size());
        work_reset();
        judge_aa(&l.d, of(c.text));
        judge_aa(&l.d, of(c.text), need_js);
        judge_open_action(&l.d, of(c.text));
        EXPECT_LE(g_work[work_bytes_stepped], bound) << c.name;
    }
}

// An annotation's triggers that fire with no click, read as a reader reads
// its own /AA: escaped keys and comments too, its own level only, and an
// object named by many annotations read once.
TEST(ActionJudge, AnnotationTriggersAsAReaderReadsThem)
{
    struct {
        std::string annot;
        int64_t want;
    } cases[] = {
        {"<< /Subtype /Link /AA << /PO 4 0 R /PC 4 0 R /E 4 0 R /X 4 0 R >> >>", 2},
        {"<< /Subtype /Widget /AA << /F 4 0 R /C 4 0 R /K 4 0 R /V 4 0 R >> >>", 2},
        {"<< /Subtype /Screen /AA 5 0 R >>", 3},
        {"<< /Subtype /Link /A#41 << /P#4f 4 0 R >> >>", 1},           // escaped names
        {"<< /Subtype /Link /AA % a comment\n<< /PV %x\n4 0 R >> >>", 1}, // comments
        {"<< /AA << /PO 4 0 R >> /AA << /PO 4 0 R /PI 4 0 R >> >>", 2}, // repeated: the one naming most
        {"<< /MK << /AA << /PO 4 0 R >> >> >>", 0},                    // not its own
        {"<< /Contents (/AA << /PO 4 0 R >>) >>", 0},                  // a string
        {"<< /AA << /D 4 0 R /U 4 0 R /Fo 4 0 R /Bl 4 0 R >> >>", 0},  // clicks and focus
        {"<< /AA null >>", 0},
    };
    loaded l("<< /Type /Catalog /Pages 2 0 R >>",
             {{4, "<< /S /Launch /F (a) >>"}, {5, "<< /PV 4 0 R /PI 4 0 R /C 4 0 R /E 4 0 R >>"}});
    for (auto &c : cases)
        for (bool remember : {true, false})
            EXPECT_EQ(annot_auto_triggers(&l.d, of(c.annot), remember), c.want) << c.annot;

    // One large /AA object named by 20000 annotations: read once.
    const std::string big = "<< /PO 4 0 R /Pad (" + std::string(200000, 'x') + ") >>";
    loaded m("<< /Type /Catalog /Pages 2 0 R >>", {{4, "<< /S /Launch /F (a) >>"}, {6, big}});
    const std::string annot = "<< /Subtype /Link /AA 6 0 R >>";
    work_reset();
    int64_t total = 0;
    for (int i = 0; i < 20000; i++)
        total += annot_auto_triggers(&m.d, of(annot));
    EXPECT_EQ(total, 20000);
    EXPECT_LE(g_work[work_bytes_stepped], 4 * (uint64_t)(big.size() + 20000 * annot.size()));
}
