// The typing, text and presentation actions as a user meets them in the built program (xfwm4,
// XTest): the stack `make_demo_stack --text-actions` writes, played by its path. Card 1's buttons
// are clicked in turn: a ghost writer types into the text view, compare text shows the right
// answer's rectangle, a sequencer shows three rectangles in their order, a slide show goes through
// cards 2 and 3 and back to card 1, print card opens the print dialog on "Print to File" (there is
// no printer) and Return writes one page, and "Save text" writes the typed text beside the stack.
// After each step the card area equals a Cairo drawing of the rectangles shown (within 2 a
// channel) and Pango's layout of the typed text (within PixelAgreement's figures); the printed
// page equals that card at its place on the paper. Closing the window ends the program with 0.
#include "PlayTestSupport.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/graphics/PDFPage.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "tests/support/PangoReference.h"
#include "tests/support/PixelAgreement.h"

#include <array>
#include <chrono>

namespace {

using namespace playtest;
using demostack::Frame;

// What card 1 shows: the typed text, and which hidden rectangles have been shown.
struct CardOne {
    std::string text;
    bool right = false, wrong = false;
    std::array<bool, demostack::kSequenceCount> steps {};
};

plat::Rect rectOf(Frame f) { return { f.x, f.y, f.width, f.height }; }

// A white bitmap of `width` × `height` whose user space has y growing downwards (rows top first,
// as pixelsOf reads them).
plat::Ref<plat::BitmapContext> flippedWhiteBitmap(double width, double height)
{
    auto bitmap = plat::BitmapContext::create(
        nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return nullptr;
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect({ 0, 0, width, height });
    bitmap->translateCTM(0, height);
    bitmap->scaleCTM(1, -1);
    return bitmap;
}

void fill(plat::BitmapContext& context, Frame f, const double (&rgb)[3])
{
    context.setRGBFillColor(rgb[0], rgb[1], rgb[2], 1);
    context.fillRect(rectOf(f));
}

plat::Ref<plat::AttributedString> typedText(const std::string& text)
{
    return plat::AttributedString::createWithUTF8(text,
        { { plat::FontAttributeName,
            plat::Value(plat::Font::createWithName("DejaVuSans", demostack::kTypedTextPoints)) } });
}

// The card straight: its shapes filled with Cairo, the text laid out and drawn by Pango.
Pixels drawnCard(size_t index, const CardOne& one = {})
{
    using namespace demostack;
    auto bitmap = flippedWhiteBitmap(kCardWidth, kCardHeight);
    if (index > 0) {
        fill(*bitmap, kSlideFrames[index - 1], kSlideColors[index - 1]);
        return quortest::pixelsOf(*bitmap);
    }
    if (one.right) fill(*bitmap, kRightFrame, kRightColor);
    if (one.wrong) fill(*bitmap, kWrongFrame, kWrongColor);
    for (size_t i = 0; i < kSequenceCount; ++i)
        if (one.steps[i]) fill(*bitmap, kSequenceFrames[i], kSequenceColors[i]);
    if (!one.text.empty()) {
        bitmap->saveGState();
        bitmap->clipToRect(rectOf(kTypedTextFrame));
        quortest::drawPangoReference(
            *bitmap, *typedText(one.text), kTypedTextFrame.width, { kTypedTextFrame.x, kTypedTextFrame.y });
        bitmap->restoreGState();
    }
    return quortest::pixelsOf(*bitmap);
}

// The pixels of `r` (whole points) of a picture.
Pixels part(const Pixels& pixels, plat::Rect r)
{
    Pixels out;
    out.width = int(r.size.width);
    out.height = int(r.size.height);
    for (int y = int(r.origin.y); y < int(r.maxY()); ++y)
        for (int x = int(r.origin.x); x < int(r.maxX()); ++x)
            out.rgb.push_back(x >= 0 && y >= 0 && x < pixels.width && y < pixels.height ? pixels.at(x, y) : 0);
    return out;
}

// `pixels` with the rectangles blacked out.
Pixels without(Pixels pixels, const std::vector<plat::Rect>& rects)
{
    for (const plat::Rect& r : rects)
        for (int y = std::max(0, int(r.origin.y)); y < std::min(pixels.height, int(std::ceil(r.maxY()))); ++y)
            for (int x = std::max(0, int(r.origin.x)); x < std::min(pixels.width, int(std::ceil(r.maxX()))); ++x)
                pixels.rgb[size_t(y) * size_t(pixels.width) + size_t(x)] = 0;
    return pixels;
}

// What the comparison of card 1 leaves out: the push buttons, which the toolkit's theme draws
// (with a margin for their shadows), and the typed text, which is compared by PixelAgreement.
std::vector<plat::Rect> buttonsAndText(plat::Point origin = {})
{
    std::vector<plat::Rect> rects;
    for (const Frame& b : demostack::kTextActionsButtonFrames)
        rects.push_back({ origin.x + b.x - 4, origin.y + b.y - 4, b.width + 8, b.height + 8 });
    const plat::Rect t = rectOf(demostack::kTypedTextFrame);
    rects.push_back({ origin.x + t.origin.x, origin.y + t.origin.y, t.size.width, t.size.height });
    return rects;
}

// The insertion point after the typed text, which blinks while the text view is being edited.
plat::Rect insertionPoint(const std::string& text)
{
    const Frame t = demostack::kTypedTextFrame;
    const quortest::ReferenceLayout layout = quortest::pangoReferenceLayout(*typedText(text), t.width);
    return { t.x + layout.usedRect.maxX() - 2, t.y, 6, t.height };
}

quortest::PixelAgreement agreement(const Pixels& ours, const Pixels& theirs)
{
    auto bytes = [](const Pixels& p) {
        std::vector<uint8_t> out;
        for (uint32_t rgb : p.rgb) out.insert(out.end(), { 0xFF, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb) });
        return out;
    };
    const std::vector<uint8_t> a = bytes(ours), b = bytes(theirs);
    return quortest::comparePixels(a, b);
}

// How a picture of card 1 (at `origin` in it) compares with the drawing: outside the buttons and
// the text view within kTolerance, the text view's text in PixelAgreement's figures.
struct CardOneComparison {
    int outside = 256;
    quortest::PixelAgreement text;
    bool equal() const { return outside <= kTolerance && text.agrees; }
    std::string describe() const
    {
        return "largest difference outside the text " + std::to_string(outside) + "; the text: " + text.describe();
    }
};

CardOneComparison compareCardOne(const Pixels& shown, const Pixels& drawn, const std::string& text, plat::Point origin);

CardOneComparison compareCardOne(const Pixels& shown, const CardOne& one, plat::Point origin = {})
{
    return compareCardOne(shown, drawnCard(0, one), one.text, origin);
}

CardOneComparison compareCardOne(const Pixels& shown, const Pixels& drawn, const std::string& text, plat::Point origin)
{
    const plat::Rect card { origin.x, origin.y, demostack::kCardWidth, demostack::kCardHeight };
    CardOneComparison result;
    result.outside
        = quortest::largestDifference(without(part(shown, card), buttonsAndText()), without(drawn, buttonsAndText()));
    const plat::Rect t = rectOf(demostack::kTypedTextFrame);
    const plat::Rect caret = insertionPoint(text);
    const plat::Rect caretInText { caret.origin.x - t.origin.x, 0, caret.size.width, caret.size.height };
    const Pixels shownText = without(
        part(shown, { origin.x + t.origin.x, origin.y + t.origin.y, t.size.width, t.size.height }), { caretInText });
    result.text = agreement(shownText, without(part(drawn, t), { caretInText }));
    return result;
}

class TextActionsPlay : public PlayFixture {
protected:
    fs::path home() const { return folder.path / "home"; }

    // Waits until the window's card area shows card 1 as `one` says, for `hold` seconds on end
    // (typing passes through states that look like its end).
    CardOneComparison waitForCardOne(::Window window, const CardOne& one, double hold = 0, double seconds = 30)
    {
        const Pixels drawn = drawnCard(0, one);
        CardOneComparison seen;
        std::optional<std::chrono::steady_clock::time_point> since;
        quortest::runUntil(
            [&] {
                seen = compareCardOne(cardShown(window), drawn, one.text, {});
                if (!seen.equal()) {
                    since.reset();
                    return false;
                }
                if (!since) since = std::chrono::steady_clock::now();
                return std::chrono::steady_clock::now() - *since >= std::chrono::duration<double>(hold);
            },
            seconds);
        return seen;
    }

    void click(::Window window, demostack::TextActionsButton button)
    {
        const Frame b = demostack::kTextActionsButtonFrames[button];
        clickCard(window, b.midX(), b.midY());
    }

    // Whether the rectangle shows in the window: its middle pixel in its colour.
    static bool shows(::Window window, Frame f, const double (&rgb)[3])
    {
        const CardArea area = cardAreaOf(window);
        const Pixels middle = grab(window, area.x + int(f.midX()), area.y + int(f.midY()), 1, 1);
        if (middle.rgb.size() != 1) return false;
        const uint32_t pixel = middle.rgb[0];
        for (int c = 0; c < 3; ++c)
            if (std::abs(int((pixel >> (16 - 8 * c)) & 0xFF) - int(std::lround(rgb[c] * 255))) > kTolerance)
                return false;
        return true;
    }

    // The other window of the program once one maps (a dialog), or 0.
    ::Window waitForOtherWindow(Child& program, ::Window player, double seconds = 60)
    {
        ::Window found = 0;
        quortest::runUntil(
            [&] {
                for (::Window w : windowsOf(program.pid()))
                    if (w != player) found = w;
                return found != 0;
            },
            seconds);
        return found;
    }
};

TEST_F(TextActionsPlay, TypingComparingSequencingSlidesPrintingAndSavingWorkInThePlayer)
{
    using namespace demostack;
    const fs::path stack = folder.path / "TextActions.stack";
    ASSERT_TRUE(makeDemoStack({ "--text-actions" }, stack, folder.path))
        << readFile(folder.path / "make_demo_stack.txt");
    fs::create_directories(home());

    Child program;
    // No printer: the printing system's server is a socket that is not there. The print dialog
    // prints to a file in the home folder.
    // GTK's print dialog and its file printer keep a few allocations past the dialog's end (see
    // StackPrintWindow), which only the slow unwinder could match with suppressions.
    ASSERT_TRUE(startProgram(program, { stack.string() }, {},
        { "HOME=" + home().string(), "CUPS_SERVER=" + (folder.path / "no-cups-here").string(),
            "ASAN_OPTIONS=detect_leaks=0" }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(window));
    CardOne one;
    CardOneComparison seen = waitForCardOne(window, one);
    ASSERT_TRUE(seen.equal()) << "card 1 at the start: " << seen.describe();

    // (1) The ghost writer types, moves, types between and deletes.
    click(window, kTypeButton);
    one.text = kTypedText;
    // Before its "!" and backspace the text reads as at the end for one typing interval (0.1 s).
    seen = waitForCardOne(window, one, 1);
    ASSERT_TRUE(seen.equal()) << "after typing: " << seen.describe() << "\nthe program said:\n" << readFile(output());

    // (2) Equal with case ignored: the right answer's rectangle shows, the wrong one's does not.
    click(window, kCheckButton);
    one.right = true;
    seen = waitForCardOne(window, one);
    ASSERT_TRUE(seen.equal()) << "after the comparison: " << seen.describe();

    // (3) The sequenced rectangles appear in their order: when one appears, the one before it
    // shows and the one after it does not yet.
    click(window, kSequenceButton);
    std::array<int, kSequenceCount> order {};
    order.fill(-1);
    int appeared = 0;
    std::string disorder;
    quortest::runUntil(
        [&] {
            std::array<bool, kSequenceCount> now {};
            for (size_t i = 0; i < kSequenceCount; ++i) now[i] = shows(window, kSequenceFrames[i], kSequenceColors[i]);
            for (size_t i = 0; i < kSequenceCount; ++i)
                if (now[i] && order[i] < 0) {
                    order[i] = appeared++;
                    if (i > 0 && !now[i - 1]) disorder += "step " + std::to_string(i + 1) + " before its predecessor; ";
                    if (i + 1 < kSequenceCount && now[i + 1] && order[i + 1] < 0)
                        disorder += "step " + std::to_string(i + 2) + " with step " + std::to_string(i + 1) + "; ";
                }
            return appeared == int(kSequenceCount);
        },
        30);
    ASSERT_EQ(appeared, int(kSequenceCount)) << "the program said:\n" << readFile(output());
    EXPECT_TRUE(disorder.empty()) << disorder;
    one.steps.fill(true);
    seen = waitForCardOne(window, one);
    ASSERT_TRUE(seen.equal()) << "after the sequence: " << seen.describe();

    // (4) The slide show: card 2, card 3, then back to card 1. The cards shown are noted in order,
    // each once when it comes; frames that are none of them (between two cards) pass unremarked.
    const Pixels cards[] = { drawnCard(0, one), drawnCard(1), drawnCard(2) };
    std::vector<int> shown { 1 };
    click(window, kSlidesButton);
    const std::vector<int> expected { 1, 2, 3, 1 };
    quortest::runUntil(
        [&] {
            const Pixels now = cardShown(window);
            int which = 0;
            if (compareCardOne(now, cards[0], one.text, {}).equal())
                which = 1;
            else
                for (int i : { 2, 3 })
                    if (quortest::largestDifference(now, cards[i - 1]) <= kTolerance) which = i;
            if (which != 0 && which != shown.back()) shown.push_back(which);
            return shown == expected;
        },
        30);
    std::string named;
    for (int card : shown) named += " " + std::to_string(card);
    ASSERT_EQ(shown, expected) << "the cards shown:" << named << "\nthe program said:\n" << readFile(output());

    // (5) Print card: with no printer the print dialog opens on "Print to File"; Return prints
    // the card, centred on the stack's paper, into the home folder.
    click(window, kPrintButton);
    const ::Window dialog = waitForOtherWindow(program, window);
    ASSERT_NE(dialog, 0u) << "no print dialog; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(dialog));
    typeKey(XK_Return);
    fs::path printed;
    ASSERT_TRUE(quortest::runUntil(
        [&] {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(home(), ignored))
                if (entry.path().extension() == ".pdf" && entry.file_size(ignored) > 0) printed = entry.path();
            return !printed.empty() && windowsOf(program.pid()).size() == 1;
        },
        60))
        << "nothing printed; the program said:\n"
        << readFile(output());
    plat::Ref<plat::PDFDocument> pdf = plat::PDFDocument::createWithFile(printed.string());
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numberOfPages(), 1u);
    plat::Ref<plat::PDFPage> page = pdf->page(1);
    plat::Ref<plat::Image> image = page ? page->createImage(1) : nullptr;
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), size_t(kPrintPaper[0]));
    ASSERT_EQ(image->height(), size_t(kPrintPaper[1]));
    auto paper = plat::BitmapContext::create(
        nullptr, image->width(), image->height(), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    const plat::Rect all { 0, 0, kPrintPaper[0], kPrintPaper[1] };
    paper->setRGBFillColor(1, 1, 1, 1);
    paper->fillRect(all);
    paper->drawImage(all, *image);
    // The card at its own size in the middle of the margins (whole points: the page's pixels are
    // the card's).
    const plat::Point place { kPrintMargins[0]
            + (kPrintPaper[0] - kPrintMargins[0] - kPrintMargins[1] - kCardWidth) / 2,
        kPrintMargins[2] + (kPrintPaper[1] - kPrintMargins[2] - kPrintMargins[3] - kCardHeight) / 2 };
    const Pixels pagePixels = quortest::pixelsOf(*paper);
    const CardOneComparison onPaper = compareCardOne(pagePixels, one, place);
    EXPECT_TRUE(onPaper.equal()) << "the printed page: " << onPaper.describe();
    // Nothing but the card on the paper.
    const std::vector<plat::Rect> card { { place.x, place.y, kCardWidth, kCardHeight } };
    EXPECT_LE(quortest::largestDifference(without(pagePixels, card),
                  without(quortest::pixelsOf(*flippedWhiteBitmap(all.size.width, all.size.height)), card)),
        kTolerance)
        << "the paper outside the card";

    // (6) The text, written in place of the file's beside the stack.
    click(window, kSaveButton);
    const fs::path saved = folder.path / kSavedTextName;
    EXPECT_TRUE(quortest::runUntil([&] { return fs::exists(saved) && readFile(saved) == kTypedText; }, 30))
        << (fs::exists(saved) ? "the file holds \"" + readFile(saved) + "\"" : "no file") << "; the program said:\n"
        << readFile(output());

    closeWindow(window);
    const std::optional<int> status = program.waitExit(kEndSeconds);
    ASSERT_TRUE(status) << "the program did not end after its window closed";
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
