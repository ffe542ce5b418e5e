// The image-and-text table cell: where the icon and the text go in a row, which icon shows, the
// values a table's data source may hand it, and its drawing beside a reference drawn by plain
// Cairo (the icon and the separator exactly, the text by where its ink lies).
#include "deckcore/app/KXImageTextTableCell.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/ui/View.h"
#include "tests/ui/UITestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

class FlippedCanvas : public View {
public:
    bool isFlipped() const override { return true; }
};

Ref<PlatformImage> solidImage(Size size, double r, double g, double b)
{
    auto image = PlatformImage::create(size);
    if (!image->lockFocus()) return image;
    currentGraphicsContext()->setRGBFillColor(r, g, b, 1);
    currentGraphicsContext()->fillRect(Rect(Point(), size));
    image->unlockFocus();
    return image;
}

constexpr int Width = 220, Height = 40;
const Rect Row(10, 10, 200, 20);

// The cell's interior drawn into a white bitmap by a flipped view, rows top first.
Pixels drawRow(KXImageTextTableCell& cell)
{
    Ref<BitmapContext> bitmap
        = BitmapContext::create(nullptr, Width, Height, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect(Rect(0, 0, Width, Height));
    auto view = make<FlippedCanvas>();
    {
        CurrentGraphicsContextScope scope(bitmap.get());
        bitmap->translateCTM(0, Height);
        bitmap->scaleCTM(1, -1);
        cell.drawInteriorWithFrameInView(Row, view.get());
    }
    return pixelsOf(*bitmap);
}

// The reference: a white row and, when given, a solid icon square, drawn by Cairo alone.
Pixels referenceRow(std::optional<Rect> icon, uint32_t iconColor)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Width, Height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (icon) {
        cairo_set_source_rgb(
            cr, ((iconColor >> 16) & 0xFF) / 255.0, ((iconColor >> 8) & 0xFF) / 255.0, (iconColor & 0xFF) / 255.0);
        cairo_rectangle(cr, icon->origin.x, icon->origin.y, icon->size.width, icon->size.height);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Pixels out;
    out.width = Width;
    out.height = Height;
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            out.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    cairo_surface_destroy(surface);
    return out;
}

int channelDifference(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : { 0, 8, 16 })
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// The largest difference outside the columns [textFrom, Width) (where the text's ink is).
int differenceOutsideText(const Pixels& ours, const Pixels& reference, int textFrom)
{
    int worst = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < std::min(textFrom, Width); ++x)
            worst = std::max(worst, channelDifference(ours.at(x, y), reference.at(x, y)));
    return worst;
}

// The leftmost column holding dark ink (text), or -1.
int leftmostDarkInk(const Pixels& p)
{
    for (int x = 0; x < p.width; ++x)
        for (int y = 0; y < p.height; ++y)
            if (((p.at(x, y) >> 8) & 0xFF) < 128 && (p.at(x, y) & 0xFF) < 128 && ((p.at(x, y) >> 16) & 0xFF) < 128)
                return x;
    return -1;
}

} // namespace

TEST(ImageTextCell, TheIconAndTheTextTakeTheirPlacesInTheRow)
{
    auto icon = PlatformImage::create(Size(16, 16));
    auto cell = KXImageTextTableCell::initTextCell("Name");
    cell->setIcon(icon.get());
    const Rect frame(10, 10, 200, 20);
    struct Case {
        int32_t position;
        Rect icon, text;
    };
    const Case cases[] = {
        // m = floor((20 − 16) / 2) = 2: the icon 5 points in, the text from x + 16 + 2 × 5 = x + 26.
        { KXImageTextTableCell::IconLeft, Rect(15, 12, 16, 16), Rect(36, 10, 180, 20) },
        { KXImageTextTableCell::IconRight, Rect(190, 14, 16, 16), Rect(10, 10, 177, 20) },
        { KXImageTextTableCell::TextOnly, rectNull(), frame },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        cell->setImageTextPosition(c.position);
        EXPECT_TRUE(rectEqualToRect(cell->iconRectForFrame(frame), c.icon));
        EXPECT_EQ(cell->textRectForFrame(frame), c.text);
    }
    // A text height places the text a little below the middle of the row.
    cell->setImageTextPosition(KXImageTextTableCell::TextOnly);
    cell->setTextHeight(10);
    EXPECT_EQ(cell->textRectForFrame(Rect(0, 0, 100, 30)), Rect(0, 11, 100, 10));
}

TEST(ImageTextCell, ValuesFromTheDataSourceSetTheTextTheIconsAndThePosition)
{
    auto icon = PlatformImage::create(Size(16, 16));
    auto selected = PlatformImage::create(Size(16, 16));
    auto cell = KXImageTextTableCell::initTextCell();

    cell->setObjectValue(Value::array({ "Sounds", Value(selected), Value(icon) }));
    EXPECT_EQ(cell->stringValue(), "Sounds");
    EXPECT_EQ(cell->icon(), icon.get());
    EXPECT_EQ(cell->highlightedIcon(), selected.get());
    EXPECT_EQ(cell->imageTextPosition(), KXImageTextTableCell::IconLeft);

    // Copies share the icons.
    auto copy = objectCast<KXImageTextTableCell>(cell->copyCell());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->icon(), icon.get());
    EXPECT_EQ(copy->highlightedIcon(), selected.get());
    EXPECT_EQ(copy->imageTextPosition(), KXImageTextTableCell::IconLeft);

    // Two objects: the highlighted icon goes, the position stays.
    cell->setImageTextPosition(KXImageTextTableCell::TextOnly);
    cell->setObjectValue(Value::array({ "Movies", Value(icon) }));
    EXPECT_EQ(cell->stringValue(), "Movies");
    EXPECT_EQ(cell->icon(), icon.get());
    EXPECT_FALSE(cell->hasHighlightedIcon());
    EXPECT_EQ(cell->imageTextPosition(), KXImageTextTableCell::TextOnly);

    // A plain value or another array: the text alone (an empty array: no text).
    struct Case {
        Value value;
        std::string text;
    };
    const Case cases[] = {
        { Value("Plain"), "Plain" },
        { Value(42), "42" },
        { Value::array({ "First", "b", "c", "d" }), "First" },
        { Value::array({}), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cell->setObjectValue(Value::array({ "x", Value(selected), Value(icon) }));
        cell->setObjectValue(c.value);
        EXPECT_EQ(cell->stringValue(), c.text);
        EXPECT_EQ(cell->icon(), nullptr);
        EXPECT_EQ(cell->highlightedIcon(), nullptr);
    }
}

TEST(ImageTextCell, TheRowDrawsLikeTheReference)
{
    auto blue = solidImage(Size(16, 16), 0, 0, 1);
    auto red = solidImage(Size(16, 16), 1, 0, 0);
    auto cell = KXImageTextTableCell::initTextCell();
    cell->setObjectValue(Value::array({ "Name", Value(red), Value(blue) }));
    const Rect iconPlace(15, 12, 16, 16); // x + 5, y + m
    const int textFrom = int(Row.origin.x) + 26;

    Pixels plain = drawRow(*cell);
    EXPECT_LE(differenceOutsideText(plain, referenceRow(iconPlace, 0x0000FF), textFrom), 2);
    // The text's ink starts after the text rectangle's inset, not over the icon.
    const int ink = leftmostDarkInk(plain);
    EXPECT_GE(ink, textFrom);
    EXPECT_LE(ink, textFrom + 6);

    // A highlighted row shows the highlighted icon.
    cell->setHighlighted(true);
    EXPECT_LE(differenceOutsideText(drawRow(*cell), referenceRow(iconPlace, 0xFF0000), textFrom), 2);
    cell->setHighlighted(false);

    // Position 0 draws no icon: the whole row left of the text is white.
    cell->setImageTextPosition(KXImageTextTableCell::TextOnly);
    Pixels textOnly = drawRow(*cell);
    EXPECT_LE(differenceOutsideText(textOnly, referenceRow(std::nullopt, 0), int(Row.origin.x)), 2);
    EXPECT_GE(leftmostDarkInk(textOnly), int(Row.origin.x));
    EXPECT_LE(leftmostDarkInk(textOnly), int(Row.origin.x) + 6);
}

TEST(ImageTextCell, TheSeparatorDrawsOnlyItsCentreLine)
{
    auto cell = KXImageTextTableCell::initTextCell("Hidden text");
    cell->setIcon(solidImage(Size(16, 16), 0, 0, 1).get());
    cell->setImageTextPosition(KXImageTextTableCell::Separator);
    Pixels p = drawRow(*cell);
    const int middle = int(Row.origin.y + Row.size.height / 2); // 20
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const bool onLine = (y == middle - 1 || y == middle) && x >= int(Row.origin.x) && x < int(Row.maxX());
            if (!onLine) {
                ASSERT_EQ(p.at(x, y), 0xFFFFFFu) << x << "," << y;
            }
        }
    // The half-point line greys the row's middle across its width.
    EXPECT_NE(p.at(int(Row.origin.x) + 1, middle - 1) & p.at(int(Row.origin.x) + 1, middle), 0xFFFFFFu);
    EXPECT_NE(p.at(int(Row.maxX()) - 2, middle - 1) & p.at(int(Row.maxX()) - 2, middle), 0xFFFFFFu);
}

TEST(ImageTextCell, DefaultAttributesFollowTheCellOrGiveWhiteText)
{
    Dictionary none = KXImageTextTableCell::defaultAttributesForCell(nullptr);
    auto* white = none[ForegroundColorAttributeName].asObject<Color>();
    ASSERT_TRUE(white);
    EXPECT_EQ(white->rgba().red, 1);
    EXPECT_EQ(white->rgba().green, 1);
    auto* font = none[FontAttributeName].asObject<plat::Font>();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->size(), FontManager::systemFontSize());
    EXPECT_FALSE(none.contains(BackgroundColorAttributeName));

    auto cell = KXImageTextTableCell::initTextCell("x");
    auto green = Color::createSRGB(0, 1, 0);
    auto grey = Color::createSRGB(0.5, 0.5, 0.5);
    cell->setTextColor(green.get());
    cell->setBackgroundColor(grey.get());
    cell->setDrawsBackground(true);
    cell->setAlignment(TextAlignmentRight);
    Dictionary given = KXImageTextTableCell::defaultAttributesForCell(cell.get());
    EXPECT_EQ(given[ForegroundColorAttributeName].asObject<Color>(), green.get());
    EXPECT_EQ(given[BackgroundColorAttributeName].asObject<Color>(), grey.get());
    auto* style = given[ParagraphStyleAttributeName].asObject<ParagraphStyle>();
    ASSERT_TRUE(style);
    EXPECT_EQ(style->alignment(), TextAlignmentRight);
    EXPECT_EQ(style->lineSpacing(), 1);
}
