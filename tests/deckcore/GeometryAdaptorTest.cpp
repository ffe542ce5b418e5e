// The geometry behaviour adaptor (what an edit becomes under the object's behaviour and limits)
// and the applier that writes it.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"

#include <cmath>
#include <numbers>

// A card object with every geometry unit, its own size limits and behaviour flags set by the test.
class AdaptorTestObject : public KXNode,
                          public KXResizingBehaviorSubattributes,
                          public KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(AdaptorTestObject, KXNode)
public:
    bool isLeaf() const override { return true; }
    // The geometry behaviour unit is not served without the resizing one, so both are listed. The
    // size and geometry units hold the values that the tests edit.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
            { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
    }
    KXAttributeObserving* attributeObservingController() override { return this; }
    // Returns the field as it stands, so a test sets the limits by assigning a string. The class
    // definition below registers this getter and the next one by name.
    std::string quorSizeMinValue() const { return minSize; }
    std::string quorSizeMaxValue() const { return maxSize; }

    bool canBreakSizeAspectRatio() const override { return breakSizeRatio; }
    bool canResizeHorizontally() const override { return resizeH; }
    bool canResizeVertically() const override { return resizeV; }
    bool prefersResizingToScaling() const override { return prefersResizing; }
    bool canBreakSizeScaleAspectRatio() const override { return true; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return true; }
    bool canRotate() const override { return rotate; }
    bool canMoveHorizontally() const override { return moveH; }
    bool canMoveVertically() const override { return moveV; }

    // Width first, then height. The default minimum is read back from the adaptor as a size of 10
    // by 10.
    std::string minSize = "{10, 10}", maxSize = "{100, 100}";
    // Tests change these flags while they hold an adaptor and expect its next call to follow, so
    // the answers must be read afresh for each edit.
    bool breakSizeRatio = true, resizeH = true, resizeV = true, prefersResizing = true, rotate = true, moveH = true,
         moveV = true;
};
// Inheriting the two interfaces supplies the C++ overrides. Adopting their protocols tells the
// runtime class that its objects answer for their own permissions.
QUOR_DEFINE_CLASS(AdaptorTestObject, "AdaptorTestObject", [](plat::Class& c) {
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.method("quorSizeMinValue", &AdaptorTestObject::quorSizeMinValue);
    c.method("quorSizeMaxValue", &AdaptorTestObject::quorSizeMaxValue);
})

namespace {

struct AdaptorFixture {
    // Must stay declared before the object: members are initialised in declaration order, and the
    // object's initialiser takes this pointer. Destruction runs the other way, so the object goes
    // first.
    plat::Ref<NodeTestSupport> support = plat::make<NodeTestSupport>();
    plat::Ref<AdaptorTestObject> object;
    // Borrowed from the object, not owned; it must not be used once the fixture is gone.
    KXMutableGeometryAttributes* geometry = nullptr;

    // The starting size goes straight to the geometry, past the adaptor's limits, which is how a
    // test gets a width of 0 under a minimum of 10. With undo on, that write is an edit too and
    // needs a group of its own, so the stack already holds one step when the test begins.
    explicit AdaptorFixture(plat::Size size, bool undoable = false)
        : object(KXNode::rootNodeWithChildrenSupport<AdaptorTestObject>({}, undoable ? support.get() : nullptr))
    {
        geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        if (undoable) support->undo->beginUndoGrouping();
        geometry->setSize(size);
        if (undoable) support->undo->endUndoGrouping();
    }
    // Goes through the object's interface query, so it also tests that lookup. The result is a
    // plain pointer that the caller does not own.
    KXGenericGeometryBehaviorAdaptor* adaptor() const
    {
        return plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
            object->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    }
};

// Ratios are worked in single precision: 100 · (120 / 100) is 120 within a float step.
void expectSize(plat::Size actual, plat::Size expected)
{
    // Near 120 neighbouring floats are about 0.000008 apart, so this tolerance allows a few
    // rounding steps but still catches a wrong clamp.
    EXPECT_NEAR(actual.width, expected.width, 1e-4);
    EXPECT_NEAR(actual.height, expected.height, 1e-4);
}

} // namespace

class GeometryAdaptorTest : public NodeTestBase { };

TEST_F(GeometryAdaptorTest, TheObjectHandsOutOneAdaptorWithAnApplierThatLivesWithItsHolders)
{
    AdaptorFixture f({ 50, 25 });
    KXGenericGeometryBehaviorAdaptor* adaptor = f.adaptor();
    ASSERT_NE(adaptor, nullptr);
    EXPECT_EQ(f.adaptor(), adaptor);
    EXPECT_EQ(adaptor->minSize(), (plat::Size { 10, 10 }));
    // Keeping this reference matters: the next query must give the same applier while somebody
    // holds it, and comparing addresses would prove nothing if the first had already been freed.
    auto applier = adaptor->queryGeometryBehaviorApplier();
    ASSERT_TRUE(applier);
    EXPECT_EQ(adaptor->queryGeometryBehaviorApplier().get(), applier.get());

    // Without behaviour attributes there is nothing to adapt with.
    auto plain = KXNode::node<NodeTestSized>();
    EXPECT_EQ(plain->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()), nullptr);
    EXPECT_FALSE(KXGenericGeometryBehaviorAdaptor::adaptorWithQuorObject(plain.get()));
}

TEST_F(GeometryAdaptorTest, ClampsKeepTheRatioOrGiveTheCurrentSize)
{
    using A = KXGenericGeometryBehaviorAdaptor;
    const plat::Size mn { 10, 10 }, mx { 100, 100 };
    struct Case {
        plat::Size from, to, expected;
    };
    // The first row is 2:1, so capping the width at 100 gives a height of 50. In the second, a
    // width of 10 would leave the height at 5, so the height's minimum decides: 10 high, 20 wide.
    // In the fourth, a width of 10 needs a height of 120, past the maximum of 100.
    const Case proportional[] = {
        { { 50, 25 }, { 300, 150 }, { 100, 50 } }, { { 50, 25 }, { 8, 4 }, { 20, 10 } },
        { { 50, 25 }, { 60, 30 }, { 60, 30 } },
        { { 5, 60 }, { 4, 48 }, { 5, 60 } }, // at the minimum width it would be too tall
        { { 0, 25 }, { 300, 150 }, { 0, 25 } }, // no ratio to keep
    };
    for (const Case& c : proportional)
        EXPECT_EQ(A::adaptResizingProportionallyFromSize(c.from, c.to, mn, mx, nullptr), c.expected)
            << c.to.width << "x" << c.to.height;
    // Width may change and height may not: 300 is cut to 100, while the height stays at 25
    // whatever was asked for.
    EXPECT_EQ(A::adaptResizingUnproportionallyFromSize({ 50, 25 }, { 300, 1 }, true, false, mn, mx, nullptr),
        (plat::Size { 100, 25 }));
}

TEST_F(GeometryAdaptorTest, AspectRatioRequestsAndRules)
{
    AdaptorFixture f({ 100, 100 });
    // Raised before the adaptor is first asked for; under the default maximum of 100 the targets
    // of 200 and 120 would be cut and the rules could not be told apart.
    f.object->maxSize = "{500, 500}";
    KXGenericGeometryBehaviorAdaptor* a = f.adaptor();
    ASSERT_NE(a, nullptr);
    // The width would grow by 2 and the height by 1.2. The smaller change applies 1.2 to both
    // sides and gives 120 by 120; the larger one applies 2 and gives 200 by 200.
    expectSize(a->adaptResizingTo({ 200, 120 }, KXAspectRatioMaintainingRequestAlways,
                   KXAspectRatioMaintainingRuleSmallerChange, nullptr),
        { 120, 120 });
    EXPECT_EQ(a->adaptResizingTo({ 200, 120 }, KXAspectRatioMaintainingRequestAlways,
                  KXAspectRatioMaintainingRuleLargerChange, nullptr),
        (plat::Size { 200, 200 }));
    EXPECT_EQ(
        a->adaptResizingTo({ 200, 120 }, KXAspectRatioMaintainingRequestNever, 0, nullptr), (plat::Size { 200, 120 }));
    // The preference decides request 0; request 1 inverts it.
    auto* behavior = plat::query<KXMutableGeometryBehaviorAttributes>(f.object.get());
    behavior->setPrefersToMaintainSizeAspectRatio(true);
    // Rule 0 gives the same result here as the smaller-change rule above.
    expectSize(a->adaptResizingTo({ 200, 120 }, KXAspectRatioMaintainingRequestPreferred, 0, nullptr), { 120, 120 });
    EXPECT_EQ(a->adaptResizingTo({ 200, 120 }, KXAspectRatioMaintainingRequestInverted, 0, nullptr),
        (plat::Size { 200, 120 }));

    // An object that keeps its ratio and may resize one way only does not change size at all.
    f.object->breakSizeRatio = false;
    f.object->resizeV = false;
    // Changing the width alone would break the ratio and the height is fixed, so the size stays
    // even though the request is not to keep the ratio.
    EXPECT_EQ(
        a->adaptResizingTo({ 200, 120 }, KXAspectRatioMaintainingRequestNever, 0, nullptr), (plat::Size { 100, 100 }));
    // One that may break it keeps the height it may not change.
    f.object->breakSizeRatio = true;
    EXPECT_EQ(a->adaptSize({ 70, 12 }, nullptr), (plat::Size { 70, 100 }));

    // A zero-width object: request 3 answers it as it is, request 2 resizes within the bounds.
    AdaptorFixture flat({ 0, 40 });
    EXPECT_EQ(flat.adaptor()->adaptResizingTo({ 30, 300 }, KXAspectRatioMaintainingRequestAlways, 0, nullptr),
        (plat::Size { 0, 40 }));
    // This fixture has the default limits again: 30 lies within them and 300 is cut to 100.
    EXPECT_EQ(flat.adaptor()->adaptResizingTo({ 30, 300 }, KXAspectRatioMaintainingRequestNever, 0, nullptr),
        (plat::Size { 30, 100 }));
}

TEST_F(GeometryAdaptorTest, PinnedAxesAndResizingAgainstScaling)
{
    AdaptorFixture f({ 40, 40 });
    f.object->moveH = f.object->moveV = false;
    KXGenericGeometryBehaviorAdaptor* a = f.adaptor();
    plat::Size size;
    // Filled with nines so that an identity result shows the call wrote it, rather than left it
    // alone.
    plat::AffineTransform t { 9, 9, 9, 9, 9, 9 };
    // Growing about the far corner would shift the origin by -20 on both axes. Neither axis may
    // move, so the resize is refused.
    a->adaptResizingToAboutRelativePoint({ 60, 60 }, { 1, 1 }, 2, 0, nullptr, &size, &t);
    EXPECT_EQ(size, (plat::Size { 40, 40 }));
    EXPECT_EQ(t, plat::AffineTransform {});
    // About the origin corner nothing has to move, so the same target is accepted. The transform
    // output may be null.
    a->adaptResizingToAboutRelativePoint({ 60, 60 }, { 0, 0 }, 2, 0, nullptr, &size, nullptr);
    EXPECT_EQ(size, (plat::Size { 60, 60 }));

    // Preferring resizing but told not to follow the preference: the frame scales, the size stays.
    f.object->moveH = f.object->moveV = true;
    a->adaptResizingFrameBy({ 2, 2 }, { 0, 0 }, false, 2, 0, nullptr, &size, &t, nullptr);
    EXPECT_EQ(size, (plat::Size { 40, 40 }));
    EXPECT_EQ(t, (plat::AffineTransform { 2, 0, 0, 2, 0, 0 }));
    // The size doubles from 40, not from the 60 worked out earlier: these calls compute a result
    // and leave the geometry as it was.
    a->adaptResizingFrameBy({ 2, 2 }, { 0, 0 }, true, 2, 0, nullptr, &size, &t, nullptr);
    EXPECT_EQ(size, (plat::Size { 80, 80 }));
    EXPECT_EQ(t, plat::AffineTransform {});
    // A frame target in displayed units: the maximum bounds the displayed size.
    f.geometry->setAffineTransform({ 2, 0, 0, 2, 0, 0 });
    // With a scale of 2, the limit of 100 displayed units allows a size of 50. The width of 500 is
    // cut to that, and the height of 100 just fits.
    a->adaptResizingFrameTo({ 500, 100 }, { 0, 0 }, true, 2, 0, nullptr, false, &size, &t);
    EXPECT_EQ(size, (plat::Size { 50, 50 }));
}

// An undo manager whose naming of steps made of several changes is switched off.
class NamingOffUndoManager : public plat::UndoManager {
    QUOR_OBJECT(NamingOffUndoManager, plat::UndoManager)
public:
    // Found through its registration below; the free function of the same name must then answer
    // false for this manager.
    bool isMultipleActionsNameEnabled() const { return false; }
};
QUOR_DEFINE_CLASS(NamingOffUndoManager, "NamingOffUndoManager", [](plat::Class& c) {
    c.method("isMultipleActionsNameEnabled", &NamingOffUndoManager::isMultipleActionsNameEnabled);
})

TEST_F(GeometryAdaptorTest, AMoveNamesItsStepAgainWhenUndone)
{
    for (bool namingOn : { true, false }) {
        SCOPED_TRACE(namingOn ? "naming on" : "naming off");
        AdaptorFixture f({ 10, 20 }, true);
        if (!namingOn) {
            // Swapped in after the fixture's first edit, whose step stays with the old manager.
            // Grouping by event is turned off so that the test's own groups mark the steps.
            f.support->undo = plat::make<NamingOffUndoManager>();
            f.support->undo->setGroupsByEvent(false);
        }
        // Must be bound after the swap, or it would refer to the replaced manager.
        auto& undo = *f.support->undo;
        EXPECT_EQ(isMultipleActionsNameEnabled(&undo), namingOn);
        auto applier = f.adaptor()->queryGeometryBehaviorApplier();
        undo.beginUndoGrouping();
        applier->moveBy({ 10, 5 });
        undo.endUndoGrouping();
        EXPECT_EQ(undo.undoActionName(), "Move");

        // Undone, the geometry names its own inverse "Transformation"; the registered name comes after it.
        undo.undo();
        EXPECT_EQ(f.geometry->offset(), (plat::Size { 0, 0 }));
        EXPECT_EQ(undo.redoActionName(), namingOn ? "Move" : "Transformation");
        undo.redo();
        EXPECT_EQ(f.geometry->offset(), (plat::Size { 10, 5 }));
    }
}

TEST_F(GeometryAdaptorTest, TheApplierWritesAdaptedEditsUnderTheirUndoNames)
{
    AdaptorFixture f({ 10, 20 }, true);
    auto applier = f.adaptor()->queryGeometryBehaviorApplier();
    ASSERT_TRUE(applier);
    auto& undo = *f.support->undo;
    // Gives each edit a group of its own, so that the action name read afterwards belongs to that
    // edit and one undo takes back just that edit.
    auto step = [&](auto edit) {
        undo.beginUndoGrouping();
        edit();
        undo.endUndoGrouping();
    };

    f.object->moveV = false;
    step([&] { applier->moveBy({ 10, 10 }); });
    EXPECT_EQ(f.geometry->offset(), (plat::Size { 10, 0 }));
    EXPECT_EQ(undo.undoActionName(), "Move");
    f.object->moveV = true;

    step([&] { applier->rotateBy(std::numbers::pi / 2, { 0, 0 }); });
    EXPECT_EQ(undo.undoActionName(), "Rotation");
    // The frame's bounding box, not the offset, goes to the point.
    step([&] { applier->moveFrameBoundingRectOriginTo({ 0, 0 }); });
    plat::Rect box = f.geometry->frameBoundingRect();
    EXPECT_NEAR(box.origin.x, 0, 1e-4);
    EXPECT_NEAR(box.origin.y, 0, 1e-4);
    // Turned a quarter, the 10 by 20 object is 20 wide and extends to the left of its offset, so
    // the offset must be 20 for the box to start at 0.
    EXPECT_NEAR(f.geometry->horizontalOffset(), 20, 1e-4);

    step([&] { applier->flipHorizontally(); });
    EXPECT_EQ(undo.undoActionName(), "Horizontal Flip");
    EXPECT_TRUE(f.geometry->isFlippedHorizontally());
    // Asking for the flip it already has does nothing and names nothing.
    undo.removeAllActions();
    step([&] { applier->setFlippedHorizontally(true); });
    EXPECT_FALSE(undo.canUndo());

    // A height scale keeps the width scale.
    step([&] { applier->sizeScaleTo({ 3, 1 }, { 0, 0 }, KXAspectRatioMaintainingRequestNever); });
    // Keeping the ratio here would have doubled the width scale too, from 3 to 6.
    step([&] { applier->heightScaleTo(2, { 0, 0 }, KXAspectRatioMaintainingRequestNever); });
    EXPECT_EQ(undo.undoActionName(), "Scale");
    EXPECT_NEAR(f.geometry->widthScale(), 3, 1e-5);
    EXPECT_NEAR(f.geometry->heightScale(), 2, 1e-5);

    // An object that may not rotate keeps its rotation under a whole new transform.
    f.object->rotate = false;
    const float rotation = f.geometry->rotationAngle();
    // The matrix asks for no rotation and an offset of 5, 6. The offset is taken and the angle is
    // not.
    step([&] { applier->setAffineTransform({ 1, 0, 0, 1, 5, 6 }); });
    EXPECT_NEAR(f.geometry->rotationAngle(), rotation, 1e-5);
    EXPECT_EQ(f.geometry->offset(), (plat::Size { 5, 6 }));

    step([&] { applier->resizeTo({ 30, 30 }, { 0, 0 }, KXAspectRatioMaintainingRequestNever); });
    EXPECT_EQ(undo.undoActionName(), "Resize");
    EXPECT_EQ(f.geometry->size(), (plat::Size { 30, 30 }));
    // Takes back the resize alone. The size returns to the fixture's 10 by 20 because the scale
    // steps changed the transform, not the size.
    undo.undo();
    EXPECT_EQ(f.geometry->size(), (plat::Size { 10, 20 }));
}
