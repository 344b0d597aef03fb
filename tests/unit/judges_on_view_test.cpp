// The judges that read a dictionary's own entries through the object view:
// the key a reader takes of a repeated one, an annotation's automatic
// triggers, the streams a file specification's /EF names, each on the
// tricks a byte search or a hand walk of entries gets wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "lex/lex.h"
#include "model/model.h"
#include "rules/rules.h"
#include "sanitize/sanitize.h"

using namespace quarlen;

TEST(JudgesOnView, OwnKeyIsTheLastOfTheOwnLevel)
{
    struct {
        const char *text;
        const char *k;
        int64_t want;
    } cases[] = {
        {"<< /P << /Names 1 0 R >> /Names 2 0 R >>", "Names", 25}, // the nested one is not the catalog's
        {"<< /Names 1 0 R /Nam#65s 2 0 R >>", "Names", 16},         // an escaped repeat overrides
        {"<< % /AF [1 0 R]\n /AF [2 0 R] >>", "AF", 18},            // a commented key is none
        {"<< /X (/AF [1 0 R]) >>", "AF", -1},                       // nor is one in a string
        {"<< /AFX 1 >>", "AF", -1},                                 // nor a longer name
        // A walk that cannot reach the close: the byte search's first,
        // erring towards a report.
        {"<< /X (>> /AF [1 0 R]", "AF", 10},
    };
    for (auto &c : cases) {
        fx::exact e(c.text);
        EXPECT_EQ(own_key(e, fx::key_of(c.k)), c.want) << c.text;
    }
}

TEST(JudgesOnView, AnnotationTriggersOfEveryOwnAA)
{
    // Of a repeated /AA the one naming most counts; an /AA nested in
    // another value names none of the annotation's.
    struct {
        const char *text;
        int64_t want;
    } cases[] = {
        {"<< /AA << /PO 1 0 R /PC 2 0 R >> >>", 2},
        {"<< /AA << /E 1 0 R >> /AA << /PO 1 0 R /PV 2 0 R /F 3 0 R >> >>", 3},
        {"<< /A#41 << /PI 1 0 R >> >>", 1},
        {"<< /MK << /AA << /PO 1 0 R >> >> >>", 0},
        {"<< /AA << /X (>> /PO) /D 1 0 R >> >>", 0},
        {"<< /AA << % /PO 1 0 R\n /U 1 0 R >> >>", 0},
    };
    for (auto &c : cases) {
        fx::exact e(c.text);
        EXPECT_EQ(annot_auto_triggers(nullptr, e, false), c.want) << c.text;
    }
}

TEST(JudgesOnView, EmbeddedFilesPastAStrayToken)
{
    // A token where a key belongs is passed over, as a reader passes it:
    // the /F after it still names the embedded file's stream.
    fx::loaded l(fx::simple_doc("", "", {{4, "<< (x) /F 5 0 R /UF 6 0 R >>"}}));
    ASSERT_EQ(l.rc, 0);
    fx::exact t("<< /Type /Filespec /EF 4 0 R >>");
    int64_t refs[8];
    const int64_t n = ef_stream_refs(&l.d, t, refs, 8);
    EXPECT_EQ(std::vector<int64_t>(refs, refs + n), (std::vector<int64_t>{5, 6}));

    // And a sanitize that removes attachments empties that stream, which
    // names no type of its own.
    const std::string in = fx::write_temp(
        "ef.pdf", fx::simple_doc("/Names << /EmbeddedFiles << /Names [(f) 4 0 R] >> >>", "",
                                 {{4, "<< /Type /Filespec /F (f) /EF << (x) /F 5 0 R >> >>"},
                                  {5, fx::stream_body("", "secret bytes")}}));
    const std::string out = fx::temp_path("ef-out.pdf");
    ASSERT_EQ(sanitize_run(in.c_str(), out.c_str(), MODE_ATTACHMENTS), 1);
    EXPECT_EQ(fx::read_file(out).find("secret bytes"), std::string::npos);
}
