// The built program against bundles whose stack is missing or broken, and against a missing stack
// given by path: each time the error shows in an alert (and in the program's log), Return answers
// it and the program ends with status 1, never crashing or hanging. A stack newer than the
// program's compatibility limit plays without a question; of two stacks the first by name plays,
// and when that one does not open the program ends after the alert, whatever the second holds.
//
// Each row runs the program with a bundle of its own (QUOR_MAIN_BUNDLE): the built bundle's
// Info.plist and resources, and a "Contents/Stack" folder made for the row.
#include "PlayTestSupport.h"

#include <functional>

namespace {

using namespace playtest;

class BadInput : public PlayFixture {
protected:
    // A bundle whose Info.plist is the built one with `replacements` made (each a pair: the text and
    // its replacement), the built resources, and an empty stack folder.
    fs::path makeBundle(const std::vector<std::pair<std::string, std::string>>& replacements = {})
    {
        const fs::path bundle = folder.path / "Row.app", contents = bundle / "Contents";
        fs::create_directories(contents / "Stack");
        std::string info = readFile(bundlePath() / "Contents/Info.plist");
        for (const auto& [text, replacement] : replacements) {
            const size_t at = info.find(text);
            EXPECT_NE(at, std::string::npos) << text;
            if (at != std::string::npos) info.replace(at, text.size(), replacement);
        }
        std::ofstream(contents / "Info.plist") << info;
        fs::create_directory_symlink(bundlePath() / "Contents/Resources", contents / "Resources");
        return bundle;
    }

    // Waits for the program's alert, answers it with Return and expects status 1 and the error in
    // the log.
    void expectAlertThenExitOne(Child& program, const std::string& named)
    {
        ::Window alert = 0;
        quortest::runUntil(
            [&] {
                const auto windows = windowsOf(program.pid());
                if (!windows.empty() && activeWindow() == windows.back()) alert = windows.back();
                return alert != 0 || program.waitExit(0).has_value();
            },
            60);
        ASSERT_NE(alert, 0u) << "no alert came up; the program said:\n" << readFile(output());
        typeKey(XK_Return);
        const std::optional<int> status = program.waitExit(kEndSeconds);
        ASSERT_TRUE(status) << "the program did not end after the alert's answer";
        EXPECT_EQ(*status, 1);
        const std::string said = readFile(output());
        EXPECT_NE(said.find(named), std::string::npos) << "the log does not name " << named << ":\n" << said;
        EXPECT_FALSE(hasSanitizerReport(said)) << said;
    }

    // Expects the program to show `card` in its player window, then closes it: status 0.
    void expectPlays(Child& program, const Pixels& card)
    {
        const ::Window window = waitForPlayerWindow(program);
        ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
        EXPECT_LE(waitForCard(window, card), kTolerance);
        EXPECT_EQ(windowsOf(program.pid()).size(), 1u) << "a question or alert came up";
        closeWindow(window);
        EXPECT_EQ(program.waitExit(kEndSeconds), std::optional<int>(0)) << readFile(output());
        EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
    }
};

TEST_F(BadInput, AStackThatCannotOpenIsReportedAndTheProgramEndsWithStatusOne)
{
    const std::string demo = readFile(demoStackPath());
    ASSERT_GT(demo.size(), 1000u);
    struct Row {
        const char* what;
        // Fills the bundle's stack folder; answers the program's arguments.
        std::function<std::vector<std::string>(const fs::path& stacks, const fs::path& scratch)> setUp;
        // What the logged error names (a stack by its quoted name without extension).
        std::string named;
        bool needsNonRoot = false;
    };
    const Row rows[] = {
        { "an empty stack folder", [](const fs::path&, const fs::path&) { return std::vector<std::string> {}; },
            "Contents/Stack" },
        { "a zero-byte stack",
            [](const fs::path& stacks, const fs::path&) {
                std::ofstream(stacks / "X.stack");
                return std::vector<std::string> {};
            },
            "\"X\"" },
        { "a truncated zip",
            [&](const fs::path& stacks, const fs::path&) {
                std::ofstream(stacks / "X.stack", std::ios::binary) << demo.substr(0, demo.size() / 2);
                return std::vector<std::string> {};
            },
            "\"X\"" },
        { "a package folder without its contents",
            [](const fs::path& stacks, const fs::path&) {
                fs::create_directories(stacks / "X.stack");
                std::ofstream(stacks / "X.stack" / "Readme.txt") << "not a stack";
                return std::vector<std::string> {};
            },
            "\"X\"" },
        // The alert says which stack and what went wrong, not the platform's bare line.
        { "a stack whose own node file is cut short",
            [](const fs::path& stacks, const fs::path& scratch) {
                const fs::path stack = stacks / "X.stack";
                EXPECT_TRUE(makeDemoStack({ "--folder" }, stack, scratch));
                const fs::path node = stack / "Contents/Stack.kxstack/Stack.kxstack";
                const std::string bytes = readFile(node);
                EXPECT_GT(bytes.size(), 100u);
                std::ofstream(node, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
                return std::vector<std::string> {};
            },
            "The cards of the stack \"X\" cannot be read." },
        { "a dangling link",
            [](const fs::path& stacks, const fs::path& scratch) {
                fs::create_symlink(scratch / "Gone.stack", stacks / "X.stack");
                return std::vector<std::string> {};
            },
            "\"X\"" },
        { "a missing path given",
            [](const fs::path& stacks, const fs::path& scratch) {
                fs::copy_file(demoStackPath(), stacks / "Demo.stack");
                return std::vector<std::string> { (scratch / "Missing.stack").string() };
            },
            "\"Missing\"" },
        { "an unreadable stack",
            [](const fs::path& stacks, const fs::path&) {
                fs::copy_file(demoStackPath(), stacks / "X.stack");
                fs::permissions(stacks / "X.stack", fs::perms::none);
                return std::vector<std::string> {};
            },
            "\"X\"", true },
        { "a broken first stack beside a good second",
            [](const fs::path& stacks, const fs::path&) {
                std::ofstream(stacks / "A.stack");
                fs::copy_file(demoStackPath(), stacks / "B.stack");
                return std::vector<std::string> {};
            },
            "\"A\"" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsNonRoot && geteuid() == 0) continue; // root reads any file
        std::error_code ignored;
        fs::remove_all(folder.path / "Row.app", ignored);
        fs::remove_all(folder.path / "scratch", ignored);
        fs::create_directories(folder.path / "scratch");
        const fs::path bundle = makeBundle();
        const std::vector<std::string> args = row.setUp(bundle / "Contents/Stack", folder.path / "scratch");
        Child program;
        ASSERT_TRUE(startProgram(program, args, bundle));
        expectAlertThenExitOne(program, row.named);
    }
}

TEST_F(BadInput, AStackPastTheCompatibilityLimitPlaysUnasked)
{
    const std::vector<Pixels> cards = renderedCards(demoStackPath(), folder.path);
    ASSERT_FALSE(cards.empty());
    // A program whose newest readable format is older than the demo stack's.
    const fs::path bundle
        = makeBundle({ { "<key>KXMaxDocumentCompatibilityVersion</key>\n\t\t\t<string>5.1</string>",
                           "<key>KXMaxDocumentCompatibilityVersion</key>\n\t\t\t<string>4.0</string>" },
            { "<key>KXDocumentCompatibilityVersion</key>\n\t\t\t<string>5.0</string>",
                "<key>KXDocumentCompatibilityVersion</key>\n\t\t\t<string>4.0</string>" } });
    fs::copy_file(demoStackPath(), bundle / "Contents/Stack/Demo.stack");
    Child program;
    ASSERT_TRUE(startProgram(program, {}, bundle));
    expectPlays(program, cards[0]);
}

TEST_F(BadInput, OfTwoStacksTheFirstByNamePlays)
{
    const fs::path variant = folder.path / "Variant.stack";
    ASSERT_TRUE(makeVariant(variant, folder.path));
    const std::vector<Pixels> cards = renderedCards(variant, folder.path);
    ASSERT_FALSE(cards.empty());
    const fs::path bundle = makeBundle();
    // The folder's own listing order is no name order on every file system: the program sorts.
    fs::copy_file(variant, bundle / "Contents/Stack/A.stack");
    fs::copy_file(demoStackPath(), bundle / "Contents/Stack/B.stack");
    Child program;
    ASSERT_TRUE(startProgram(program, {}, bundle));
    expectPlays(program, cards[0]);
}

} // namespace
