// The canvas hit tester of interactive views and its hit-testing items: the player's limit to the
// card, rectangle tests under editor interfaces, items made again when an object's hit tester or
// hidden state changes, and a tester without a rendering view.
#include "NodeTestDoubles.h"
#include "RenderTestSupport.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXHitTestingCanvasItem.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/render/KXView.h"
#include "platform/graphics/Geometry.h"

#include <gtest/gtest.h>
#include <limits>

using plat::Point;
using plat::Rect;
using plat::Ref;

namespace {

// Covers one rectangle of user space (minimum edges in, maximum edges out).
class RectHitTester : public KXQuorImplementation, public KXUserObjectHitTestingImplementation {
    QUOR_OBJECT(RectHitTester, KXQuorImplementation)
public:
    RectHitTester(plat::Object* object, Rect area)
        : KXQuorImplementation(object)
        , area(area)
    {
    }
    bool hitTestUserPoint(Point point) override { return plat::rectContainsPoint(area, point); }
    bool hitTestUserRect(Rect rect) override { return plat::rectIntersectsRect(area, rect); }
    Rect area;
};

// A card object whose hit tester (for any hit-testing interface) covers `area`; none while
// `answers` is false. Counts the hit testers it hands out.
class HitObject : public KXNode {
    QUOR_OBJECT(HitObject, KXNode)
public:
    bool isLeaf() const override { return true; }
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override
    {
        if (!interface.conformsTo(KXUserObjectHitTesting::protocol())) return KXNode::queryNewQuorInterface(interface);
        if (!answers) return nullptr;
        ++handedOut;
        return plat::autoreleased(plat::make<RectHitTester>(this, area));
    }
    Rect area;
    bool answers = true;
    int handedOut = 0;
};

// Zooms by 2 and moves by (10, 20).
class ZoomedView : public KXView {
public:
    Ref<KXAffineTransform> userSpaceToViewSpaceTransform() const override
    {
        return KXAffineTransform::transformWithQuorCGAffineTransform(plat::AffineTransform { 2, 0, 0, 2, 10, 20 });
    }
};

class ViewContext : public plat::Object, public KXCanvasLayerContext {
    QUOR_OBJECT(ViewContext, plat::Object)
public:
    ViewContext()
        : view_(plat::make<ZoomedView>())
    {
        view_->initWithFrame({ 0, 0, 1400, 1000 });
    }
    plat::View* renderingView() const override { return view_.get(); }
    KXCanvasHitTester* canvasHitTester() const override { return nullptr; }
    KXActionExecutionManager* actionExecutionManager() const override { return nullptr; }
    plat::Object* actionExecutionContext() const override { return nullptr; }

private:
    Ref<ZoomedView> view_;
};

} // namespace

QUOR_DEFINE_CLASS(RectHitTester, "CanvasHitTesterTestRectHitTester",
    [](plat::Class& c) { c.adopt(KXUserObjectHitTestingImplementation::protocol()); })
QUOR_DEFINE_CLASS(HitObject, "CanvasHitTesterTestHitObject")
QUOR_DEFINE_CLASS(ViewContext, "CanvasHitTesterTestViewContext")

namespace {

// A 640 × 480 card of three objects; `low` and `high` overlap, `low` reaches past the card's
// right edge, `apart` lies alone at the left.
class CanvasHitTesterTest : public NodeTestBase {
protected:
    void SetUp() override
    {
        plat::query<KXMutableSizeAttributes>(card.get())->setSize({ 640, 480 });
        low->area = Rect(560, 100, 120, 100);
        high->area = Rect(500, 150, 100, 100);
        apart->area = Rect(10, 10, 50, 50);
        for (KXNode* child : { apart.get(), low.get(), high.get() }) card->insertChildAtIndex(child, card->quorCount());
    }
    void TearDown() override
    {
        tester = nullptr;
        card = nullptr;
        NodeTestBase::TearDown();
    }
    void makeTester(const plat::Protocol* interface, bool rootFirst = false)
    {
        tester = plat::make<KXCanvasHitTester>(rootFirst ? nullptr : interface);
        tester->setCanvasLayerContext(context.get());
        tester->setRootNode(card.get());
        if (rootFirst) tester->setHitTestingInterface(interface);
    }
    // User space to the zoomed view.
    static Point inView(Point user) { return { user.x * 2 + 10, user.y * 2 + 20 }; }
    static Rect inView(Rect user) { return { inView(user.origin), { user.size.width * 2, user.size.height * 2 } }; }
    std::vector<plat::Object*> nodesIn(Rect viewRect)
    {
        std::vector<plat::Object*> nodes;
        for (const auto& node : tester->hitTestNodesInRect(viewRect)) nodes.push_back(node.get());
        return nodes;
    }
    plat::Object* itemOf(KXNode* node) { return tester->canvasItemForNodeIfExists(node); }

    Ref<ViewContext> context = plat::make<ViewContext>();
    Ref<KXNode> card = KXNode::node<NodeTestCard>();
    Ref<HitObject> apart = KXNode::node<HitObject>();
    Ref<HitObject> low = KXNode::node<HitObject>();
    Ref<HitObject> high = KXNode::node<HitObject>();
    Ref<KXCanvasHitTester> tester;
};

TEST_F(CanvasHitTesterTest, ThePlayerInterfaceLimitsHitsToTheCardRectangle)
{
    makeTester(&KXUserObjectInteractiveHitTesting::protocol());
    // `low` reaches to 680 in user space, past the card's 640.
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(620, 120))), low.get());
    EXPECT_NE(tester->hitTesterForNodePoint(low.get(), inView(Point(620, 120))), nullptr);
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(650, 120))), nullptr);
    EXPECT_EQ(tester->hitTesterForNodePoint(low.get(), inView(Point(650, 120))), nullptr);
    // The card's maximum edge is outside, its minimum edge inside.
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(640, 120))), nullptr);
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(10, 10))), apart.get());
    // The hit tester itself stays reachable without a point, and is the object's own.
    plat::Object* hitTester = tester->hitTesterForNode(low.get());
    ASSERT_NE(hitTester, nullptr);
    EXPECT_EQ(hitTester->quorObject(), low.get());
    EXPECT_TRUE(tester->hasHitTesterForNode(low.get()));

    // Points that are no numbers or lie far away are outside the card.
    const double inf = std::numeric_limits<double>::infinity();
    for (Point bad : { Point(std::nan(""), 200), Point(inf, 200), Point(-inf, -inf), Point(1e300, 1e300) })
        EXPECT_EQ(tester->hitTestNodeAtPoint(bad), nullptr);

    // Rectangles are an editor's question.
    EXPECT_EQ(tester->queryQuorInterface(KXCanvasEditorHitTesting::protocol()), nullptr);
    EXPECT_EQ(tester->queryQuorInterface(KXCanvasHitTesting::protocol()), tester.get());
    EXPECT_TRUE(nodesIn(inView(Rect(0, 0, 640, 480))).empty());
}

TEST_F(CanvasHitTesterTest, AnEditorInterfaceTestsRectanglesWithoutACardLimit)
{
    // Set before the root node: the root is never taken as the limit.
    makeTester(&KXImageObjectHitTesting::protocol());
    EXPECT_EQ(tester->queryQuorInterface(KXCanvasEditorHitTesting::protocol()), tester.get());
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(650, 120))), low.get());
    // Of two overlapping objects the later child wins a point; a rectangle lists both in
    // children order.
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(580, 180))), high.get());
    EXPECT_EQ(nodesIn(inView(Rect(570, 160, 20, 20))), (std::vector<plat::Object*> { low.get(), high.get() }));
    EXPECT_EQ(
        nodesIn(inView(Rect(0, 0, 700, 300))), (std::vector<plat::Object*> { apart.get(), low.get(), high.get() }));
    EXPECT_EQ(nodesIn(inView(Rect(650, 110, 5, 5))), (std::vector<plat::Object*> { low.get() }));
    EXPECT_TRUE(nodesIn(inView(Rect(300, 300, 10, 10))).empty());
    EXPECT_TRUE(nodesIn(inView(Rect(570, 160, 0, 20))).empty());

    // Switching to the player's interface afterwards changes the hit testers, not the limit.
    tester->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(650, 120))), low.get());
    EXPECT_EQ(tester->queryQuorInterface(KXCanvasEditorHitTesting::protocol()), nullptr);
}

TEST_F(CanvasHitTesterTest, AChangedHitTesterOrHiddenStateMakesANewItem)
{
    makeTester(&KXUserObjectInteractiveHitTesting::protocol());
    for (const plat::Protocol* attribute :
        { &KXUserObjectHitTesterAttribute::protocol(), &KXCardObjectHiddenAttribute::protocol() }) {
        SCOPED_TRACE(attribute->name());
        ASSERT_NE(tester->hitTestNodeAtPoint(inView(Point(550, 200))), nullptr);
        ASSERT_NE(tester->hitTesterForNode(apart.get()), nullptr);
        Ref<plat::Object> highItem(itemOf(high.get()));
        Ref<plat::Object> apartItem(itemOf(apart.get()));
        ASSERT_TRUE(highItem && apartItem);

        high->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
        EXPECT_EQ(itemOf(high.get()), nullptr);
        EXPECT_EQ(itemOf(apart.get()), apartItem.get());
        int before = high->handedOut;
        EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(550, 200))), high.get());
        EXPECT_EQ(high->handedOut, before + 1);
        EXPECT_NE(itemOf(high.get()), highItem.get());
    }

    // An object that hands out no hit tester is asked once, and again after it announces one.
    apart->answers = false;
    apart->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXUserObjectHitTesterAttribute::protocol());
    EXPECT_FALSE(tester->hasHitTesterForNode(apart.get()));
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(20, 20))), nullptr);
    apart->answers = true;
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(20, 20))), nullptr);
    apart->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXUserObjectHitTesterAttribute::protocol());
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(20, 20))), apart.get());
}

TEST_F(CanvasHitTesterTest, TheSameInterfaceKeepsTheItemsAndAnotherDropsThem)
{
    makeTester(&KXUserObjectInteractiveHitTesting::protocol());
    tester->hitTestNodeAtPoint(inView(Point(20, 20)));
    Ref<plat::Object> item(itemOf(apart.get()));
    ASSERT_TRUE(item);
    tester->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
    EXPECT_EQ(itemOf(apart.get()), item.get());
    tester->setHitTestingInterface(&KXUserObjectEditorHitTesting::protocol());
    EXPECT_TRUE(tester->registeredCanvasItems().empty());

    // A new root node drops the items too, and the old card's children are no longer followed.
    tester->hitTestNodeAtPoint(inView(Point(20, 20)));
    auto other = KXNode::node<NodeTestCard>();
    tester->setRootNode(other.get());
    EXPECT_TRUE(tester->registeredCanvasItems().empty());
    EXPECT_EQ(tester->hitTestNodeAtPoint(inView(Point(20, 20))), nullptr);
    apart->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXCardObjectHiddenAttribute::protocol());
    tester->setRootNode(nullptr);
}

TEST_F(CanvasHitTesterTest, WithoutARenderingViewEveryItemAnswersYes)
{
    tester = plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol());
    tester->setRootNode(card.get());
    // No card limit either: the topmost object takes any point.
    EXPECT_EQ(tester->hitTestNodeAtPoint(Point(5000, -5000)), high.get());
    EXPECT_NE(tester->hitTesterForNodePoint(apart.get(), Point(5000, -5000)), nullptr);

    auto item = plat::make<KXHitTestingCanvasItem>(tester->hitTesterForNode(apart.get()));
    EXPECT_TRUE(item->hitTestPointInCanvasLayer(Point(5000, 5000), tester.get()));
    EXPECT_TRUE(item->hitTestRectInCanvasLayer(Rect(5000, 5000, 1, 1), tester.get()));
    EXPECT_TRUE(item->hitTestPointInCanvasLayer(Point(5000, 5000), nullptr));

    tester->setHitTestingInterface(&KXUserObjectEditorHitTesting::protocol());
    EXPECT_EQ(nodesIn(Rect(-100, -100, 1, 1)), (std::vector<plat::Object*> { apart.get(), low.get(), high.get() }));

    // With a view, the item converts to user space and asks its hit tester.
    tester->setCanvasLayerContext(context.get());
    EXPECT_FALSE(item->hitTestPointInCanvasLayer(Point(5000, 5000), tester.get()));
    EXPECT_TRUE(item->hitTestPointInCanvasLayer(inView(Point(20, 20)), tester.get()));
    EXPECT_TRUE(item->hitTestRectInCanvasLayer(inView(Rect(55, 55, 10, 10)), tester.get()));
    EXPECT_FALSE(item->hitTestRectInCanvasLayer(inView(Rect(60, 60, 10, 10)), tester.get()));
    // Items answer their object's node through their hit tester.
    EXPECT_EQ(item->queryQuorInterface(KXNodeAttributes::protocol()), apart.get());
}

// A card view that counts the changes of its hit-testing interface.
class InterfaceCountingCardView : public KXCardView {
    QUOR_OBJECT(InterfaceCountingCardView, KXCardView)
public:
    void didChangeHitTestingInterface() override { ++changes; }
    int changes = 0;
};

} // namespace

QUOR_DEFINE_CLASS(InterfaceCountingCardView, "CanvasHitTesterTestInterfaceCountingCardView")

TEST(CanvasHitTesterOfView, MadeOnFirstUseWithTheViewsInterfaceItFollowsTheViewsCard)
{
    // The card's visualizations are handed out autoreleased; they go with this pool.
    plat::AutoreleasePool pool;
    RenderTestScreen screen;
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize({ 640, 480 });
    auto first = KXUserObject::defaultObject<KXCard>();
    auto second = KXUserObject::defaultObject<KXCard>();
    stack->addChild(first.get());
    stack->addChild(second.get());

    auto view = plat::make<InterfaceCountingCardView>();
    view->initWithFrame(Rect(0, 0, 640, 480));
    view->setCard(first.get());
    view->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
    EXPECT_EQ(view->changes, 1);
    Ref<KXCanvasHitTester> tester(view->canvasHitTester());
    ASSERT_TRUE(tester);
    EXPECT_EQ(view->canvasHitTester(), tester.get());
    EXPECT_EQ(tester->context(), static_cast<KXCanvasLayerContext*>(view.get()));
    EXPECT_EQ(tester->rootNode(), first.get());
    EXPECT_EQ(tester->hitTestingInterface(), &KXUserObjectInteractiveHitTesting::protocol());

    view->setCard(second.get());
    EXPECT_EQ(tester->rootNode(), second.get());
    view->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
    EXPECT_EQ(view->changes, 1);
    view->setHitTestingInterface(&KXUserObjectEditorHitTesting::protocol());
    EXPECT_EQ(view->changes, 2);
    EXPECT_EQ(tester->hitTestingInterface(), &KXUserObjectEditorHitTesting::protocol());

    // The view goes first: the hit tester no longer names it as its context.
    view = nullptr;
    EXPECT_EQ(tester->context(), nullptr);
    tester->setRootNode(nullptr);
}
