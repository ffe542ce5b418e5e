// The button object's content cell: title and icon measured and placed without a widget.
#include "platform/ui/ButtonCell.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/text/TextLayout.h"

#include <gtest/gtest.h>

namespace {

// `expected` is a plain function pointer, so the lambdas in the table cannot capture and get both
// sizes as arguments.
struct PositionCase {
    unsigned position;
    const char* what;
    // The expected content size from the title's size t and the image's size i (20 × 30).
    plat::Size (*expected)(plat::Size t, plat::Size i);
};

// Font and image are temporaries that end with their statements, so the cell must hold references
// of its own for later measuring.
plat::Ref<plat::ButtonCell> cellWithTitleAndIcon(unsigned position)
{
    auto cell = plat::ButtonCell::create();
    cell->setTitle("Play it");
    cell->setFont(plat::Font::createWithName("DejaVuSans", 13).get());
    cell->setImage(plat::PlatformImage::create({ 20, 30 }).get());
    cell->setImagePosition(position);
    return cell;
}

} // namespace

TEST(ButtonCell, EachImagePositionLaysOutTitleAndIconWithTheirSpacingAndTheBezelMargins)
{
    // The title is measured apart from the cell, so text, font and size here must match those in
    // cellWithTitleAndIcon.
    plat::Size t = plat::sizeOfTextLaidOut("Play it", *plat::Font::createWithName("DejaVuSans", 13), 0, false);
    // The stacked and overlapping cases expect the title's width as the content width, which holds
    // only if the title is wider than the icon's 20.
    ASSERT_GT(t.width, 20);
    plat::Size i { 20, 30 };
    // For a title of 45 × 16, the icon beside it gives 20 + 4 + 45 = 69 by 30, and the icon above
    // or below gives 45 by 30 + 4 + 16 = 50. The fixed height of 30 relies on the title being
    // lower than the icon.
    const PositionCase cases[] = {
        { 0, "no image", [](plat::Size t, plat::Size) { return t; } },
        { 1, "image only", [](plat::Size, plat::Size i) { return i; } },
        { 2, "image left",
            [](plat::Size t, plat::Size i) {
                return plat::Size { i.width + 4 + t.width, 30 };
            } },
        { 3, "image right",
            [](plat::Size t, plat::Size i) {
                return plat::Size { i.width + 4 + t.width, 30 };
            } },
        { 4, "image below",
            [](plat::Size t, plat::Size i) {
                return plat::Size { t.width, i.height + 4 + t.height };
            } },
        { 5, "image above",
            [](plat::Size t, plat::Size i) {
                return plat::Size { t.width, i.height + 4 + t.height };
            } },
        { 6, "overlapping",
            [](plat::Size t, plat::Size) {
                // Overlapping parts need no spacing: the content is as wide as the title and as
                // high as the icon.
                return plat::Size { t.width, 30 };
            } },
        { 9, "out of range: no image", [](plat::Size t, plat::Size) { return t; } },
    };
    for (const PositionCase& c : cases) {
        auto cell = cellWithTitleAndIcon(c.position);
        plat::Size content = c.expected(t, i);
        plat::Size size = cell->cellSize();
        EXPECT_NEAR(size.width, content.width, 1e-9) << c.what;
        EXPECT_NEAR(size.height, content.height, 1e-9) << c.what;
        // Set after a first measurement, so the cell must measure again: content of 69 × 30
        // becomes 81 × 36 with the margins of both sides.
        cell->setBordered(true);
        size = cell->cellSize();
        EXPECT_NEAR(size.width, content.width + 12, 1e-9) << c.what;
        EXPECT_NEAR(size.height, content.height + 6, 1e-9) << c.what;
        // Position 9 is laid out as if there were no image, yet still reads back as 9.
        EXPECT_EQ(cell->imagePosition(), c.position) << c.what << ": the stored value reads back";
    }
    // An empty cell measures zero, and only its margins when bordered.
    auto empty = plat::ButtonCell::create();
    // An empty title takes no line height of its own.
    EXPECT_EQ(empty->cellSize().width, 0);
    EXPECT_EQ(empty->cellSize().height, 0);
    empty->setBordered(true);
    EXPECT_EQ(empty->cellSize().width, 12);
    EXPECT_EQ(empty->cellSize().height, 6);
}

TEST(ButtonCell, TheContentIsCentredInTheBoundsWithTheImageWhereItsPositionSays)
{
    auto cell = cellWithTitleAndIcon(plat::ButtonCellImageLeft);
    plat::Size content = cell->cellSize();
    plat::Rect bounds { { 10, 20 }, { 200, 60 } };
    plat::Rect image = cell->imageRectForBounds(bounds);
    plat::Rect title = cell->titleRectForBounds(bounds);
    // Half of the spare width goes to the left: content 69 wide gives 10 + (200 - 69) / 2 = 75.5
    // for the image, and the title starts 20 + 4 further on, at 99.5.
    double left = 10 + (200 - content.width) / 2;
    EXPECT_NEAR(image.origin.x, left, 1e-9);
    // The spare height is 60 - 30 = 30, half of it below the image.
    EXPECT_NEAR(image.origin.y, 20 + 15, 1e-9);
    EXPECT_NEAR(title.origin.x, left + 24, 1e-9);
    // The lower title is centred on the middle of the bounds, 20 + 60 / 2.
    EXPECT_NEAR(title.origin.y + title.size.height / 2, 50, 1e-9);

    // Below: the image at the low-y side (lower-left coordinates), the title above it.
    cell->setImagePosition(plat::ButtonCellImageBelow);
    image = cell->imageRectForBounds(bounds);
    title = cell->titleRectForBounds(bounds);
    EXPECT_NEAR(title.origin.y, image.origin.y + 30 + 4, 1e-9);
    // Half the image's width added to its left edge gives its centre, which must be the centre of
    // the bounds, 110.
    EXPECT_NEAR(image.origin.x + 10, 10 + 100, 1e-9);
    // A part that is not shown has the zero rectangle.
    cell->setImagePosition(plat::ButtonCellNoImage);
    EXPECT_EQ(cell->imageRectForBounds(bounds).size.width, 0);
    cell->setImagePosition(plat::ButtonCellImageOnly);
    EXPECT_EQ(cell->titleRectForBounds(bounds).size.width, 0);
}

TEST(ButtonCell, TheTitleIsItsFirstParagraphAndDrawsInItsRectangle)
{
    auto oneLine = plat::ButtonCell::create();
    oneLine->setTitle("Play");
    auto twoLines = plat::ButtonCell::create();
    twoLines->setTitle("Play\nagain and again");
    // The text after the line break is longer than the first line, so counting it would show in
    // the width as well as in the height.
    EXPECT_EQ(twoLines->cellSize().width, oneLine->cellSize().width);
    EXPECT_EQ(twoLines->cellSize().height, oneLine->cellSize().height);

    // Ink lands inside the title rectangle and nowhere else.
    auto context
        = plat::BitmapContext::create(nullptr, 100, 40, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    ASSERT_TRUE(context);
    plat::Rect frame { { 0, 0 }, { 100, 40 } };
    plat::Rect title = oneLine->titleRectForBounds(frame);
    {
        // No view is passed, so the cell draws into the current context; the inner block ends that
        // before the pixels are read.
        plat::CurrentGraphicsContextScope scope(context.get());
        oneLine->drawWithFrameInView(frame, nullptr);
    }
    auto* words = static_cast<const uint32_t*>(context->data());
    int inked = 0, outside = 0;
    for (int row = 0; row < 40; ++row)
        for (int x = 0; x < 100; ++x) {
            // Rows are stepped by bytesPerRow, which may be more than 100 pixels' worth. A
            // non-zero top byte counts as ink, however faint.
            if (!(words[row * (context->bytesPerRow() / 4) + x] >> 24)) continue;
            ++inked;
            // This is the pixel's centre: row 0 gives 39.5 and row 39 gives 0.5.
            double y = 39 - row + 0.5; // rows are stored top first; y grows upwards
            // One unit of slack on each side allows for soft glyph edges that spill over the
            // rectangle.
            if (x + 0.5 < title.origin.x - 1 || x + 0.5 > title.origin.x + title.size.width + 1
                || y < title.origin.y - 1 || y > title.origin.y + title.size.height + 1)
                ++outside;
        }
    // Without this, a cell that draws nothing would pass the check below.
    EXPECT_GT(inked, 20);
    EXPECT_EQ(outside, 0);
}
