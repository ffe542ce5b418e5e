#include "platform/ui/URLOpener.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Installs a recording opener for the length of a test, and puts GIO back after.
class URLOpener : public ::testing::Test {
protected:
    std::vector<std::string> opened;
    void SetUp() override
    {
        plat::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { plat::setURLOpenerForTesting({}); }
};

TEST_F(URLOpener, WebAndMailAddressesReachTheOpenerUnchangedAndEverythingElseIsRefused)
{
    struct Case {
        std::string url;
        bool opens;
    };
    const Case cases[] = {
        { "https://x.org/a", true },
        { "http://x.org/a?b=c#d", true },
        { "HTTPS://X.ORG/", true },
        { "mailto:a@b", true },
        { "https://x.org/caf\xC3\xA9", true },
        { "https://x.org/a b", false },
        { "https://x.org/a\tb", false },
        { "https://x.org/a\u00A0b", false }, // no-break space
        { "https://x.org/\u0085", false }, // a C1 control (next line)
        { "javascript:alert(1)", false },
        { "file:///bin/sh", false },
        { "ftp://x.org/", false },
        { "x-scheme-handler:whatever", false },
        { "", false },
        { "\x01http://x.org/", false },
        { "http://x.org/\x7F", false },
        { "https://x.org/\xFF", false }, // not UTF-8
        { std::string("https://x.org/\0/evil", 20), false },
        { "//x.org/no-scheme", false },
        { ":nothing", false },
        { "1http://x.org/", false },
        { "ht~tp://x.org/", false },
        { "x.org/a", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        EXPECT_EQ(plat::isOpenableURL(c.url), c.opens);
        EXPECT_EQ(plat::openURL(c.url), c.opens);
        if (c.opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], c.url);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(URLOpener, TheOpenersAnswerIsTheAnswer)
{
    plat::setURLOpenerForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(plat::openURL("https://x.org/"));
}

// Without any application registered for https, GIO cannot open the URL: that must come back as
// a failure, not as success. Run in a fresh process so that GLib reads the emptied XDG folders.
TEST(URLOpenerGIO, NoHandlerForTheSchemeIsReportedAsFailure)
{
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const char* nowhere = "/nonexistent/quor-url-opener-test";
            for (const char* name : { "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS" })
                setenv(name, nowhere, 1);
            setenv("GIO_USE_VFS", "local", 1);
            unsetenv("GIO_USE_PORTALS");
            unsetenv("GTK_USE_PORTAL");
            unsetenv("XDG_CURRENT_DESKTOP");
            std::_Exit(plat::openURL("https://example.org/") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
