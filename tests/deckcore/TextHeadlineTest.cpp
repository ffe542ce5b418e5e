#include "deckcore/text/KXLayoutManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "tests/support/HeadlineText.h"
#include "tests/support/PangoReference.h"
#include "tests/support/PixelAgreement.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// A white bitmap whose user space runs down from its top.
Ref<BitmapContext> flippedWhiteBitmap(size_t width, size_t height)
{
    auto context = BitmapContext::create(nullptr, width, height, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    context->setRGBFillColor(1, 1, 1, 1);
    context->fillRect(Rect(0, 0, double(width), double(height)));
    context->translateCTM(0, double(height));
    context->scaleCTM(1, -1);
    return context;
}

std::span<const uint8_t> pixelsOf(const BitmapContext& context)
{
    return { static_cast<const uint8_t*>(context.data()), context.bytesPerRow() * context.height() };
}

} // namespace

// The headline drawn through Basekit's glyph drawing agrees with Pango's layout of it drawn by
// Cairo: run outlines in their colours at Pango's unrounded positions, underlines from the font's
// metrics.
TEST(TextHeadline, KXLayoutManagerDrawsTheHeadlineAsPangoAndCairoDo)
{
    auto text = quortest::headlineText();
    auto storage = TextStorage::createWithAttributedString(*text);
    auto manager = KXLayoutManager::create();
    auto container = TextContainer::create({ quortest::kHeadlineContainerWidth, 1e7 });
    manager->addTextContainer(container);
    storage->addLayoutManager(manager.get());
    Rect used = manager->usedRectForTextContainer(container.get());
    ASSERT_GT(used.size.height, 60);

    const Point origin { 3, 5 };
    const size_t width = size_t(quortest::kHeadlineContainerWidth) + 10,
                 height = size_t(std::ceil(used.size.height)) + 20;
    auto ours = flippedWhiteBitmap(width, height);
    {
        CurrentGraphicsContextScope scope(ours.get());
        setCurrentGraphicsContextFlipped(true);
        manager->drawGlyphsForGlyphRange({ 0, manager->numberOfGlyphs() }, origin);
    }
    auto theirs = flippedWhiteBitmap(width, height);
    quortest::drawPangoReference(*theirs, *text, quortest::kHeadlineContainerWidth, origin);

    auto agreement = quortest::comparePixels(pixelsOf(*ours), pixelsOf(*theirs));
    EXPECT_LE(agreement.largestDifference, 64) << agreement.describe();
    EXPECT_NEAR(agreement.inkRatio, 1, 0.01) << agreement.describe();
    EXPECT_GT(agreement.inkedPixels, 5000u);
    // Basekit's 8-bit coverage masks land one level (17) off Cairo's coverage along some
    // horizontal edges at fractional baselines; beyond that one level, no more than 1 inked
    // pixel in 1,000 differs by more than 16.
    uint64_t farApart = 0;
    auto a = pixelsOf(*ours), b = pixelsOf(*theirs);
    for (size_t i = 0; i < a.size(); i += 4) {
        int largest = 0;
        for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(int(a[i + c]) - int(b[i + c])));
        farApart += largest > 17;
    }
    EXPECT_LE(farApart * 1000, agreement.inkedPixels) << agreement.describe();
}
