/*
 * Checks which addresses may be handed to the desktop, and that the opener's answer is passed on.
 * The fixture swaps the real opener for one that records, so each address can be tried without
 * starting an application. The answer of isOpenableURL must match what openURL does, and a refused
 * address must not reach the opener at all. The last test does without the fixture and asks GIO
 * itself, in a process of its own.
 */
#include "platform/ui/URLOpener.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Installs a recording opener for the length of a test, and puts GIO back after.
class URLOpener : public ::testing::Test {
protected:
    // Filled by the installed opener, which holds a pointer to this fixture. That is why the
    // opener has to be taken out again in TearDown.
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
            // Fatal, since the next line reads the first element.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], c.url);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(URLOpener, PlacesAreTwoOrThreeNumbersInRange)
{
    // The limits themselves are allowed, as in -90 and 180. A third number and parameters after a
    // semicolon may follow.
    const std::vector<std::string> places = {
        "geo:37.786971,-122.399677",
        "GEO:0,0",
        "geo:-90,180,0",
        "geo:1,2,-12.5",
        "geo:48.2010,16.3695,183;u=35",
        "geo:48.2,16.3;crs=wgs84",
    };
    // Numbers need digits on both sides of a point, and take no plus sign, exponent or space.
    // Quotes and backquotes are refused in parameters.
    const std::vector<std::string> refused = {
        "geo:90.0001,0", // latitude out of range
        "geo:0,-180.5", // longitude out of range
        "geo:1,2,3,4", "geo:1", "geo:", "geo:1,", "geo:,1", "geo:1.,2", "geo:.5,2", "geo:+1,2", "geo:1e5,2",
        "geo:nan,2", "geo:inf,2", "geo:1,2,1e400", "geo:1, 2", "geo:1,2;u=\"x\"", "geo:1,2;u=`id`",
        "geo:1,2,999999999999999999999999", // too long to be a place
    };
    for (const std::string& url : places) {
        SCOPED_TRACE(url);
        opened.clear();
        EXPECT_TRUE(plat::isOpenableURL(url));
        EXPECT_TRUE(plat::openURL(url));
        EXPECT_EQ(opened, std::vector<std::string> { url });
    }
    for (const std::string& url : refused) {
        SCOPED_TRACE(url);
        opened.clear();
        EXPECT_FALSE(plat::isOpenableURL(url));
        EXPECT_FALSE(plat::openURL(url));
        EXPECT_TRUE(opened.empty());
    }
}

TEST_F(URLOpener, TheOpenersAnswerIsTheAnswer)
{
    // Takes the place of the fixture's recorder; TearDown clears this one just the same.
    plat::setURLOpenerForTesting([](const std::string&) { return false; });
    EXPECT_FALSE(plat::openURL("https://x.org/"));
}

// Without any application registered for https, GIO cannot open the URL: that must come back as
// a failure, not as success. Run in a fresh process so that GLib reads the emptied XDG folders.
TEST(URLOpenerGIO, NoHandlerForTheSchemeIsReportedAsFailure)
{
    std::string style = GTEST_FLAG_GET(death_test_style);
    // In this style the child runs the test program anew up to this statement instead of going on
    // from a fork, so GLib has not yet read its folders when they are changed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 when openURL reports failure and with 1 when it claims success, so
    // the expected code 0 means the failure came back.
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
    // The flag is global to the test program; later death tests must find it as it was.
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
