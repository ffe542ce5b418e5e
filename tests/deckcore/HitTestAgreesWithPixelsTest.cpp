// The player finds the object under a point from what the object really draws: for 2,000 points
// of the hit-testing scene (half of them near an object's edge), the card view's canvas hit
// tester names exactly the object the Cairo reference names, and nothing outside the card.
#include "HitTestScene.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace hittestscene;

namespace {

int indexOf(const Scene& scene, plat::Object* node)
{
    if (!node) return -1;
    for (size_t i = 0; i < scene.objects.size(); ++i)
        if (scene.objects[i].get() == node) return int(i);
    return -2; // something that is no object of the card
}

TEST(HitTestAgreesWithPixels, ThePlayersHitsAreTheObjectsDrawnUnderThePoint)
{
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    Scene scene;
    const Reference reference(scene.items, scene.keysTransparentColor());
    const std::vector<plat::Point> points = scenePoints(reference.items());

    // Every object is the answer somewhere, and some points reach none.
    std::vector<size_t> expectedCounts(scene.objects.size() + 1);
    for (plat::Point point : points) ++expectedCounts[size_t(reference.expectedHit(point) + 1)];
    for (size_t count : expectedCounts) EXPECT_GT(count, 0u);

    for (float zoom : { 1.0f, 2.0f }) {
        SCOPED_TRACE(zoom);
        auto view = KXCardView::create(plat::Rect(0, 0, kCardWidth * zoom, kCardHeight * zoom));
        view->setZoomFactor(zoom);
        view->setCard(scene.card.get());
        view->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
        KXCanvasHitTester* tester = view->canvasHitTester();
        ASSERT_TRUE(tester);

        size_t wrong = 0;
        std::ostringstream firstWrong;
        for (plat::Point point : points) {
            const int expected = reference.expectedHit(point);
            const int found
                = indexOf(scene, tester->hitTestNodeAtPoint(view->convertPointFromUserSpaceToViewSpace(point)));
            if (found == expected) continue;
            if (++wrong <= 10)
                firstWrong << " (" << point.x << ", " << point.y << "): " << found << " for " << expected << ";";
        }
        EXPECT_EQ(wrong, 0u) << "points answered wrongly of " << points.size() << ", first:" << firstWrong.str();
        view->setCard(nullptr);
    }
}

} // namespace
