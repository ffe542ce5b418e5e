// The resizing and geometry behaviour units and what they serve.
#include "NodeTestDoubles.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXMutableGeometryBehaviorAttributesImplementation.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"

// An object with both behaviour units and no restrictions.
class BehaviorTestFree : public KXNode {
    QUOR_OBJECT(BehaviorTestFree, KXNode)
public:
    bool isLeaf() const override { return true; }
    // Lists no size or geometry unit: the permissions and preferences can be served without any
    // geometry to apply them to.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
            { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
    }
};
// Adopts neither subattribute protocol, so the units have no answers from the class and fall back
// to their defaults.
QUOR_DEFINE_CLASS(BehaviorTestFree, "BehaviorTestFree")

// An object whose class restricts what it may do.
class BehaviorTestRestricted : public BehaviorTestFree,
                               public KXResizingBehaviorSubattributes,
                               public KXGeometryBehaviorSubattributes {
    // The units come from the base class, so any difference in the answers is due to the overrides
    // below.
    QUOR_OBJECT(BehaviorTestRestricted, BehaviorTestFree)
public:
    KXAttributeObserving* attributeObservingController() override { return this; }
    // Together with a width that may change and a height that may not, this is the combination
    // under which the geometry adaptor leaves the size alone.
    bool canBreakSizeAspectRatio() const override { return false; }
    bool canResizeHorizontally() const override { return true; }
    bool canResizeVertically() const override { return false; }
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return false; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return false; }
};
// The base class does not adopt these protocols, so they have to be adopted here for the overrides
// to count as the object's own answers.
QUOR_DEFINE_CLASS(BehaviorTestRestricted, "BehaviorTestRestricted", [](plat::Class& c) {
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})

// Only a geometry behaviour unit.
class BehaviorTestNoResizing : public KXNode {
    QUOR_OBJECT(BehaviorTestNoResizing, KXNode)
public:
    bool isLeaf() const override { return true; }
    // Leaves out the resizing role on purpose; the query for the geometry behaviour must then give
    // null.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
    }
};
QUOR_DEFINE_CLASS(BehaviorTestNoResizing, "BehaviorTestNoResizing")

class GeometryBehaviorTest : public NodeTestBase { };

TEST_F(GeometryBehaviorTest, CapabilitiesComeFromTheClassAndDefaultToEverything)
{
    auto free = KXNode::node<BehaviorTestFree>();
    auto* behavior = plat::query<KXMutableGeometryBehaviorAttributes>(free.get());
    ASSERT_NE(behavior, nullptr);
    // Collects the scale, flip, skew, rotate and move permissions in one value. The size
    // permissions are not part of it and are checked separately below.
    const KXGeometryPermissions all = KXGeometryPermissionsOf(behavior);
    EXPECT_TRUE(all.canBreakSizeScaleAspectRatio && all.canScaleHorizontally && all.canScaleVertically
        && all.canFlipHorizontally && all.canFlipVertically && all.canSkew && all.canRotate && all.canMoveHorizontally
        && all.canMoveVertically);
    EXPECT_TRUE(
        behavior->canBreakSizeAspectRatio() && behavior->canResizeHorizontally() && behavior->canResizeVertically());
    // Permissions default to true but preferences to false: an object without rules may do
    // anything and asks for nothing special.
    EXPECT_FALSE(behavior->prefersResizingToScaling());
    EXPECT_FALSE(behavior->prefersToMaintainSizeAspectRatio());
    EXPECT_FALSE(behavior->prefersToMaintainSizeScaleAspectRatio());

    auto restricted = KXNode::node<BehaviorTestRestricted>();
    auto* limited = plat::query<KXGeometryBehaviorAttributes>(restricted.get());
    ASSERT_NE(limited, nullptr);
    // Apart from the rotation check at the end, each answer here is the opposite of the default
    // seen above, so it can only have come from the class.
    EXPECT_FALSE(limited->canBreakSizeAspectRatio());
    EXPECT_FALSE(limited->canResizeVertically());
    EXPECT_TRUE(limited->prefersResizingToScaling());
    EXPECT_FALSE(limited->canFlipHorizontally());
    EXPECT_FALSE(limited->canSkew());
    EXPECT_FALSE(limited->canMoveVertically());
    EXPECT_TRUE(limited->canRotate());

    // The geometry behaviour needs the resizing behaviour.
    auto noResizing = KXNode::node<BehaviorTestNoResizing>();
    EXPECT_EQ(plat::query<KXGeometryBehaviorAttributes>(noResizing.get()), nullptr);
}

TEST_F(GeometryBehaviorTest, PreferencesAnnounceStoreAndUndo)
{
    // Passed to the root node to give its edits an undo manager. Declared before the node, it is
    // also released after it.
    auto support = plat::make<NodeTestSupport>();
    auto node = KXNode::rootNodeWithChildrenSupport<BehaviorTestFree>({}, support.get());
    auto* behavior = plat::query<KXMutableGeometryBehaviorAttributes>(node.get());
    ASSERT_NE(behavior, nullptr);
    auto recorder = plat::make<NodeTestRecorder>();
    // The order matters: index 1 is the scale preference, which the check on the recorded
    // attributes relies on.
    const plat::Protocol* watched[] = { &KXSizeAspectRatioMaintainingPreferenceAttribute::protocol(),
        &KXSizeScaleAspectRatioMaintainingPreferenceAttribute::protocol() };
    node->addObserverSelectorOfChangesOfAttributesWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, watched, 0);

    // The size preference announces and adds an undo step even for its current value...
    support->undo->beginUndoGrouping();
    behavior->setPrefersToMaintainSizeAspectRatio(false);
    support->undo->endUndoGrouping();
    // A single call leaves two records, although the value was false before and after.
    EXPECT_EQ(recorder->entries.size(), 2u);
    EXPECT_EQ(support->undo->undoActionName(), "Change Sizing Kind");
    // ...the scale preference does nothing for its current value.
    recorder->clear();
    // Both the recorder and the undo stack are emptied, so anything found after the next call must
    // come from it. No group is opened, since that call should register nothing.
    support->undo->removeAllActions();
    behavior->setPrefersToMaintainSizeScaleAspectRatio(false);
    EXPECT_TRUE(recorder->entries.empty());
    EXPECT_FALSE(support->undo->canUndo());

    support->undo->beginUndoGrouping();
    behavior->setPrefersToMaintainSizeScaleAspectRatio(true);
    support->undo->endUndoGrouping();
    ASSERT_EQ(recorder->entries.size(), 2u);
    // Both attributes are watched, but the record names just the one that was set.
    EXPECT_EQ(recorder->entries[0].attributes, names({ watched[1] }));
    EXPECT_EQ(support->undo->undoActionName(), "Change Scaling Kind");
    EXPECT_TRUE(behavior->prefersToMaintainSizeScaleAspectRatio());
    support->undo->undo();
    EXPECT_FALSE(behavior->prefersToMaintainSizeScaleAspectRatio());
    // The recorder is declared after the node and so released before it; it is taken off while
    // both still exist.
    node->removeAttributeObserver(recorder.get());

    // Stored after the UID; loads back; a copy is a new unit with the preference.
    auto unit = plat::make<KXGeometryBehaviorNodeUnit>();
    // The key is written even when the preference has its default value.
    EXPECT_EQ(extraDictionaryRepresentation(unit.get())["prefersToMaintainSizeScaleAspectRatio"], plat::Value(false));
    // Set to true before the round trip, because a loaded false could not be told from the
    // default.
    unit->setPrefersToMaintainSizeScaleAspectRatio(true);
    auto loaded = objectWithExtraDictionary<KXGeometryBehaviorNodeUnit>(extraDictionaryRepresentation(unit.get()));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->prefersToMaintainSizeScaleAspectRatio());
    // The source is a temporary that is gone after this statement, so the copy must stand on its
    // own when it is read. It has the default preference, as its source did.
    auto copy = plat::staticCast<KXResizingBehaviorNodeUnit>(plat::make<KXResizingBehaviorNodeUnit>()->copyObject());
    EXPECT_FALSE(copy->prefersToMaintainSizeAspectRatio());
}
