#include "basekit/views/NSEViewsLoading.h"
#include "basekit/views/NSEWindow.h"
#include "basekit/views/NSView+NSEViewPartial.h"
#include "platform/graphics/Geometry.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

class FlippedView : public View {
public:
    bool isFlipped() const override { return true; }
};

void expectTransform(const AffineTransform& t, const AffineTransform& want)
{
    EXPECT_NEAR(t.a, want.a, 1e-9);
    EXPECT_NEAR(t.b, want.b, 1e-9);
    EXPECT_NEAR(t.c, want.c, 1e-9);
    EXPECT_NEAR(t.d, want.d, 1e-9);
    EXPECT_NEAR(t.tx, want.tx, 1e-9);
    EXPECT_NEAR(t.ty, want.ty, 1e-9);
}

} // namespace

TEST(ViewExtensions, TransformsBetweenViews)
{
    auto root = View::create(Rect(0, 0, 400, 300));
    auto scaled = View::create(Rect(10, 20, 200, 100));
    scaled->setBounds(Rect(0, 0, 100, 50));
    root->addSubview(scaled.get());
    expectTransform(NSEViewAffineTransformToView(*scaled, scaled.get()), transformIdentity());
    expectTransform(NSEViewAffineTransformToView(*scaled, nullptr), AffineTransform { 2, 0, 0, 2, 10, 20 });
    // Relative to its own frame the scaled view keeps only its scale.
    expectTransform(NSEViewBoundsAffineTransform(*scaled), AffineTransform { 2, 0, 0, 2, 0, 0 });
    EXPECT_EQ(NSEViewUnrotatedBounds(*scaled), Rect(0, 0, 100, 50));

    // A flipped, rotated view: the bounds transform takes out both, so its unrotated bounds
    // are its bounds.
    auto flipped = make<FlippedView>();
    flipped->setFrame(Rect(50, 60, 80, 40));
    flipped->setFrameRotation(30);
    root->addSubview(flipped.get());
    expectTransform(NSEViewBoundsAffineTransform(*flipped), transformIdentity());
    Rect unrotated = NSEViewUnrotatedBounds(*flipped);
    EXPECT_NEAR(unrotated.origin.x, 0, 1e-9);
    EXPECT_NEAR(unrotated.origin.y, 0, 1e-9);
    EXPECT_NEAR(unrotated.size.width, 80, 1e-9);
    EXPECT_NEAR(unrotated.size.height, 40, 1e-9);

    // A view of no size has nothing to divide by and answers its bounds.
    auto empty = View::create(Rect(5, 5, 0, 0));
    empty->setBounds(Rect(0, 0, 0, 0));
    root->addSubview(empty.get());
    EXPECT_EQ(NSEViewUnrotatedBounds(*empty), Rect(0, 0, 0, 0));
}

TEST(ViewExtensions, TheScreenWithTheLargerShareWins)
{
    const std::vector<Rect> frames = { Rect(0, 0, 100, 100), Rect(100, 0, 100, 100), Rect(0, 100, 200, 100) };
    struct Case {
        Rect rect;
        long preferred;
        long want;
    } cases[] = {
        { Rect(10, 10, 20, 20), -1, 0 }, // held by the first
        { Rect(110, 10, 20, 20), 0, 1 }, // the preferred screen does not hold it
        { Rect(10, 10, 20, 20), 2, 0 }, { Rect(80, 10, 40, 20), -1, 0 }, // 20 × 20 on each: the earlier
        { Rect(70, 10, 40, 20), -1, 0 }, // 30 on the first, 10 on the second
        { Rect(90, 10, 40, 20), -1, 1 }, // 10 and 30
        { Rect(10, 90, 20, 20), -1, 0 }, // 20 × 10 on the first and on the third: the earlier
        { Rect(500, 500, 10, 10), -1, -1 }, // on no screen
        { Rect(100, 10, 0, 10), -1, -1 }, // an empty rectangle meets nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSEScreenIndexForRect(frames, c.rect, c.preferred), c.want)
            << c.rect.origin.x << "," << c.rect.origin.y << " " << c.rect.size.width << "x" << c.rect.size.height;
}

TEST(ViewExtensions, ShadowChildStyles)
{
    struct {
        uint64_t window, child;
    } cases[]
        = { { 1 | 2, 1 }, { 0, 0 }, { 4, 1 }, { 8, 1 }, { 1, 1 }, { 2 | 16, 1 | 16 }, { 1 | 2 | 4 | 8 | 32, 1 | 32 } };
    for (const auto& c : cases) EXPECT_EQ(NSEWindow::shadowChildStyle(c.window), c.child) << c.window;
}

TEST(ViewExtensions, BelowFoundation833TheBackingConversionsAreAdded)
{
    static int number = 0;
    auto fresh = [](const char* name) {
        auto* cls = new Class(std::string(name) + std::to_string(number++), &Object::classObject());
        Class::registerClass(cls);
        return cls;
    };
    struct Case {
        double version;
        size_t window, view, screen;
    } cases[] = { { 700, 4, 6, 2 }, { 832, 4, 6, 2 }, { 833, 0, 0, 0 }, { NSEFoundationVersionNumber, 0, 0, 0 } };
    for (const Case& c : cases) {
        EXPECT_EQ(NSEWindowLoad(*fresh("BasekitLoadingWindow"), c.version), c.window) << c.version;
        EXPECT_EQ(NSEViewLoad(*fresh("BasekitLoadingView"), c.version), c.view) << c.version;
        EXPECT_EQ(NSEScreenLoad(*fresh("BasekitLoadingScreen"), c.version), c.screen) << c.version;
    }
    // A view table entry converts like the view does.
    Class* cls = fresh("BasekitLoadingRealView");
    ASSERT_EQ(NSEViewLoad(*cls, 700), 6u);
    auto root = View::create(Rect(0, 0, 100, 100));
    auto view = View::create(Rect(10, 20, 30, 30));
    root->addSubview(view.get());
    const Value argument(Point(1, 2));
    Value converted = NSEViewLoadingTable()[0].implementation(*view, std::span<const Value>(&argument, 1));
    EXPECT_EQ(converted.asPoint(), Point(11, 22));
}
