// The byte classes do not follow the host's locale: a process that sets a
// Latin-1 locale, in which byte 0xE9 is a letter, must read a file with
// that byte before an object header as the C locale does. The locale is
// made with localedef into a temporary directory (LOCPATH), which needs no
// root.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "fixture.h"
#include "quarlen.h"

namespace {

bool ci() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

const char *latin1 = "fr_FR.ISO-8859-1";

// Makes the locale once; "" when localedef or its sources are missing.
std::string make_locale()
{
    std::string dir = fx::temp_path("locales");
    std::string cmd = "mkdir -p '" + dir + "' && localedef -i fr_FR -f ISO-8859-1 '" + dir + "/" +
                      latin1 + "' >/dev/null 2>&1";
    return system(cmd.c_str()) == 0 ? dir : "";
}

} // namespace

TEST(Locale, Latin1ReadsAsTheCLocale)
{
    std::string dir = make_locale();
    if (dir.empty()) {
        if (ci())
            FAIL() << "localedef with the fr_FR sources (locales) is required in CI";
        GTEST_SKIP() << "localedef or the fr_FR locale sources (package locales) missing";
    }
    std::string f = fx::simple_doc(" /OpenAction << /S /JavaScript /JS (x) >>");
    size_t at = f.find("1 0 obj");
    ASSERT_NE(at, std::string::npos);
    f.insert(at, "\xe9");
    std::string path = fx::write_temp("e9.pdf", f);

    const char *c_report = quarlen_scan(path.c_str());
    ASSERT_NE(c_report, nullptr) << quarlen_last_error();
    std::string in_c = c_report;
    EXPECT_EQ(in_c, "{\"javascript\":true,\"embedded_files\":0,\"auto_actions\":1,\"forms\":false}");

    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(setlocale(LC_ALL, latin1), nullptr);
    ASSERT_TRUE(isalpha(0xe9)) << "the locale does not make 0xE9 a letter";
    const char *l_report = quarlen_scan(path.c_str());
    std::string err = l_report ? "" : quarlen_last_error();
    setlocale(LC_ALL, "C");
    ASSERT_NE(l_report, nullptr) << err;
    EXPECT_EQ(std::string(l_report), in_c);
}
