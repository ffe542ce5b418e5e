// Drawing text objects on a card beside Pango drawing the same texts directly.
//
// The card: 1280 × 800 with 40 texts (three paragraphs each in the headline's styles: DejaVu Sans
// 14 and DejaVu Serif 18, a red, an underlined and a Hebrew run), 10 of them with a shadow and 10
// turned by 15°, saved and reopened, so that they draw as rotatable text views.
//
// Checked first, else the program exits with status 1 before timing anything: the pipeline's
// picture of the card agrees with the reference drawing of the text-objects test (each text laid
// out by the Pango reference at its place and width, the shadow on the characters in the text
// shadow's colour) within the text stack test's pixel tolerance.
//
// Equal work: the same text, faces (by file and index), widths, transforms and shadow code on both
// sides, 72 units an inch, no hinting, unrounded positions.
// - BM_FirstPass: a fresh document read from the saved stack, empty caches and layout, the card
//   drawn through the player's pipeline (its cache making counts: it is the real cost).
// - BM_SecondPass: the same card drawn again through the same renderer, caches warm.
// - BM_Direct: per text its PangoLayouts built with the same attribute lists and widths, shown
//   with pango_cairo_show_layout under the same transform and clip, shadows through the same
//   context shadow. Cairo rounds glyph origins to whole pixels and so does a little less work.
// - BM_Keystroke: one character typed amid a 32,000-character text view, its visible part drawn
//   again into a bitmap (checked beside Pango's drawing of those lines first); beside it
//   BM_PangoKeystroke: Pango building the edited paragraph's layout again and showing the
//   visible lines.
// Goals: first pass at most 1.3 × direct; second pass at most 0.1 × direct; keystroke at most
// 2 × Pango's. Peak memory (VmHWM above its start) is measured in a child process per side
// (bench::peakGrowthKiB); the ratios are printed through bench::RatioReporter.
#include "bench/RatioReporter.h"
#include "deckcore/controls/KXSystemViewRenderLayers.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXGenericRenderLayer.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXTextObject.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextContainer.h"
#include "platform/ui/ScreenMetrics.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"
#include "tests/support/CardRendering.h"
#include "tests/support/HeadlineText.h"
#include "tests/support/PangoReference.h"
#include "tests/support/PixelAgreement.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr double kCardWidth = 1280, kCardHeight = 800;
constexpr int kColumns = 8, kRows = 5;
const plat::Size kShadowOffset { 3, -3 };
constexpr float kShadowBlur = 2, kShadowOpacity = 1.0f / 3;
constexpr double kTurn = 15 * std::numbers::pi / 180;

struct BenchText {
    plat::Rect frame;
    bool shadow = false, turned = false;
    plat::Ref<plat::MutableAttributedString> text;
};

const std::vector<BenchText>& benchTexts()
{
    static std::vector<BenchText> texts = [] {
        std::vector<BenchText> made;
        const double width = kCardWidth / kColumns, height = kCardHeight / kRows;
        for (int i = 0; i < kColumns * kRows; ++i) {
            BenchText t;
            t.frame = { (i % kColumns) * width + 4, (i / kColumns) * height + 4, width - 8, height - 8 };
            t.shadow = i % 4 == 1;
            t.turned = i % 4 == 3;
            t.text = plat::MutableAttributedString::create();
            quortest::appendHeadlineParagraphs(*t.text, i, false);
            auto left = plat::MutableParagraphStyle::create();
            t.text->appendAttributedString(
                *plat::AttributedString::createWithUTF8("A third paragraph, text " + std::to_string(i) + ".",
                    { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", 14) },
                        { plat::ParagraphStyleAttributeName, left->copyObject() } }));
            made.push_back(std::move(t));
        }
        return made;
    }();
    return texts;
}

plat::AffineTransform placement(const BenchText& t)
{
    const plat::AffineTransform move = plat::transformMakeTranslation(t.frame.origin.x, t.frame.origin.y);
    return t.turned ? plat::transformConcat(plat::transformMakeRotation(kTurn), move) : move;
}

std::string benchFolder()
{
    static std::string folder = [] {
        std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
        std::string pattern = base + "/quorvane-text-objects-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

// The card saved once; every reading of it is a fresh document.
const std::string& savedStack()
{
    static std::string path = [] {
        plat::AutoreleasePool pool;
        auto document = plat::make<KXDocumentStoring>();
        document->setFileType(KXDocumentType);
        KXStack* stack = document->stack();
        stack->setQuorCardSize({ kCardWidth, kCardHeight });
        auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
        for (const BenchText& t : benchTexts()) {
            auto object = KXUserObject::defaultObject<KXTextObject>();
            object->setQuorHeightSetByUser(true);
            auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
            geometry->setSize(t.frame.size);
            geometry->setAffineTransform(placement(t));
            object->setQuorAttributedStringValue(*t.text);
            if (t.shadow) {
                object->setQuorShadowEnabled(true);
                object->setQuorShadowOffset(kShadowOffset);
                object->setQuorShadowBlurRadius(kShadowBlur);
                object->setQuorShadowOpacity(kShadowOpacity);
            }
            card->addChild(object.get());
        }
        std::string saved = benchFolder() + "/Texts.stack";
        plat::Error error;
        if (!document->saveToURL(saved, KXDocumentType, plat::Document::SaveAsOperation, &error)) {
            std::fprintf(stderr, "the stack cannot be saved: %s\n", error.description().c_str());
            std::exit(1);
        }
        document->close();
        return saved;
    }();
    return path;
}

plat::Ref<plat::BitmapContext> whiteCard()
{
    auto bitmap = testsupport::flippedCardBitmap({ kCardWidth, kCardHeight });
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect({ 0, 0, kCardWidth, kCardHeight });
    return bitmap;
}

// Pango's side: each text under its transform and clip, `reference` drawing the
// outlines the tests compare with, else Pango and Cairo showing the layouts
// themselves.
void drawDirect(plat::BitmapContext& context, bool reference)
{
    for (const BenchText& t : benchTexts()) {
        context.saveGState();
        context.concatCTM(placement(t));
        context.clipToRect({ { 0, 0 }, t.frame.size });
        if (t.shadow) {
            // The reopened texts keep the shadow's place and blur on their characters, in the text
            // shadow's own colour.
            context.setShadowWithColor(kShadowOffset, kShadowBlur, plat::Color::createGenericGray(0, 0.75).get());
            context.beginTransparencyLayer();
        }
        const double width = std::ceil(t.frame.size.width);
        if (reference)
            quortest::drawPangoReference(context, *t.text, width, {});
        else
            quortest::showPangoReferenceLayouts(context, *t.text, width, {});
        if (t.shadow) context.endTransparencyLayer();
        context.restoreGState();
    }
}

struct OpenedCard {
    plat::Ref<KXDocumentStoring> document;
    std::unique_ptr<testsupport::CardRendering> rendering;
    plat::Ref<testsupport::CountingRenderDelegate> delegate;
};

OpenedCard openCard()
{
    OpenedCard opened;
    plat::Error error;
    opened.document = testsupport::openStackDocument(savedStack(), &error);
    if (!opened.document) return opened;
    auto* card = plat::objectCast<KXCard>(opened.document->stack()->quorChildAtIndex(0));
    opened.rendering = std::make_unique<testsupport::CardRendering>(card);
    opened.delegate = plat::make<testsupport::CountingRenderDelegate>();
    return opened;
}

// Draws the picture of `drawn` upright into the flipped card bitmap `into`.
void drawUpright(plat::BitmapContext& into, plat::BitmapContext& drawn)
{
    into.saveGState();
    into.concatCTM({ 1, 0, 0, -1, 0, kCardHeight });
    into.drawImage({ 0, 0, kCardWidth, kCardHeight }, *drawn.createImage());
    into.restoreGState();
}

void drawPipeline(const OpenedCard& opened, plat::BitmapContext& into)
{
    plat::Ref<plat::BitmapContext> drawn = opened.rendering->draw(opened.delegate.get());
    if (!drawn) return;
    plat::CurrentGraphicsContextScope scope(&into);
    drawUpright(into, *drawn);
}

bool cardAgreesWithReference()
{
    OpenedCard opened = openCard();
    if (!opened.rendering) {
        std::fprintf(stderr, "the saved stack cannot be read\n");
        return false;
    }
    auto ours = whiteCard();
    {
        plat::Ref<plat::BitmapContext> drawn = opened.rendering->draw();
        if (!drawn) return false;
        drawUpright(*ours, *drawn);
    }
    auto theirs = whiteCard();
    drawDirect(*theirs, true);
    const size_t bytes = ours->bytesPerRow() * ours->height();
    // Two far-apart pixels in a thousand, as the text stack's test allows: serif and turned runs
    // come out one coverage step apart between glyph masks and filled outlines.
    quortest::PixelAgreement agreement = quortest::comparePixels({ static_cast<const uint8_t*>(ours->data()), bytes },
        { static_cast<const uint8_t*>(theirs->data()), bytes }, 0xffffffff, 2);
    std::fprintf(stderr, "card beside the reference: %s\n", agreement.describe().c_str());
    // The timed direct side shows the layouts through Pango and Cairo rather than filling the
    // reference's outlines. Cairo puts each glyph at a whole pixel, so its edges land up to half a
    // pixel away and a pixel comparison says little; the same glyphs in the same places are
    // checked by the ink, within 1 %.
    auto shown = whiteCard();
    drawDirect(*shown, false);
    const quortest::PixelAgreement direct = quortest::comparePixels(
        { static_cast<const uint8_t*>(ours->data()), bytes }, { static_cast<const uint8_t*>(shown->data()), bytes });
    std::fprintf(stderr, "card beside the timed direct drawing: ink ratio %g\n", direct.inkRatio);
    opened.document->close();
    return agreement.agrees && std::abs(direct.inkRatio - 1) <= 0.01;
}

void BM_FirstPass(benchmark::State& state)
{
    auto bitmap = whiteCard();
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        OpenedCard opened = openCard();
        drawPipeline(opened, *bitmap);
        state.PauseTiming();
        opened.document->close();
        opened = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond);

// A display pass of the whole card into the picture the first drawing made: cleared, then drawn
// through the warm caches.
void BM_SecondPass(benchmark::State& state)
{
    OpenedCard opened = openCard();
    plat::Ref<plat::BitmapContext> drawn = opened.rendering->draw(opened.delegate.get());
    const plat::Ref<KXRegion> card = KXRegion::regionWithRect({ 0, 0, kCardWidth, kCardHeight });
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        opened.rendering->redraw(drawn.get(), card.get(), opened.delegate.get());
    }
    opened.document->close();
}
BENCHMARK(BM_SecondPass)->Unit(benchmark::kMillisecond);

void BM_Direct(benchmark::State& state)
{
    auto bitmap = whiteCard();
    drawDirect(*bitmap, false);
    for (auto _ : state) {
        // A pass starts from a cleared card, as the pipeline's does.
        bitmap->clearRect({ 0, 0, kCardWidth, kCardHeight });
        drawDirect(*bitmap, false);
    }
}
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond);

// MARK: Typing into a long text view

constexpr double kViewWidth = 500, kViewHeight = 400;
constexpr int kParagraphs = 320; // 100 characters each: 32,000 in all

plat::Ref<plat::MutableAttributedString> longText()
{
    auto text = plat::MutableAttributedString::create();
    auto font = plat::Font::createWithName("DejaVuSans", 14);
    for (int i = 0; i < kParagraphs; ++i) {
        std::string line = "Paragraph " + std::to_string(i) + " of the long text view ";
        while (line.size() < 99) line += "x";
        text->appendAttributedString(*plat::AttributedString::createWithUTF8(
            line + (i + 1 < kParagraphs ? "\n" : "."), { { plat::FontAttributeName, font } }));
    }
    return text;
}

struct TypingFixture {
    plat::Ref<KXSystemTextView> object;
    plat::Ref<plat::BitmapContext> bitmap;
    uint64_t caret = 0;
};

TypingFixture& typing()
{
    static TypingFixture f = [] {
        TypingFixture made;
        made.object = KXSystemTextView::defaultObject();
        // Sized before it becomes a text view: its live views take the object's size when made.
        plat::query<KXMutableGeometryAttributes>(made.object.get())->setSize({ kViewWidth, kViewHeight });
        made.object->setRotatableText(false);
        made.object->setEditable(true);
        made.object->setQuorText(*longText());
        made.object->setVerticalScrollPosition(0.5);
        made.caret = uint64_t(kParagraphs / 2) * 100 + 50;
        made.object->setSelectedRange({ made.caret, 0 });
        made.bitmap = testsupport::flippedCardBitmap({ kViewWidth, kViewHeight });
        return made;
    }();
    return f;
}

void drawTextView(TypingFixture& f)
{
    auto* view = plat::objectCast<plat::View>(f.object->quorSystemView());
    if (!view) return;
    f.bitmap->clearRect({ 0, 0, kViewWidth, kViewHeight });
    KXDrawViewHierarchyInRect(*view, *f.bitmap, { 0, 0, kViewWidth, kViewHeight });
}

// The text view's picture beside the Pango reference of the same text at the same scroll, both
// over the view's background and within its clip view (the border and the scroller are the
// platform theme's and are left out).
bool keystrokeViewAgreesWithPango()
{
    TypingFixture& f = typing();
    KXNonOpaqueTextView* text = f.object->systemTextView();
    auto* scroll = plat::objectCast<plat::ScrollView>(static_cast<plat::View*>(f.object->quorSystemView()));
    auto* textView = plat::objectCast<plat::TextView>(static_cast<plat::View*>(text));
    if (!text || !scroll || !textView || !textView->textContainer() || !textView->textStorage()) return false;
    drawTextView(f);
    plat::ClipView* clip = scroll->contentView();
    const plat::Rect inside = clip->frame();
    const plat::Point textOrigin = text->convertPointToView(textView->textContainerOrigin(), scroll);
    auto reference = testsupport::flippedCardBitmap({ kViewWidth, kViewHeight });
    reference->saveGState();
    reference->clipToRect(inside);
    if (plat::Color* background = textView->backgroundColor()) {
        reference->setFillColorWithColor(background);
        reference->fillRect(inside);
    }
    quortest::drawPangoReference(
        *reference, *textView->textStorage(), textView->textContainer()->containerSize().width, textOrigin);
    reference->restoreGState();
    // Only the clip view's rectangle counts: white around it in both.
    for (plat::BitmapContext* bitmap : { f.bitmap.get(), reference.get() }) {
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect({ 0, 0, kViewWidth, inside.minY() });
        bitmap->fillRect({ 0, inside.maxY(), kViewWidth, kViewHeight - inside.maxY() });
        bitmap->fillRect({ 0, 0, inside.minX(), kViewHeight });
        bitmap->fillRect({ inside.maxX(), 0, kViewWidth - inside.maxX(), kViewHeight });
    }
    const size_t bytes = reference->bytesPerRow() * reference->height();
    const quortest::PixelAgreement agreement
        = quortest::comparePixels({ static_cast<const uint8_t*>(f.bitmap->data()), bytes },
            { static_cast<const uint8_t*>(reference->data()), bytes });
    std::fprintf(stderr, "text view beside Pango: %s\n", agreement.describe().c_str());
    return agreement.agrees;
}

void BM_Keystroke(benchmark::State& state)
{
    TypingFixture& f = typing();
    auto* textView = plat::objectCast<plat::TextView>(static_cast<plat::View*>(f.object->systemTextView()));
    if (!textView) {
        state.SkipWithError("no live text view");
        return;
    }
    drawTextView(f);
    bool insert = true;
    for (auto _ : state) {
        // Typing and deleting in turn keeps the text at its length.
        if (insert)
            textView->insertText("y");
        else
            textView->doCommandBySelector(plat::Sel("deleteBackward:"));
        insert = !insert;
        drawTextView(f);
    }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// The paragraph that was edited, and the lines of the view's height around it,
// shown by Pango.
void BM_PangoKeystroke(benchmark::State& state)
{
    auto text = longText();
    const uint64_t start = uint64_t(kParagraphs / 2) * 100;
    auto paragraph = text->attributedSubstringFromRange({ start, 100 });
    // The paragraphs whose lines fill the view's height, as many as the view shows.
    auto window = text->attributedSubstringFromRange({ start - 1200, 2400 });
    uint64_t shownLength = window->length();
    for (const quortest::ReferenceLine& line : quortest::pangoReferenceLayout(*window, kViewWidth - 15).lines)
        if (line.fragment.minY() >= kViewHeight) {
            shownLength = line.firstCharacter;
            break;
        }
    auto visible = window->attributedSubstringFromRange({ 0, shownLength });
    auto bitmap = testsupport::flippedCardBitmap({ kViewWidth, kViewHeight });
    for (auto _ : state) {
        benchmark::DoNotOptimize(quortest::buildPangoReferenceLayouts(*paragraph, kViewWidth - 15));
        bitmap->clearRect({ 0, 0, kViewWidth, kViewHeight });
        quortest::showPangoReferenceLayouts(*bitmap, *visible, kViewWidth - 15, {});
    }
}
BENCHMARK(BM_PangoKeystroke)->Unit(benchmark::kMicrosecond);

// MARK: Memory

void drawPipelineOnce()
{
    OpenedCard opened = openCard();
    auto bitmap = whiteCard();
    drawPipeline(opened, *bitmap);
}

void drawDirectOnce()
{
    auto bitmap = whiteCard();
    drawDirect(*bitmap, false);
}

} // namespace

int main(int argc, char** argv)
{
    // With --screen the passes run as under a 1440 × 900 screen, as the player's card view does:
    // without a screen no layer caches itself unless forced, so no warm pass has caches to use.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--screen") {
            plat::setScreenMetricsProvider([] { return plat::ScreenMetrics { { { 0, 0, 1440, 900 } }, 1 }; });
            KXGenericRenderLayer::resetMaxBitmapCacheArea();
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    if (!cardAgreesWithReference()) {
        std::fprintf(stderr, "the card differs from the reference drawing: no figures\n");
        return 1;
    }
    if (!keystrokeViewAgreesWithPango()) {
        std::fprintf(stderr, "the text view differs from Pango's drawing of its lines: no figures\n");
        return 1;
    }
    const long ours = bench::peakGrowthKiB(drawPipelineOnce);
    const long pango = bench::peakGrowthKiB(drawDirectOnce);

    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("first pass / direct", "BM_FirstPass", "BM_Direct", 1.3);
    reporter.printRatio("second pass / direct", "BM_SecondPass", "BM_Direct", 0.1, 4);
    reporter.printRatio("keystroke / Pango's", "BM_Keystroke", "BM_PangoKeystroke", 2);
    std::printf("peak memory growth: pipeline %ld KiB, direct %ld KiB\n", ours, pango);
    std::printf("note: Cairo rounds glyph origins to whole pixels on the direct side, which does a little less work\n");
    std::error_code removed;
    fs::remove_all(benchFolder(), removed);
    return 0;
}
