/*
 * Draws short underlined strings into an off-screen bitmap and checks who draws the underline,
 * where it lies and what colour its pixels get. Drawing lays out and paints its text in the
 * constructor, so a test builds one and then reads the results. RecordingLayoutManager notes the
 * calls that reach its drawing hook, so an empty record means the platform was left to draw the
 * line. Geometry is checked in points against that record, colour by sampling the bitmap. The last
 * test skips drawing and queries the rendering info directly.
 */
#include "deckcore/text/KXLayoutManager.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/text/Font.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace plat;

namespace {

constexpr double kScale = 4; // device pixels a point, so thin lines show

// Records the underlines it draws itself (those the platform draws never reach it).
class RecordingLayoutManager : public KXLayoutManager {
public:
    struct Drawn {
        Range glyphs;
        Ref<KXTextUnderlineRenderingInfo> info;
        Rect rect;
    };
    std::vector<Drawn> drawn;

    // Asks for the path with the same arguments the base class then gets, so the recorded bounds
    // are those of the line being drawn.
    void quorDrawUnderlineForGlyphRange(Range glyphRange, int64_t underlineType, double baselineOffset,
        Rect lineFragmentRect, Range lineFragmentGlyphRange, Point containerOrigin,
        KXTextUnderlineRenderingInfo* info) override
    {
        auto path = underlineBezierPathForGlyphRange(glyphRange, underlineType, baselineOffset, lineFragmentRect,
            lineFragmentGlyphRange, containerOrigin, textContainerForGlyphAtIndex(glyphRange.location), info);
        // A missing path still adds an entry, with an empty rectangle, so drawn.size() counts
        // calls and not visible lines.
        drawn.push_back({ glyphRange, info, path ? path->bounds() : Rect() });
        KXLayoutManager::quorDrawUnderlineForGlyphRange(
            glyphRange, underlineType, baselineOffset, lineFragmentRect, lineFragmentGlyphRange, containerOrigin, info);
    }
};

// Text laid out and painted once, with its bitmap of 400 by 60 points, or 1600 by 240 pixels. The
// container is 100 points high, so a line below 60 points would be laid out but miss the bitmap.
struct Drawing {
    Ref<TextStorage> storage;
    Ref<RecordingLayoutManager> manager = make<RecordingLayoutManager>();
    Ref<TextContainer> container = TextContainer::create({ 400, 100 });
    Ref<BitmapContext> context;
    double baseline = 0; // of the first line, in points from the top

    explicit Drawing(const AttributedString& text)
        : storage(TextStorage::createWithAttributedString(text))
    {
        manager->addTextContainer(container);
        storage->addLayoutManager(manager.get());
        // Null data and a row length of 0 leave both to the context, which is why at() asks for
        // bytesPerRow() and does not assume 1600 * 4.
        context = BitmapContext::create(
            nullptr, size_t(400 * kScale), size_t(60 * kScale), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        // The units are still device pixels here, hence the kScale factors below. White passes
        // none of the four colour predicates, so background pixels are not counted.
        context->setRGBFillColor(1, 1, 1, 1);
        context->fillRect(Rect(0, 0, 400 * kScale, 60 * kScale));
        // Makes y run downwards: the point (x, y) lands at (4x, 240 - 4y), so y = 0 is the top
        // edge and y = 60 the bottom one.
        context->translateCTM(0, 60 * kScale);
        context->scaleCTM(kScale, -kScale);
        CurrentGraphicsContextScope scope(context.get());
        setCurrentGraphicsContextFlipped(true);
        manager->drawGlyphsForGlyphRange({ 0, manager->numberOfGlyphs() }, {});
        baseline = manager->lineFragmentRectForGlyphAtIndex(0).origin.y + manager->locationForGlyphAtIndex(0).y;
    }
    // BGRA bytes of the device pixel holding the point (x, y), y down.
    const uint8_t* at(double x, double y) const
    {
        // Coordinates are cut down to whole pixels: y = 10.3 gives 41.2 and so row 41. Nothing
        // checks the bounds, so x must stay below 400 and y below 60.
        return static_cast<const uint8_t*>(context->data()) + size_t(y * kScale) * context->bytesPerRow()
            + size_t(x * kScale) * 4;
    }
    // Pixels of a band of rows (points, y down) over the whole width matching `match`.
    size_t count(double top, double bottom, bool (*match)(const uint8_t*), double left = 0, double right = 400) const
    {
        size_t n = 0;
        // Quarter-point steps visit one pixel each and leave out the far edges: a band 1.2 points
        // high gives five rows, and x ends at 399.75, pixel 1599.
        for (double y = top; y < bottom; y += 1 / kScale)
            for (double x = left; x < right; x += 1 / kScale) n += match(at(x, y));
        return n;
    }
};

bool isRed(const uint8_t* p) { return p[2] > 180 && p[1] < 80 && p[0] < 80; }
bool isBlue(const uint8_t* p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; }
// The loose pair is for gradient pixels, which need not be pure. Greys and even mixes of red and
// blue match neither.
bool isReddish(const uint8_t* p) { return p[2] > p[0] + 60; }
bool isBluish(const uint8_t* p) { return p[0] > p[2] + 60; }

Ref<Font> sans(double size = 20) { return Font::createWithName("DejaVuSans", size); }
Ref<Color> underlineRed() { return Color::createSRGB(1, 0, 0); }
Ref<Color> blue() { return Color::createSRGB(0, 0, 1); }

Dictionary underlined(Dictionary attributes)
{
    attributes.set(UnderlineStyleAttributeName, int64_t(UnderlineStyleSingle));
    // A font given by the test stays; the 20 point default is the size the expected measures rest
    // on.
    if (!attributes.contains(FontAttributeName)) attributes.set(FontAttributeName, sans());
    return attributes;
}

} // namespace

// An outlined, filled red run with a blue stroke colour and no underline colour: the underline is
// drawn here, 0.06 em high just under the baseline, filled red and stroked 0.6 points blue.
TEST(Underline, AnOutlinedRunGetsAFilledAndStrokedUnderline)
{
    auto text = AttributedString::createWithUTF8("Underlined",
        underlined({ { ForegroundColorAttributeName, underlineRed() }, { StrokeWidthAttributeName, -3.0 },
            { StrokeColorAttributeName, blue() } }));
    Drawing drawing(*text);
    ASSERT_EQ(drawing.manager->drawn.size(), 1u);
    const auto& drawn = drawing.manager->drawn[0];
    EXPECT_EQ(drawn.glyphs, (Range { 0, 10 }));
    // 0.06 * 20 points = 1.2. The top edge is 1.2 below the baseline as well, so the bar ends at
    // baseline + 2.4.
    EXPECT_NEAR(drawn.rect.size.height, 1.2, 1e-5);
    EXPECT_NEAR(drawn.rect.origin.y, drawing.baseline + 1.2, 1e-4);
    const auto& info = *drawn.info;
    EXPECT_TRUE(info.shouldDrawUnderline());
    EXPECT_TRUE(info.shouldDrawOutline());
    EXPECT_TRUE(info.underlineColor()->isEqual(underlineRed().get()));
    EXPECT_TRUE(info.outlineColor()->isEqual(blue().get()));
    // The stroke width is a percentage of the font size, and its minus sign asks for fill as well
    // as stroke: 20 * 0.01 * 3 = 0.6.
    EXPECT_FLOAT_EQ(info.fontPointSize() * 0.01f * info.outlineWidth(), 0.6f);
    // Red inside the rectangle, blue along its edges (past the glyphs' descenders' reach).
    const double middle = drawn.rect.origin.y + 0.6;
    EXPECT_TRUE(isRed(drawing.at(drawn.rect.origin.x + 20, middle)));
    // The stroke is centred on the edge and reaches 0.3 points to each side, so 0.05 beyond the
    // lower edge is blue, while the middle, 0.6 from both edges, stays red.
    EXPECT_TRUE(isBlue(drawing.at(drawn.rect.origin.x + 20, drawn.rect.origin.y + 1.2 + 0.05)));
}

// With the stroke in the underline's own colour the platform's underline suffices.
TEST(Underline, AnOutlineInTheUnderlinesColourLeavesItToThePlatform)
{
    auto text = AttributedString::createWithUTF8("Underlined",
        underlined({ { ForegroundColorAttributeName, underlineRed() }, { StrokeWidthAttributeName, -3.0 },
            { StrokeColorAttributeName, underlineRed() } }));
    Drawing drawing(*text);
    EXPECT_TRUE(drawing.manager->drawn.empty());
    // An empty record could also mean no underline at all, so the pixels are counted too. The band
    // starts below the baseline because the letters are red as well.
    EXPECT_GT(drawing.count(drawing.baseline + 0.5, drawing.baseline + 4, isRed), 100u);
}

// Runs that differ only in what does not touch underlining draw as one underline.
TEST(Underline, RunsDifferingInKerningShareOneUnderline)
{
    auto text = MutableAttributedString::create();
    Dictionary attributes = underlined({ { StrokeWidthAttributeName, -3.0 }, { StrokeColorAttributeName, blue() } });
    text->appendAttributedString(*AttributedString::createWithUTF8("Kerned ", attributes));
    attributes.set(KernAttributeName, 1.5);
    text->appendAttributedString(*AttributedString::createWithUTF8("apart", attributes));
    Drawing drawing(*text);
    ASSERT_EQ(drawing.manager->drawn.size(), 1u);
    // Seven characters with the space, then five: 7 + 5 = 12 glyphs in one call.
    EXPECT_EQ(drawing.manager->drawn[0].glyphs, (Range { 0, 12 }));
}

// A right-to-left run's underline spans its glyphs from the leftmost to the rightmost edge.
TEST(Underline, ARightToLeftUnderlineSpansItsGlyphs)
{
    auto text = AttributedString::createWithUTF8("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
        underlined({ { FontAttributeName, Font::createWithName("DejaVuSans", 20) }, { StrokeWidthAttributeName, -3.0 },
            { StrokeColorAttributeName, blue() } }));
    Drawing drawing(*text);
    ASSERT_EQ(drawing.manager->drawn.size(), 1u);
    Rect rect = drawing.manager->drawn[0].rect;
    Rect glyphs = drawing.manager->boundingRectForGlyphRange(drawing.manager->drawn[0].glyphs, drawing.container.get());
    // Guards the edge checks below, which two empty rectangles would also pass.
    EXPECT_GT(rect.size.width, 60);
    EXPECT_NEAR(rect.origin.x, glyphs.origin.x, 1e-3);
    EXPECT_NEAR(rect.origin.x + rect.size.width, glyphs.origin.x + glyphs.size.width, 1e-3);
}

// A gradient underline colour is always drawn here, with the gradient across the container.
TEST(Underline, AGradientUnderlineColourIsDrawnAcrossTheContainer)
{
    auto gradient = KXGradientColor::gradientColorWithStartColorEndColor(underlineRed(), blue());
    auto text = AttributedString::createWithUTF8("WWWWWWWWWWWWWWWWWWWW",
        underlined({ { FontAttributeName, sans(16) }, { UnderlineColorAttributeName, gradient } }));
    Drawing drawing(*text);
    ASSERT_EQ(drawing.manager->drawn.size(), 1u);
    Rect rect = drawing.manager->drawn[0].rect;
    const double top = rect.origin.y, bottom = rect.origin.y + rect.size.height;
    // The gradient spans the container's 400 points and not the text, so the underline's right end
    // need not be pure blue; hence the loose predicates.
    EXPECT_GT(drawing.count(top, bottom, isReddish, 0, 60), 10u);
    EXPECT_GT(drawing.count(top, bottom, isBluish, rect.origin.x + rect.size.width - 60, 400), 10u);
}

TEST(Underline, RenderingInfoFollowsTheStrokeAndColours)
{
    auto gradient = KXGradientColor::gradientColorWithStartColorEndColor(underlineRed(), blue());
    struct Case {
        const char* name;
        Dictionary attributes;
        bool outline, filled, system;
    };
    // The sign of the stroke width decides the fill: -3 outlines and fills, 3 outlines alone, and
    // 0.0004 counts as no stroke. A gradient rules out the platform's drawing even without a
    // stroke.
    const Case cases[] = {
        { "no stroke", { { ForegroundColorAttributeName, underlineRed() } }, false, true, true },
        { "stroke within the threshold", { { StrokeWidthAttributeName, 0.0004 } }, false, true, true },
        { "outline and fill", { { StrokeWidthAttributeName, -3.0 }, { StrokeColorAttributeName, blue() } }, true, true,
            false },
        { "outline only", { { StrokeWidthAttributeName, 3.0 }, { StrokeColorAttributeName, blue() } }, true, false,
            false },
        { "outline in an equal colour",
            { { ForegroundColorAttributeName, underlineRed() }, { StrokeWidthAttributeName, -3.0 },
                { StrokeColorAttributeName, underlineRed() } },
            true, true, true },
        { "gradient underline colour", { { UnderlineColorAttributeName, gradient } }, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = KXTextUnderlineRenderingInfo::create(c.attributes, { 0, 3 });
        EXPECT_EQ(info->shouldDrawOutline(), c.outline);
        EXPECT_EQ(info->shouldDrawUnderline(), c.filled);
        EXPECT_EQ(info->shouldUseSystemImplementationForRendering(), c.system);
    }

    // Two the platform draws are alike whatever their colours; adjacent alike infos join.
    auto a = KXTextUnderlineRenderingInfo::create({ { ForegroundColorAttributeName, underlineRed() } }, { 0, 3 });
    auto b = KXTextUnderlineRenderingInfo::create({ { ForegroundColorAttributeName, blue() } }, { 3, 2 });
    auto apart = KXTextUnderlineRenderingInfo::create({}, { 9, 2 });
    // Starts at 5, right after b's characters 3 and 4, so it is the different look that refuses
    // the join, whereas apart is refused for its gap.
    auto outlined = KXTextUnderlineRenderingInfo::create(
        { { StrokeWidthAttributeName, -3.0 }, { StrokeColorAttributeName, blue() } }, { 5, 1 });
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->joinInfo(*apart));
    EXPECT_FALSE(b->joinInfo(*outlined));
    EXPECT_TRUE(b->joinInfo(*a));
    // b grew backwards over a, from {3, 2} to {0, 5}; the refused join before had left its range
    // alone.
    EXPECT_EQ(b->characterRange(), (Range { 0, 5 }));
}
