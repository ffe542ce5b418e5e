// The view extensions around the cache: the way without a cache, marking a subview tree for
// display, enabling what a view holds, and walking and emptying the subview tree.
#include "RenderTestSupport.h"
#include "deckcore/util/ui/NSView+KXExtensions.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

namespace {

// 40 × 20: its lower half blue, its upper half red.
class HalvesView : public plat::View {
    QUOR_OBJECT(HalvesView, plat::View)
public:
    void drawRect(plat::Rect) override
    {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        context->setRGBFillColor(0, 0, 1, 1);
        context->fillRect({ 0, 0, 40, 10 });
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect({ 0, 10, 40, 10 });
    }
};
QUOR_DEFINE_CLASS(HalvesView, "ViewExtensionsTestHalvesView")

// 'r', 'b', '0' (transparent) or '?' for the pixel at (x, y), y up.
char colourAt(plat::BitmapContext* bitmap, size_t x, size_t y)
{
    auto p = renderTestPixelAtPoint(bitmap, x, y);
    if (p[3] == 0) return '0';
    if (p[3] == 255 && p[2] == 255 && p[1] == 0 && p[0] == 0) return 'r';
    if (p[3] == 255 && p[2] == 0 && p[1] == 0 && p[0] == 255) return 'b';
    return '?';
}

plat::Ref<plat::View> viewAt(plat::Rect frame, plat::View* superview = nullptr)
{
    auto view = plat::View::create(frame);
    if (superview) superview->addSubview(view.get());
    return view;
}

} // namespace

TEST(ViewExtensions, DrawingWithoutCacheKeepsTheGraphicsState)
{
    auto view = plat::make<HalvesView>();
    view->setFrame({ 5, 5, 40, 20 });
    const plat::Rect destination { 20, 20, 40, 20 };
    for (bool flipped : { false, true }) {
        SCOPED_TRACE(flipped ? "flipped" : "upright");
        auto bitmap = renderTestBitmap(100, 60);
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        const plat::AffineTransform before = bitmap->getCTM();
        quorDrawInRectWithoutCache(*view, destination, view->frame(), flipped);
        EXPECT_EQ(bitmap->getCTM(), before);
        // Upright: red over blue; flipped within the destination: blue over red.
        EXPECT_EQ(colourAt(bitmap.get(), 30, 35), flipped ? 'b' : 'r');
        EXPECT_EQ(colourAt(bitmap.get(), 30, 25), flipped ? 'r' : 'b');
        EXPECT_EQ(colourAt(bitmap.get(), 19, 25), '0');
        EXPECT_EQ(colourAt(bitmap.get(), 61, 25), '0');
        // What is drawn next lands where an untouched context puts it.
        bitmap->setRGBFillColor(1, 0, 0, 1);
        bitmap->fillRect({ 0, 0, 1, 1 });
        EXPECT_EQ(colourAt(bitmap.get(), 0, 0), 'r');
        EXPECT_EQ(colourAt(bitmap.get(), 0, 59), '0');
    }
}

TEST(ViewExtensions, DrawingWithoutCacheTakesThePartOfTheFrameAsked)
{
    auto view = plat::make<HalvesView>();
    view->setFrame({ 5, 5, 40, 20 });
    auto bitmap = renderTestBitmap(40, 20);
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    // The upper half of the view, stretched over the whole bitmap.
    quorDrawInRectWithoutCache(*view, { 0, 0, 40, 20 }, { 5, 15, 40, 10 }, false);
    EXPECT_EQ(colourAt(bitmap.get(), 1, 1), 'r');
    EXPECT_EQ(colourAt(bitmap.get(), 38, 18), 'r');
    // Nothing for empty or non-finite rectangles.
    auto untouched = renderTestBitmap(40, 20);
    plat::CurrentGraphicsContextScope second(untouched.get());
    quorDrawInRectWithoutCache(*view, { 0, 0, 0, 20 }, view->frame(), false);
    quorDrawInRectWithoutCache(*view, { 0, 0, 40, 20 }, { 0, 0, NAN, 10 }, true);
    EXPECT_EQ(colourAt(untouched.get(), 20, 10), '0');
}

TEST(ViewExtensions, ABitmapCanBeMadeForCaching) { EXPECT_TRUE(shouldUseOffscreenWindow(*plat::View::create({}))); }

TEST(ViewExtensions, MarkingForDisplayReachesTheSubviewsTheRectangleMeets)
{
    auto root = viewAt({ 0, 0, 200, 200 });
    auto inside = viewAt({ 40, 40, 100, 100 }, root.get());
    auto outside = viewAt({ 150, 150, 20, 20 }, root.get());
    // In `inside`'s coordinates the rectangle is (10, 10, 10, 10).
    auto met = viewAt({ 5, 5, 10, 10 }, inside.get());
    // Meets the rectangle only as the root sees it.
    auto missed = viewAt({ 50, 50, 10, 10 }, inside.get());
    for (plat::View* v : { root.get(), inside.get(), outside.get(), met.get(), missed.get() })
        v->setNeedsDisplay(false);

    quorSetNeedsDisplayInRect(*root, { 50, 50, 10, 10 });
    EXPECT_TRUE(root->needsDisplay());
    EXPECT_TRUE(inside->needsDisplay());
    EXPECT_TRUE(met->needsDisplay());
    EXPECT_FALSE(outside->needsDisplay());
    EXPECT_FALSE(missed->needsDisplay());
}

TEST(ViewExtensions, EnablingReachesControlsAndLabelsThroughPlainViews)
{
    auto root = plat::make<plat::Control>();
    auto box = viewAt({ 0, 0, 100, 100 }, root.get());
    auto control = plat::make<plat::Control>();
    auto nested = plat::make<plat::Control>();
    auto label = plat::make<plat::Label>("Name");
    box->addSubview(control.get());
    box->addSubview(label.get());
    // A control's own subviews are its business.
    control->addSubview(nested.get());

    setQuorEnabled(*root, false, false);
    EXPECT_TRUE(root->isEnabled());
    EXPECT_FALSE(control->isEnabled());
    EXPECT_TRUE(nested->isEnabled());
    ASSERT_TRUE(label->textColor());

    setQuorEnabled(*root, false);
    EXPECT_FALSE(root->isEnabled());

    setQuorEnabled(*root, true);
    EXPECT_TRUE(root->isEnabled());
    EXPECT_TRUE(control->isEnabled());
    EXPECT_FALSE(label->textColor());
}

TEST(ViewExtensions, DeepestSubviewAndRemovingEverySubview)
{
    auto root = viewAt({ 0, 0, 100, 100 });
    EXPECT_EQ(&quorDeepestSubview(*root), root.get());
    auto first = viewAt({}, root.get());
    auto last = viewAt({}, root.get());
    auto firstChild = viewAt({}, first.get());
    EXPECT_EQ(&quorDeepestSubview(*root), last.get());
    auto lastChild = viewAt({}, last.get());
    EXPECT_EQ(&quorDeepestSubview(*root), lastChild.get());

    quorRemoveAllSubviews(*root);
    EXPECT_TRUE(root->subviews().empty());
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(last->superview(), nullptr);
    EXPECT_EQ(lastChild->superview(), last.get());
}
