/*
 * Exercises URL, file-manager, event, pixel-format and application-launch helpers against fixed
 * expected values and a real file system. String and flag helpers are checked by tables or single
 * comparisons, while tests that touch the disk share a fixture holding one temporary folder per
 * test. A delegate that writes down its questions and answers from two flags lets the copy and
 * remove tests check both what was asked and how the answer steers the result. The launch tests
 * pass the search folder through an environment variable, which is process-wide, so it is cleared
 * again straight after the calls.
 */
#include "basekit/foundation/NSEPixelFormatValue.h"
#include "basekit/foundation/NSEvent+NSEEventPartial.h"
#include "basekit/foundation/NSFileManager+NSEFileManagerLoading.h"
#include "basekit/foundation/NSURL+NSEURLLoading.h"
#include "basekit/foundation/NSWorkspace+NSEWorkspace.h"
#include "platform/runtime/AutoreleasePool.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed after.
struct TempFolder : ::testing::Test {
    fs::path root;
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array, and root
        // may be taken from it only after the call.
        char pattern[] = "/tmp/quor-backport-XXXXXX";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to
        // write below an empty root.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = fs::path(pattern);
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the links made by
    // the tests need no cleanup of their own.
    void TearDown() override { fs::remove_all(root); }

    // Makes missing parent folders first, so a nested name such as "Tool.app/Contents/MacOS/tool"
    // works in one call. The full path is returned for helpers that take a path and not a URL.
    std::string write(const std::string& name, const std::string& text, bool executable = false)
    {
        fs::path path = root / name;
        fs::create_directories(path.parent_path());
        // The stream is a temporary: it is flushed and closed at the end of this statement. That
        // matters for scripts, since Linux refuses to execute a file that is still open for
        // writing.
        std::ofstream(path) << text;
        if (executable) fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    // A file that cannot be opened reads as an empty string, so it shows up as a failed comparison
    // and not as an exception.
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string url(const std::string& name, bool directory = false)
    {
        return *NSEFileURLWithPath((root / name).string(), directory);
    }
};

} // namespace

// MARK: URLs

TEST(NSEURLLoading, PathOperationsKeepEveryOtherByteOfTheURL)
{
    // The rows with a leading star unwrap a result that may be absent; the other helpers return a
    // plain string. A helper changed from one kind to the other needs its rows changed too.
    struct Case {
        std::string got, expected;
    };
    // Dot segments sit in both the path and the query, so a clean-up that touched either one would
    // be noticed.
    const std::string web = "https://example.com/a/./b/../c.txt?x=/../#f";
    // In the second row "." is dropped and "b//.." cancels out, leaving /a/c%20d without its final
    // slash, while the escape, query and fragment pass through as written. Extensions are counted
    // from the last dot only (b.tar.gz becomes b.tar), and a leading dot, as in .hidden, starts no
    // extension.
    for (const Case& c : {
             Case { NSEURLByStandardizingPath(web), web }, // not a file URL: unchanged
             Case { NSEURLByStandardizingPath("file:///a/./b//../c%20d/?q=1#frag"), "file:///a/c%20d?q=1#frag" },
             Case { NSEURLByStandardizingPath("file://localhost/x/../y"), "file://localhost/y" },
             Case { NSEURLByStandardizingPath("file:"), "file:" }, // no path
             Case { *NSEFileURLWithPath("/tmp/a b#c%.txt"), "file:///tmp/a%20b%23c%25.txt" },
             Case { *NSEFileURLWithPath("/tmp/dir", true), "file:///tmp/dir/" },
             Case { *NSEFileURLWithPathComponents({ "/", "usr", "lib/", "x" }), "file:///usr/lib/x" },
             Case { *NSEURLByAppendingPathComponent("file:///tmp?q", "a b", true), "file:///tmp/a%20b/?q" },
             Case { *NSEURLByAppendingPathComponent("https://example.com", "x"), "https://example.com/x" },
             Case { *NSEURLByDeletingLastPathComponent("file:///a/b/c.txt#f"), "file:///a/b/#f" },
             Case { *NSEURLByDeletingLastPathComponent("file:///a/"), "file:///" },
             Case { *NSEURLByAppendingPathExtension("file:///a/b/", "bundle"), "file:///a/b.bundle/" },
             Case { *NSEURLByDeletingPathExtension("file:///a/b.tar.gz?v"), "file:///a/b.tar?v" },
             Case { *NSEURLByDeletingPathExtension("file:///a/.hidden"), "file:///a/.hidden" },
             Case { NSEURLLastPathComponent("file:///a/caf%C3%A9.txt/"), "café.txt" },
             Case { NSEURLLastPathComponent("file:///"), "/" },
             Case { NSEURLPathExtension("https://example.com/a/b.tar.gz?x.y"), "gz" },
             Case { *NSEURLPath("file:///a%20b/c/"), "/a b/c" },
         })
        EXPECT_EQ(c.got, c.expected);

    // The root counts as a component of its own, and the trailing slash adds no empty one.
    EXPECT_EQ(*NSEURLPathComponents("file:///usr/lib/"), (std::vector<std::string> { "/", "usr", "lib" }));
    EXPECT_FALSE(NSEURLPathComponents(web));
    // The escape "%2" lacks its second digit and cannot be decoded, so there is no path to give.
    EXPECT_FALSE(NSEURLPath("file:///bad%2"));
    EXPECT_FALSE(NSEFileURLWithPathComponents({}));
}

TEST_F(TempFolder, ResolvingLinksFollowsThemOnDisk)
{
    // The link stands in the middle of the tested path, so resolving just the last component would
    // not be enough.
    fs::create_directories(root / "real" / "inner");
    fs::create_directory_symlink(root / "real", root / "link");
    EXPECT_EQ(NSEURLByResolvingSymlinksInPath(url("link/inner") + "?q"), url("real/inner") + "?q");
}

// MARK: File manager

namespace {
// Each question is recorded before it is answered, so refused operations leave a trace too. By
// default an operation is allowed to start but not to carry on after an error.
struct RecordingDelegate : NSEFileManagerDelegate {
    std::vector<std::string> questions;
    bool allow = true;
    bool proceed = false;
    bool fileManagerShouldCopyItemAtURLToURL(const std::string& from, const std::string& to) override
    {
        questions.push_back("copy " + from + " " + to);
        return allow;
    }
    bool fileManagerShouldProceedAfterErrorCopyingItemAtURLToURL(
        const plat::Error& error, const std::string&, const std::string&) override
    {
        questions.push_back("copy error " + std::to_string(error.code));
        return proceed;
    }
    bool fileManagerShouldRemoveItemAtURL(const std::string& item) override
    {
        questions.push_back("remove " + item);
        return allow;
    }
};
} // namespace

// The steps build on each other: the later copies collide with the "copy" folder made by the first
// one, and the flags set on the delegate stay in force until changed.
TEST_F(TempFolder, CopyAsksTheDelegateTheURLQuestions)
{
    write("folder/a.txt", "alpha");
    fs::create_symlink("a.txt", root / "folder" / "link");
    RecordingDelegate delegate;
    plat::Error error;
    ASSERT_TRUE(NSEFileManagerCopyItemAtURLToURL(url("folder"), url("copy"), &error, &delegate));
    // One question is expected for the whole tree, although the folder holds two entries.
    EXPECT_EQ(delegate.questions, std::vector<std::string> { "copy " + url("folder") + " " + url("copy") });
    EXPECT_EQ(read(root / "copy" / "a.txt"), "alpha");
    EXPECT_TRUE(fs::is_symlink(root / "copy" / "link"));

    // The destination exists: the delegate hears the error and decides.
    delegate.questions.clear();
    // Permission is still granted here, so the copy question comes before the error question;
    // back() picks out the latter. The path in the error is that of the source, not of the
    // existing destination.
    EXPECT_FALSE(NSEFileManagerCopyItemAtURLToURL(url("folder"), url("copy"), &error, &delegate));
    EXPECT_EQ(delegate.questions.back(), "copy error 516");
    EXPECT_EQ(error.domain, plat::CocoaErrorDomain);
    EXPECT_EQ(error.userInfo[plat::FilePathErrorKey].asString(), (root / "folder").string());
    delegate.proceed = true;
    EXPECT_TRUE(NSEFileManagerCopyItemAtURLToURL(url("folder"), url("copy"), &error, &delegate));

    // A declining delegate stops the copy deliberately: no failure.
    delegate.allow = false;
    // True means that nothing failed, not that something was copied, hence the look at the disk
    // afterwards.
    EXPECT_TRUE(NSEFileManagerCopyItemAtURLToURL(url("folder"), url("declined"), &error, &delegate));
    EXPECT_FALSE(fs::exists(root / "declined"));
}

TEST_F(TempFolder, MoveLinkAndRemoveWorkOnPathsAndFailWithCocoaErrors)
{
    write("a.txt", "alpha");
    plat::Error error;
    ASSERT_TRUE(NSEFileManagerLinkItemAtURLToURL(url("a.txt"), url("hard.txt"), &error));
    EXPECT_EQ(fs::hard_link_count(root / "a.txt"), 2u);
    ASSERT_TRUE(NSEFileManagerMoveItemAtURLToURL(url("hard.txt"), url("moved.txt"), &error));
    EXPECT_EQ(read(root / "moved.txt"), "alpha");
    EXPECT_FALSE(fs::exists(root / "hard.txt"));

    EXPECT_FALSE(NSEFileManagerMoveItemAtURLToURL(url("missing"), url("x"), &error));
    EXPECT_EQ(error.code, plat::FileNoSuchFileError);
    // Both names belong to one hard-linked file at this point. POSIX rename reports success and
    // does nothing in that case, so the expected error cannot come from rename alone.
    EXPECT_FALSE(NSEFileManagerMoveItemAtURLToURL(url("a.txt"), url("moved.txt"), &error));
    EXPECT_EQ(error.code, 516);

    RecordingDelegate delegate;
    ASSERT_TRUE(NSEFileManagerRemoveItemAtURL(url("moved.txt"), &error, &delegate));
    EXPECT_EQ(delegate.questions, std::vector<std::string> { "remove " + url("moved.txt") });
    EXPECT_FALSE(fs::exists(root / "moved.txt"));

    // A URL without a file-system path: false and an empty error.
    error = plat::Error(plat::CocoaErrorDomain, 1);
    // The error was filled beforehand, so an empty domain afterwards shows that the call itself
    // cleared it.
    EXPECT_FALSE(NSEFileManagerCopyItemAtURLToURL("https://example.com/a", url("b"), &error));
    EXPECT_TRUE(error.domain.empty());
}

// MARK: Events and pixel formats

TEST(NSEEventPartial, ModifierFlagsBelongToTheirEventTypes)
{
    const std::vector<uint64_t> carrying = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 22, 23, 24, 25, 26, 27 };
    // Types 64 to 127 must answer like 0 to 63: 65 % 64 is 1, which is listed, so true is
    // expected; 77 % 64 is 13, which is not, so false.
    for (uint64_t type = 0; type < 128; ++type)
        EXPECT_EQ(NSEHasModifierFlags(type), std::count(carrying.begin(), carrying.end(), type % 64) == 1) << type;

    EXPECT_EQ(
        NSEEventModifierFlagsFromKeyModifiers(NSEKeyModifierCommand | NSEKeyModifierShift | NSEKeyModifierFunction),
        NSEEventModifierFlagCommand | NSEEventModifierFlagShift | NSEEventModifierFlagFunction);
    EXPECT_EQ(NSEEventModifierFlagsFromKeyModifiers(
                  NSEKeyModifierAlphaLock | NSEKeyModifierNumLock | NSEKeyModifierControl | NSEKeyModifierOption),
        NSEEventModifierFlagCapsLock | NSEEventModifierFlagNumericPad | NSEEventModifierFlagControl
            | NSEEventModifierFlagOption);
    // The right-hand keys have no event flag to map to, so they vanish from the result and do not
    // turn into the general Shift, Option or Control flag.
    EXPECT_EQ(NSEEventModifierFlagsFromKeyModifiers(
                  NSEKeyModifierRightShift | NSEKeyModifierRightOption | NSEKeyModifierRightControl),
        0u);
}

TEST(NSEValue, PixelFormatPairsRoundTrip)
{
    // Declared first so that it is drained last: the test keeps raw pointers to the boxed values
    // and never releases them.
    plat::AutoreleasePool pool;
    NSEPixelFormat pair { 0x42475241, -1 };
    NSEPixelFormatValue* boxed = NSEValueWithPixelFormat(pair);
    EXPECT_EQ(NSEPixelFormatValueOf(boxed), pair);
    // Two separate boxes are compared, so equality has to rest on the pair inside and not on
    // identity.
    EXPECT_TRUE(boxed->isEqual(NSEValueWithPixelFormat(pair)));
    EXPECT_FALSE(boxed->isEqual(NSEValueWithPixelFormat({ 0x42475241, 0 })));
    EXPECT_STREQ(NSEPixelFormatValue::objCType(), "{?=Ii}");
    auto other = plat::make<plat::Object>();
    // An object that is no pixel-format value yields the default pair.
    EXPECT_EQ(NSEPixelFormatValueOf(other.get()), NSEPixelFormat {});
}

// MARK: Launching applications

namespace {
// Polls every 5 ms and gives up after 30 seconds, since the launched program runs on its own. The
// steady clock keeps the limit right even if the system time is changed.
bool waitForFile(const fs::path& path)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        if (fs::exists(path, error) && fs::file_size(path, error) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the writer finish
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
} // namespace

TEST_F(TempFolder, LaunchingRunsTheProgramWithItsArgumentsAndNoShell)
{
    std::string out = (root / "out.txt").string();
    // The script writes to a .tmp file and renames it, so out.txt appears with its full content.
    // The shell's printf repeats its format for each argument, so two arguments and the variable
    // give three fields, each ended by a bar.
    std::string script = "#!/bin/sh\nprintf '%s|' \"$@\" \"$QUOR_LAUNCH_TEST\" > \"" + out + ".tmp\"\nmv \"" + out
        + ".tmp\" \"" + out + "\"\n";
    write("Tool.app/Contents/MacOS/tool", script, true);
    write("Tool.app/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleExecutable</key><string>tool</string></dict></plist>\n");

    setenv("QUOR_APPLICATION_PATH", root.c_str(), 1);
    plat::Error error;
    // The name "Tool" has to lead to Tool.app in the search folder, and its Info.plist to the
    // executable. A shell would run the first argument and split the second; both must arrive
    // letter for letter.
    bool launched = NSELaunchApplication("Tool", 0,
        plat::Value::dict(
            { { NSEWorkspaceLaunchConfigurationArguments, plat::Value::array({ "$(touch pwned)", "a b;c" }) },
                { NSEWorkspaceLaunchConfigurationEnvironment, plat::Value::dict({ { "QUOR_LAUNCH_TEST", "yes" } }) } }),
        &error);
    // Cleared before the assertions, because a failing ASSERT leaves the function and the variable
    // would stay set for later tests.
    unsetenv("QUOR_APPLICATION_PATH");
    ASSERT_TRUE(launched) << error.description();
    ASSERT_TRUE(waitForFile(out));
    EXPECT_EQ(read(out), "$(touch pwned)|a b;c|yes|");
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(TempFolder, LaunchingSomethingMissingOrUnrunnableFails)
{
    plat::Error error(plat::CocoaErrorDomain, 1);
    setenv("QUOR_APPLICATION_PATH", root.c_str(), 1);
    EXPECT_FALSE(NSELaunchApplication("NoSuchApplication", 0, {}, &error));
    EXPECT_FALSE(NSELaunchApplication("../escape", 0, {}, &error));
    unsetenv("QUOR_APPLICATION_PATH");
    EXPECT_TRUE(error.domain.empty()); // not found: the error is emptied

    // The file exists but has no execute permission, and it is named by its full path. The
    // expected error then carries both the path and its URL, unlike the emptied error of a name
    // that is not found.
    std::string plain = write("data.txt", "not a program");
    EXPECT_FALSE(NSELaunchApplication(plain, 0, {}, &error));
    EXPECT_EQ(error.domain, plat::CocoaErrorDomain);
    EXPECT_EQ(error.code, plat::FileNoSuchFileError);
    EXPECT_EQ(error.userInfo[plat::FilePathErrorKey].asString(), plain);
    EXPECT_EQ(error.userInfo["NSURL"].asString(), *NSEFileURLWithPath(plain));

    // This program could be run; it is the number among the arguments, where a string belongs,
    // that makes the launch fail.
    std::string tool = write("tool", "#!/bin/sh\n", true);
    EXPECT_FALSE(NSELaunchApplication(tool, 0,
        plat::Value::dict({ { NSEWorkspaceLaunchConfigurationArguments, plat::Value::array({ 1 }) } }), &error));
    EXPECT_EQ(error.domain, plat::POSIXErrorDomain);
}
