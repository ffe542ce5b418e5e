// Older stacks as a user meets them: import_stack imports the writer's headline stack with its
// progress window and problems question on the screen (Return answers the question), saves a
// package, and Stackrunner plays it: card 1 shows the writer's own pixels, its invisible buttons
// show the hidden LOGO and go to card 2, whose link goes to card 3. Stackrunner given the old
// file imports it itself; a Cancel in the progress window ends the import with nothing written.
#include "PlayTestSupport.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/LegacyFixtureStacks.h"

#include <X11/keysym.h>
#include <algorithm>
#include <cairo.h>
#include <cmath>

namespace {

using namespace playtest;
using testsupport::legacy::FixturePicture;
using testsupport::legacy::HeadlineStack;
using testsupport::legacy::PaletteEntry;
using testsupport::legacy::Rect16;

// The card's pixels may differ from the writer's by this much a channel.
constexpr int kPixelTolerance = 1;
constexpr CardSize kCard { HeadlineStack::kCardWidth, HeadlineStack::kCardHeight };

uint32_t rgbOf(const PaletteEntry& e)
{
    return uint32_t(e.red >> 8) << 16 | uint32_t(e.green >> 8) << 8 | (e.blue >> 8);
}

// What card 1 must show: the background through its palette, the disc through its mask and,
// once shown, LOGO, each drawn over what lies below it at its place (as Cairo draws an opaque
// picture through a one-bit mask at its size).
Pixels firstCard(const HeadlineStack& s, bool withLogo)
{
    Pixels card;
    card.width = HeadlineStack::kCardWidth;
    card.height = HeadlineStack::kCardHeight;
    for (uint8_t index : s.background) card.rgb.push_back(rgbOf(s.palette[index]));
    auto draw = [&](const FixturePicture& p) {
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const size_t i = size_t(y * p.width() + x);
                if (!p.shows.empty() && !p.shows[i]) continue;
                card.rgb[size_t((p.rect.top + y) * card.width + p.rect.left + x)] = rgbOf(s.palette[p.indices[i]]);
            }
    };
    draw(s.disc);
    if (withLogo) draw(s.logo);
    return card;
}

Pixels flatCard(uint32_t rgb)
{
    Pixels card;
    card.width = HeadlineStack::kCardWidth;
    card.height = HeadlineStack::kCardHeight;
    card.rgb.assign(size_t(card.width) * size_t(card.height), rgb);
    return card;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    return found;
}

// The text the problems question lists for the stack's scripts.
std::string scriptsProblemText()
{
    const std::string table = readFile(QUOR_CORE_ALERTS_TABLE);
    const plat::Value strings = plat::PropertyList::readStringsTable(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
    const plat::Value& text = strings["Err20006-RecoverySuggestion"];
    return text.isString() ? text.asString() : std::string();
}

class LegacyImportPlay : public PlayFixture {
protected:
    fs::path writeStack(const std::string& name, const testsupport::legacy::Bytes& bytes)
    {
        const fs::path path = folder.path / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    fs::path importOutput() const { return folder.path / "import.txt"; }

    bool startImport(Child& child, const fs::path& old, const fs::path& package)
    {
        return child.start({ QUOR_IMPORT_STACK, old.string(), package.string() },
            { "TMPDIR=" + tmp().string(), "XDG_RUNTIME_DIR=" + runtime().string(),
                "XDG_CONFIG_HOME=" + config().string(), "XDG_DATA_HOME=" + data().string(),
                "XDG_CACHE_HOME=" + (folder.path / "cache").string(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1",
                "LSAN_OPTIONS=suppressions=" QUOR_PLAY_LEAK_SUPPRESSIONS },
            importOutput());
    }

    // The first window of the program at least `width` × `height` once it is on the screen.
    ::Window waitForWindowAtLeast(Child& child, int width, int height, double seconds = 60)
    {
        ::Window found = 0;
        quortest::runUntil(
            [&] {
                for (::Window w : windowsOf(child.pid())) {
                    const Geometry g = geometryOf(w);
                    if (g.width >= width && g.height >= height) found = w;
                }
                return found != 0 || child.waitExit(0).has_value();
            },
            seconds);
        return found;
    }

    // Waits until the card area shows `card`; answers the last difference seen. With
    // QUOR_PLAY_PICTURES naming a folder, a card that never came is written there as PNG files
    // (what was shown and what was expected), for looking at.
    int waitForCardPixels(::Window window, const Pixels& card, int tolerance, double seconds = 20)
    {
        int difference = 256;
        Pixels shown;
        quortest::runUntil(
            [&] {
                shown = cardShown(window, kCard);
                difference = quortest::largestDifference(shown, card);
                return difference <= tolerance;
            },
            seconds);
        if (const char* pictures = std::getenv("QUOR_PLAY_PICTURES"); pictures && difference > tolerance) {
            const std::string stem = std::string(pictures) + "/" + std::to_string(++failures_);
            writePNG(shown, stem + "-shown.png");
            writePNG(card, stem + "-expected.png");
        }
        return difference;
    }

    static void writePNG(const Pixels& pixels, const std::string& path)
    {
        if (pixels.rgb.empty()) return;
        std::vector<uint32_t> argb;
        for (uint32_t p : pixels.rgb) argb.push_back(0xFF000000u | p);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(argb.data()),
            CAIRO_FORMAT_ARGB32, pixels.width, pixels.height, pixels.width * 4);
        cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
    }
    int failures_ = 0;

    void clickRect(::Window window, const Rect16& r)
    {
        clickCard(window, (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0, kCard);
    }

    // A click on the word of the link: on a pixel of its red ink (the second run, "there"), the
    // one nearest the middle of that ink, so that the click lands on the text and not between
    // its letters, where a clear text box lets it through to the card.
    bool clickLinkedWord(::Window window, const Rect16& box)
    {
        const Pixels card = cardShown(window, kCard);
        auto red = [](uint32_t p) { return ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100; };
        std::vector<std::pair<int, int>> ink;
        double sumX = 0, sumY = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                if (red(card.at(x, y))) {
                    ink.emplace_back(x, y);
                    sumX += x;
                    sumY += y;
                }
        if (ink.empty()) return false;
        const double midX = sumX / double(ink.size()), midY = sumY / double(ink.size());
        auto nearest = *std::min_element(ink.begin(), ink.end(), [&](auto a, auto b) {
            return std::hypot(a.first - midX, a.second - midY) < std::hypot(b.first - midX, b.second - midY);
        });
        clickCard(window, nearest.first + 0.5, nearest.second + 0.5, kCard);
        return true;
    }

    const HeadlineStack stack = testsupport::legacy::headlineStack();
};

TEST_F(LegacyImportPlay, ImportedHeadlineStackPlays)
{
    const fs::path old = writeStack("Headline.stk", stack.writer.bytes());
    const fs::path package = folder.path / "Headline.stack";

    // The import asks about its problems; Return goes on.
    Child importer;
    ASSERT_TRUE(startImport(importer, old, package));
    ASSERT_TRUE(quortest::runUntil(
        [&] { return !linesStartingWith(readFile(importOutput()), "question: ").empty() || importer.waitExit(0); }, 60))
        << readFile(importOutput());
    const std::vector<std::string> problems = linesStartingWith(readFile(importOutput()), "problem: ");
    const std::string scripts = scriptsProblemText();
    ASSERT_FALSE(scripts.empty());
    EXPECT_NE(std::find(problems.begin(), problems.end(), scripts), problems.end()) << readFile(importOutput());
    // The question's alert stands beside the progress window (400 × 110).
    ::Window question = 0;
    quortest::runUntil(
        [&] {
            for (::Window w : windowsOf(importer.pid()))
                if (const Geometry g = geometryOf(w);
                    g.width >= 100 && g.height >= 50 && !(g.width == 400 && g.height == 110))
                    question = w;
            return question != 0 || importer.waitExit(0).has_value();
        },
        60);
    ASSERT_NE(question, 0u) << readFile(importOutput());
    ASSERT_TRUE(bringForward(question));
    typeKey(XK_Return);

    const std::optional<int> status = importer.waitExit(120);
    ASSERT_TRUE(status) << "import_stack did not end";
    const std::string said = readFile(importOutput());
    ASSERT_EQ(*status, 0) << said;
    EXPECT_FALSE(hasSanitizerReport(said)) << said;
    EXPECT_EQ(linesStartingWith(said, "answer: "), std::vector<std::string> { "1000" });
    // The window was shown; its value never fell and ended at 1.
    EXPECT_EQ(linesStartingWith(said, "window: ").size(), 1u) << said;
    std::vector<double> values;
    for (const std::string& v : linesStartingWith(said, "progress: "))
        if (v != "idle") values.push_back(std::stod(v));
    ASSERT_FALSE(values.empty()) << said;
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]) << "value " << i << "\n" << said;
    EXPECT_DOUBLE_EQ(values.back(), 1.0) << said;
    ASSERT_TRUE(fs::exists(package));

    // Stackrunner plays the package.
    const std::vector<Pixels> rendered = renderedCards(package, folder.path);
    ASSERT_EQ(rendered.size(), 3u) << readFile(folder.path / "render_cards.txt");
    Child program;
    ASSERT_TRUE(startProgram(program, { package.string() }));
    const ::Window window = waitForWindowAtLeast(program, kCard.width, kCard.height);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(window)) << "the window is not in front";
    EXPECT_LE(waitForCardPixels(window, firstCard(stack, false), kPixelTolerance), kPixelTolerance) << "card 1";

    clickRect(window, stack.showButton);
    EXPECT_LE(waitForCardPixels(window, firstCard(stack, true), kPixelTolerance), kPixelTolerance)
        << "card 1 with LOGO shown";
    clickRect(window, stack.nextButton);
    EXPECT_LE(waitForCardPixels(window, rendered[1], kTolerance), kTolerance) << "card 2";
    ASSERT_TRUE(clickLinkedWord(window, stack.textBox)) << "card 2 shows no red text";
    EXPECT_LE(waitForCardPixels(window, flatCard(rgbOf(stack.card3Colour)), kPixelTolerance), kPixelTolerance)
        << "card 3";

    closeWindow(window);
    const std::optional<int> played = program.waitExit(kEndSeconds);
    ASSERT_TRUE(played) << "the program did not end after its window closed";
    EXPECT_EQ(*played, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

TEST_F(LegacyImportPlay, StackrunnerImportsTheOldFileAndPlaysIt)
{
    const fs::path old = writeStack("Headline.stk", stack.writer.bytes());
    Child program;
    ASSERT_TRUE(startProgram(program, { old.string() }));
    const ::Window window = waitForWindowAtLeast(program, kCard.width, kCard.height);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(window)) << "the window is not in front";
    EXPECT_LE(waitForCardPixels(window, firstCard(stack, false), kPixelTolerance), kPixelTolerance) << "card 1";
    clickRect(window, stack.showButton);
    EXPECT_LE(waitForCardPixels(window, firstCard(stack, true), kPixelTolerance), kPixelTolerance)
        << "card 1 with LOGO shown";

    closeWindow(window);
    const std::optional<int> played = program.waitExit(kEndSeconds);
    ASSERT_TRUE(played) << "the program did not end after its window closed";
    EXPECT_EQ(*played, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

TEST_F(LegacyImportPlay, CancelInTheProgressWindowWritesNothing)
{
    // Enough cards that the import is still running when the click arrives.
    const fs::path old = writeStack("Long.stk", testsupport::legacy::manyCardStack(300).bytes());
    const fs::path package = folder.path / "Long.stack";
    Child importer;
    ASSERT_TRUE(startImport(importer, old, package));
    // Once the bar shows a value the cards are being made.
    std::vector<std::string> cancelAt;
    ASSERT_TRUE(quortest::runUntil(
        [&] {
            const std::string said = readFile(importOutput());
            cancelAt = linesStartingWith(said, "cancel: ");
            bool moving = false;
            for (const std::string& v : linesStartingWith(said, "progress: ")) moving = moving || v != "idle";
            return (moving && !cancelAt.empty()) || importer.waitExit(0);
        },
        60))
        << readFile(importOutput());
    ASSERT_FALSE(cancelAt.empty()) << readFile(importOutput());
    const ::Window progress = waitForWindowAtLeast(importer, 300, 80, 10);
    ASSERT_NE(progress, 0u) << readFile(importOutput());
    int x = 0, y = 0;
    std::istringstream(cancelAt.back()) >> x >> y;
    clickWindowAt(progress, x, geometryOf(progress).height - y);

    const std::optional<int> status = importer.waitExit(120);
    ASSERT_TRUE(status) << "import_stack did not end";
    const std::string said = readFile(importOutput());
    EXPECT_EQ(*status, 1) << said;
    EXPECT_NE(said.find("import_stack: error KXSpecificErrorDomain 10001"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(hasSanitizerReport(said)) << said;
}

} // namespace
