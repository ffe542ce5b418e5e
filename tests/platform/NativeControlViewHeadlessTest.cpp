// Controls without a display: no widget, the values kept, nothing measured or drawn.
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/ui/NativeControlView.h"
#include "platform/ui/Toolkit.h"

#include <gtest/gtest.h>

TEST(NativeControlViewHeadless, ValuesStayAndNothingIsMeasuredOrDrawn)
{
    // With a display open a real widget could supply sizes, so the zeros expected below hold only
    // without one.
    if (plat::toolkitIsRunning()) GTEST_SKIP() << "a display is open";
    auto view = plat::NativeControlView::create(plat::NativeControlKind::PushButton);
    view->setTitle("Play");
    view->setControlSize(7);
    view->setImagePosition(9);
    view->setHighlighted(true);
    view->setFrame(plat::Rect(0, 0, 90, 30));
    EXPECT_EQ(view->title(), "Play");
    EXPECT_EQ(view->controlSize(), 7u);
    EXPECT_EQ(view->imagePosition(), 9u);
    EXPECT_TRUE(view->isHighlighted());
    EXPECT_EQ(view->cellSize().width, 0);
    EXPECT_EQ(view->cellSize().height, 0);
    EXPECT_EQ(view->titleRectForBounds(plat::Rect(0, 0, 90, 30)).size.width, 0);

    auto bitmap
        = plat::BitmapContext::create(nullptr, 90, 30, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    // With no widget to draw, the call must leave the bitmap as it was created: 90 × 30 = 2700
    // zero words.
    view->drawIntoContext(bitmap.get(), 1, 1);
    const auto* words = static_cast<const uint32_t*>(bitmap->data());
    // ASSERT rather than EXPECT stops at the first pixel that differs instead of reporting up to
    // 2700 failures.
    for (size_t i = 0; i < 90 * 30; ++i) ASSERT_EQ(words[i], 0u);
    EXPECT_FALSE(view->hasWidget());
    EXPECT_FALSE(view->isEmbedded());

    // The copy has to take its values from those the view keeps, as no widget exists to ask.
    auto copy = view->copy();
    EXPECT_EQ(copy->title(), "Play");
    EXPECT_EQ(copy->controlSize(), 7u);
}
