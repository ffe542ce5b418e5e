// Headlines, model half: the glyph path of the text (empty for an empty text, every glyph of a
// text taller than the box), the stroke colour of the outline switch, the outline setters as
// undoable steps, the fill's thumbnail swatch.
#include "deckcore/document/KXDocument.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXHeadlineObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/LayoutManager.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The members are destroyed in reverse order: the headline, then the document, then the pool, so
// what the tests autorelease is let go after both.
class HeadlineObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // act() opens and closes each group by hand. Grouping by event is off so that no group of
        // the run loop's wraps around it.
        document->undoManager()->setGroupsByEvent(false);
        plat::query<KXMutableGeometryAttributes>(headline.get())->setSize({ 200, 30 });
        headline->setWidthSetByUser(true);
        headline->setHeightSetByUser(true);
        // The size and its two user-set flags are in place before the headline gets its document.
        // The box stays 200 × 30 for each test.
        headline->setSupport(document.get());
    }
    void TearDown() override { headline->setSupport(nullptr); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Runs the change as one undo group and tells whether it registered a step. The old steps are
    // removed first, so a true answer can only come from this change. A setter given the value it
    // already has leaves the group empty, and the answer is false.
    bool act(const std::function<void()>& change)
    {
        undo()->removeAllActions();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXHeadlineObject> headline = KXUserObject::defaultObject<KXHeadlineObject>();
};

} // namespace

TEST_F(HeadlineObject, TheGlyphPathHoldsEveryGlyphOfTheTextAndNoneOfAnEmptyOne)
{
    // An empty text still gives a path object. Callers get an empty path, not null.
    plat::BezierPath* empty = headline->bezierPath();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    // The width is set before the path is built, because the path carries it as its line width.
    headline->setOutlineWidth(3);
    act([&] { headline->text()->quorReplaceTextWithStringUndoActionName("One", {}); });
    plat::Ref<plat::BezierPath> one(headline->bezierPath());
    ASSERT_FALSE(one->isEmpty());
    EXPECT_EQ(one->lineWidth(), 3);

    // Ten lines in a box 30 points high: the last line's glyphs are there, far below the box.
    act([&] { headline->text()->quorReplaceTextWithStringUndoActionName("1\n2\n3\n4\n5\n6\n7\n8\n9\nLast", {}); });
    plat::Ref<plat::BezierPath> tall(headline->bezierPath());
    // 100 is more than three times the box's height of 30, so a path cut off at the box could not
    // pass.
    EXPECT_GT(tall->bounds().size.height, 100);
    // The shared layout manager is left attached to nothing.
    EXPECT_EQ(KXHeadlineObject::sharedRenderingLayoutManager()->textStorage(), nullptr);
}

TEST_F(HeadlineObject, TheOutlineIsStrokedOnlyWhileItIsOnAndItsSettersAreSteps)
{
    auto blue = plat::Color::createSRGB(0, 0, 1);
    headline->setOutlineColor(blue.get());
    // While the outline is off the stroke colour is fully transparent, yet the outline colour
    // itself is kept, as the next line shows by pointer.
    EXPECT_EQ(headline->strokeColor()->alpha(), 0);
    EXPECT_EQ(headline->quorOutlineColor().get(), blue.get());

    EXPECT_TRUE(act([&] { headline->setQuorOutlineEnabled(true); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Outline Availability");
    EXPECT_EQ(headline->strokeColor(), blue.get());
    EXPECT_FALSE(act([&] { headline->setQuorOutlineEnabled(true); }));

    // A different colour object with equal components is no change: the setter compares values,
    // not pointers.
    EXPECT_FALSE(act([&] { headline->setQuorOutlineColor(plat::Color::createSRGB(0, 0, 1).get()); }));
    EXPECT_TRUE(act([&] { headline->setQuorOutlineColor(plat::Color::createSRGB(1, 0, 0).get()); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Outline Color");
    // act() emptied the stack before the colour change, so this undo takes back the colour alone.
    // The outline stays on, which the last check of this test needs.
    undo()->undo();
    EXPECT_EQ(headline->quorOutlineColor().get(), blue.get());

    headline->setOutlineWidth(2);
    // A difference of 0.0005 counts as the same width and registers nothing, while going from 2 to
    // 4 is a step.
    EXPECT_FALSE(act([&] { headline->setQuorOutlineWidth(2.0005f); }));
    EXPECT_TRUE(act([&] { headline->setQuorOutlineWidth(4); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Outline Width");

    // The object-level outline is the headline's; the characters' outline stays the text's.
    EXPECT_EQ(plat::query<KXHeadlineObjectAttributes>(headline.get()),
        static_cast<KXHeadlineObjectAttributes*>(headline.get()));
    EXPECT_FALSE(plat::query<KXTextObjectAttributes>(headline.get())->isQuorOutlineEnabled());
}

TEST_F(HeadlineObject, TheThumbnailIsACentredSwatchKeptPerSize)
{
    auto fill = plat::make<KXColor>();
    fill->setClear(false);
    fill->setStartColor(plat::Color::createSRGB(1, 0, 0, 1));
    act([&] { headline->setQuorBackgroundGraphicsCopyObject(fill.get(), true); });
    EXPECT_TRUE(headline->fillGraphics());

    plat::Ref<plat::PlatformImage> square = headline->quorBackgroundThumbnailForSize({ 60, 60 });
    // Asking again for the same size must return the very same image, not an equal one.
    EXPECT_EQ(headline->quorBackgroundThumbnailForSize({ 60, 60 }).get(), square.get());
    auto* rep = dynamic_cast<plat::GraphicsImageRep*>(square->bestRepresentation());
    ASSERT_TRUE(rep && rep->cgImage());
    // Each pixel is one number with alpha in its top byte, so a shift by 24 leaves the alpha and
    // 0xFFFF0000 is opaque red. The index is row · 60 + column: row 10, column 59 is pixel 659.
    const std::vector<uint32_t> pixels = rep->cgImage()->copyPremultipliedPixels();
    ASSERT_EQ(pixels.size(), 3600u);
    // A 60 × 40 swatch: rows 10 to 49 filled across, 10 empty rows above and below.
    for (size_t row : { 0u, 9u, 50u, 59u }) EXPECT_EQ(pixels[row * 60 + 30] >> 24, 0u) << "row " << row;
    for (size_t row : { 10u, 30u, 49u }) {
        EXPECT_EQ(pixels[row * 60 + 0], 0xFFFF0000u) << "row " << row;
        EXPECT_EQ(pixels[row * 60 + 59], 0xFFFF0000u) << "row " << row;
    }

    plat::Ref<plat::PlatformImage> wide = headline->quorBackgroundThumbnailForSize({ 90, 20 });
    EXPECT_NE(wide.get(), square.get());
    // Only the last size asked for is kept: the wide image has taken the place of the square one.
    EXPECT_EQ(headline->backgroundThumbnail(), wide.get());
    // New fill graphics drop the thumbnail.
    act([&] { headline->setQuorBackgroundGraphicsCopyObject(nullptr, false); });
    EXPECT_EQ(headline->backgroundThumbnail(), nullptr);
}
