// Objects on a card: the undoable flags and their announcements, withdrawn capabilities, group
// objects announcing on every sharer, linked drop-off objects (cycles included), local copies,
// effects, and actions of older documents moved to the click event.
#include "NodeTestDoubles.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"

#include <functional>

namespace {

// A card object whose snap options it answers itself, as the snap-options unit will.
class ModelTestPiece : public KXConcreteCardObject, public KXMutableSnappingTargetUIDIdentification {
    QUOR_OBJECT(ModelTestPiece, KXConcreteCardObject)
public:
    // Hands out a borrowed pointer. The piece keeps its own reference in target_, and the result
    // is null until a target has been set.
    KXUID* dropOffTargetUID() override { return target_.get(); }
    void setDropOffTargetUID(KXUID* uid) override { target_ = uid; }
    // Reads a plain public field, so a test can withdraw and restore the capability in the middle
    // of its run without touching the stored draggable flag.
    bool canBeDraggable() override { return draggableCapability; }
    bool draggableCapability = true;

private:
    plat::Ref<KXUID> target_;
};

// The stack's card-group controller: shared node data by UID and who uses it.
class ModelTestGroups : public plat::Object,
                        public KXNodeDataProvider,
                        public KXNodeDataOwner,
                        public KXCardGroupObjectsController {
    QUOR_OBJECT(ModelTestGroups, plat::Object)
public:
    // Knows exactly one piece of node data. Any other UID, or a call before data has been filled
    // in, gives null. UIDs are compared by value with isEqual, not by pointer.
    KXNodeData* nodeDataWithUID(const KXUID* uid) override
    {
        return data && data->nodeDataUID()->isEqual(uid) ? data.get() : nullptr;
    }
    KXNodeUnit* nodeUnitWithUID(const KXUID*) override { return nullptr; }
    // Ignores the UID and returns the whole list, which is enough while the controller serves a
    // single piece of data.
    std::vector<plat::Ref<KXNode>> objectsWithNodeDataUID(const KXUID*) override { return sharers; }
    // Any sharer will do as the owning object. The first one is taken, and an empty list gives
    // null instead of reading front() of nothing.
    KXNode* anyOwningObjectForNodeData(const KXNodeData*) override
    {
        return sharers.empty() ? nullptr : sharers.front().get();
    }
    void makeGroupObject(plat::Object*) override { ++calls; }
    void makeNonGroupObject(plat::Object*) override { ++calls; }
    void removeGroupObject(plat::Object*) override { ++calls; }

    plat::Ref<KXNodeData> data;
    // Strong references. A node set up with this controller as its provider holds the controller
    // in turn, so a test that fills the list has to clear it before it ends, or the two keep each
    // other alive.
    std::vector<plat::Ref<KXNode>> sharers;
    int calls = 0;
};

// Gives every test a fresh document and lets it make changes as explicit undo groups. Changes that
// should count as a step go through act(). Objects reach the document's undo manager once they, or
// the card they sit on, have the document as support.
class ModelCardObject : public ::testing::Test {
protected:
    // With grouping by event off, no group is opened implicitly, so one act() is one undo step and
    // undo() takes back exactly that step.
    void SetUp() override { document->undoManager()->setGroupsByEvent(false); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Runs the change inside a single undo group. Several setters called in one change are
    // therefore undone together, and a change that registers nothing leaves no step behind, which
    // the tests rely on when they set a value again.
    void act(const std::function<void()>& change)
    {
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }
    plat::Ref<ModelTestPiece> piece() { return KXUserObject::defaultObject<ModelTestPiece>(); }
    // Builds a card holding the pieces in the given order and attaches it to the document. The
    // caller must keep the returned reference for as long as the pieces need their card.
    plat::Ref<KXUserObject> cardWith(std::initializer_list<plat::Ref<ModelTestPiece>> pieces)
    {
        KXNode::NodeArray children(pieces.begin(), pieces.end());
        auto card = KXNode::nodeWithChildren<KXUserObject>(children);
        card->setSupport(document.get());
        return card;
    }
    // Flattens the recorder into one string per announced attribute, made of the change number, a
    // space and the attribute's name. A notification that carries several attributes yields
    // several strings, in the order of arrival.
    std::vector<std::string> observed(NodeTestRecorder* recorder)
    {
        std::vector<std::string> out;
        for (const auto& entry : recorder->entries)
            for (const std::string& name : entry.attributes) out.push_back(std::to_string(entry.change) + " " + name);
        return out;
    }

    // Declared before the document, so it is constructed first and destroyed last. Objects
    // autoreleased while the document is torn down still have a pool.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
};

} // namespace

QUOR_DEFINE_CLASS(ModelTestPiece, "ModelTestPiece", [](plat::Class& c) {
    // The factory lets the class be instantiated from its class object, as the loading test does
    // when it passes classObject() together with a dictionary.
    c.setFactory([]() -> plat::Object* { return new ModelTestPiece(); });
    // Adoption is declared here as well as through C++ inheritance, because the runtime's class
    // description is separate from the C++ base list.
    c.adopt(KXMutableSnappingTargetUIDIdentification::protocol());
})
QUOR_DEFINE_CLASS(ModelTestGroups, "ModelTestGroups", [](plat::Class& c) {
    // All three roles are played by one object, so a test can hand the same controller to the
    // document, to the node data as owner and to the pieces as provider.
    c.adopt(KXNodeDataProvider::protocol());
    c.adopt(KXNodeDataOwner::protocol());
    c.adopt(KXCardGroupObjectsController::protocol());
})

TEST_F(ModelCardObject, EachFlagIsOneNamedUndoableStepBetweenItsAnnouncements)
{
    using Setter = void (KXConcreteCardObject::*)(bool);
    using Getter = bool (KXConcreteCardObject::*)();
    // Setter and getter are member pointers, so one loop body covers all the flags. Each value is
    // the opposite of the flag's initial state, since setting the initial state would be no step
    // and would announce nothing.
    const struct {
        Setter set;
        Getter get;
        bool value;
        const char* undoName;
        const plat::Protocol& attribute;
    } cases[] = {
        { &KXConcreteCardObject::setResizable, &KXConcreteCardObject::isResizable, true, "Resize in Player Change",
            KXCardObjectResizableAttribute::protocol() },
        { &KXConcreteCardObject::setRotatable, &KXConcreteCardObject::isRotatable, true, "Rotate in Player Change",
            KXCardObjectRotatableAttribute::protocol() },
        { &KXConcreteCardObject::setDraggable, &KXConcreteCardObject::isDraggable, true, "Drag in Player Change",
            KXCardObjectDraggableAttribute::protocol() },
        { &KXConcreteCardObject::setHidden, &KXConcreteCardObject::isHidden, true, "Toggle Object In Player Visibility",
            KXCardObjectHiddenAttribute::protocol() },
        { &KXConcreteCardObject::setLocked, &KXConcreteCardObject::isLocked, true, "Lock",
            KXCardObjectLockedAttribute::protocol() },
        { &KXConcreteCardObject::setDropOffOnly, &KXConcreteCardObject::isDropOffOnly, true,
            "Sends Actions on Drop Off Only in Player Change", KXCardObjectDropOffOnlyAttribute::protocol() },
        { &KXConcreteCardObject::setNoClick, &KXConcreteCardObject::isNoClick, true, "No Click Option",
            KXCardObjectNoClickAttribute::protocol() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.undoName);
        // A new piece for each case keeps flags set by earlier cases from influencing this one.
        auto object = piece();
        auto card = cardWith({ object });
        auto recorder = plat::make<NodeTestRecorder>();
        // Listens to the case's own attribute only. Other attributes that a setter may announce,
        // such as the selection knobs on locking, do not enter the count of two.
        object->addObserverSelectorOfChangesOfAttributeWithPriority(
            recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, &c.attribute, 0);
        act([&] { (object.get()->*c.set)(c.value); });
        EXPECT_EQ((object.get()->*c.get)(), c.value);
        EXPECT_EQ(undo()->undoActionName(), c.undoName);
        ASSERT_EQ(recorder->entries.size(), 2u);
        EXPECT_EQ(recorder->entries[0].change, KXAttributeWillChange);
        EXPECT_EQ(recorder->entries[1].change, KXAttributeDidChange);
        // The same value again is no step.
        undo()->removeAllActions();
        // The undo stack was emptied just before, so canUndo() can only be true if this repeated
        // set registered something.
        act([&] { (object.get()->*c.set)(c.value); });
        EXPECT_FALSE(undo()->canUndo());
        // Flips the flag back, for example locked from true to false, so that the following undo
        // has to bring back true.
        act([&] { (object.get()->*c.set)(!c.value); });
        undo()->undo();
        EXPECT_EQ((object.get()->*c.get)(), c.value);
        object->removeAttributeObserver(recorder.get());
    }
    // The undo name of locking depends on the direction, which the table above cannot show because
    // it checks the name for true only.
    auto object = piece();
    auto card = cardWith({ object });
    act([&] { object->setLocked(true); });
    act([&] { object->setLocked(false); });
    EXPECT_EQ(undo()->undoActionName(), "Unlock");
}

// A picture's border: each change is one undoable step between its announcements; the same value
// again (an equal colour, the unset colour's own included) is neither.
TEST_F(ModelCardObject, APicturesBorderChangesAreUndoableStepsBetweenTheirAnnouncements)
{
    auto picture = KXUserObject::defaultObject<KXImageObject>();
    auto card = KXNode::nodeWithChildren<KXUserObject>(KXNode::NodeArray { picture });
    card->setSupport(document.get());
    // Each case pairs a real change with one that sets the default value: no border, width 0,
    // black. The changed function tells whether the new value is in effect.
    const struct {
        const char* name;
        std::function<void()> change, same;
        std::function<bool()> changed;
        const plat::Protocol& attribute;
    } cases[] = {
        { "bordered", [&] { picture->setBordered(true); }, [&] { picture->setBordered(false); },
            [&] { return !picture->isBorderless(); }, KXBorderlessAttribute::protocol() },
        { "width", [&] { picture->setBorderWidth(3); }, [&] { picture->setBorderWidth(0); },
            [&] { return picture->borderWidth() == 3; }, KXBorderAttribute::protocol() },
        { "colour", [&] { picture->setBorderColor(plat::Color::createSRGB(1, 0, 0).get()); },
            [&] { picture->setBorderColor(plat::Color::createSRGB(0, 0, 0).get()); },
            [&] { return picture->borderColor()->isEqual(plat::Color::createSRGB(1, 0, 0).get()); },
            KXBorderAttribute::protocol() },
    };
    // The cases share one picture. Each ends by undoing its change, so the next case starts from
    // the defaults again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = plat::make<NodeTestRecorder>();
        picture->addObserverSelectorOfChangesOfAttributeWithPriority(
            recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, &c.attribute, 0);
        // The value it has already.
        const size_t steps = undo()->undoGroupCount();
        // Has to run before the real change, while the picture still has its default value. For
        // the colour a newly created black is passed, so equality must be judged by value and not
        // by identity.
        act(c.same);
        EXPECT_EQ(undo()->undoGroupCount(), steps);
        EXPECT_TRUE(recorder->entries.empty());

        act(c.change);
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(undo()->undoGroupCount(), steps + 1);
        ASSERT_EQ(recorder->entries.size(), 2u);
        EXPECT_EQ(recorder->entries[0].change, KXAttributeWillChange);
        EXPECT_EQ(recorder->entries[1].change, KXAttributeDidChange);

        // Cleared so that the two entries counted below come from the undo alone, which has to
        // announce the restored value just as the first change did.
        recorder->clear();
        undo()->undo();
        EXPECT_FALSE(c.changed());
        EXPECT_EQ(recorder->entries.size(), 2u);
        picture->removeAttributeObserver(recorder.get());
    }
}

// A new path set through the path model is announced with the size that goes with it, and turns
// the object into a shape or a line.
TEST_F(ModelCardObject, ANewPathIsAnnouncedWithItsSize)
{
    // Makes an open path with one segment from the origin, so the end point also gives the
    // expected size: a line to (10, 20) measures 10 by 20.
    auto line = [](plat::Point to) {
        auto path = plat::BezierPath::bezierPath();
        path->moveToPoint({ 0, 0 });
        path->lineToPoint(to);
        return path;
    };
    auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(line({ 50, 0 }).get(), { 20, 30 });
    ASSERT_TRUE(object);
    auto card = KXNode::nodeWithChildren<KXUserObject>(KXNode::NodeArray { object });
    card->setSupport(document.get());
    auto* geometry = plat::query<KXGeometryAttributes>(object.get());
    ASSERT_TRUE(geometry);
    struct Heard {
        uint32_t change;
        plat::Size size;
    };
    std::vector<Heard> heard;
    // The size is read inside the callback, at the moment of the announcement. Reading it after
    // the setter returned would not show whether observers already see the new size when they are
    // told of the new path.
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) {
            heard.push_back({ n->attributeChange(), geometry->size() });
        },
        KXActualAttributeChanges, &KXVectorGraphicsBezierPathAttribute::protocol(), object.get(), 0);
    // The order matters. Each case starts from the path the previous one left, so together they
    // pass through all four combinations of line and shape.
    const struct {
        const char* name;
        plat::Ref<plat::BezierPath> path;
        plat::Size size;
        bool shape;
    } cases[] = {
        { "line to shape", plat::BezierPath::bezierPathWithRect({ 0, 0, 80, 60 }), { 80, 60 }, true },
        { "shape to shape", plat::BezierPath::bezierPathWithRect({ 0, 0, 40, 30 }), { 40, 30 }, true },
        { "shape to line", line({ 10, 20 }), { 10, 20 }, false },
        { "line to line", line({ 30, 0 }), { 30, 0 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        act([&] { object->vg()->setQuorBezierPath(c.path.get()); });
        EXPECT_EQ(object->isQuorShape(), c.shape);
        // Exactly one pair is expected, also where the object changes between line and shape.
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].change, KXAttributeWillChange);
        EXPECT_EQ(heard[1].change, KXAttributeDidChange);
        // Only the second entry is compared with the new size, as the first one is announced
        // before the change. In the first case heard[1] has to report 80 by 60.
        EXPECT_EQ(heard[1].size, c.size);
    }
    // The callback refers to locals of this test, so it is stopped while they still exist.
    watch->invalidate();
}

TEST_F(ModelCardObject, DropOffOnlyClearsNoClickInsideItsOwnAnnouncements)
{
    auto object = piece();
    auto card = cardWith({ object });
    act([&] { object->setNoClick(true); });
    // Forgets the step that set no-click. The single undo further down then has only the drop-off
    // step to take back.
    undo()->removeAllActions();
    auto recorder = plat::make<NodeTestRecorder>();
    const plat::Protocol* attributes[]
        = { &KXCardObjectDropOffOnlyAttribute::protocol(), &KXCardObjectNoClickAttribute::protocol() };
    object->addObserverSelectorOfChangesOfAttributesWithPriority(
        recorder.get(), NodeTestRecorder::selector(), KXActualAttributeChanges, attributes, 0);
    act([&] { object->setDropOffOnly(true); });
    // The leading 1 is the will-change and the 2 the did-change. The no-click pair is nested
    // inside the drop-off pair, so an observer told that drop-off only did change already finds
    // no-click cleared.
    EXPECT_EQ(observed(recorder.get()),
        (std::vector<std::string> { "1 KXCardObjectDropOffOnlyAttribute", "1 KXCardObjectNoClickAttribute",
            "2 KXCardObjectNoClickAttribute", "2 KXCardObjectDropOffOnlyAttribute" }));
    EXPECT_FALSE(object->isNoClick());
    EXPECT_EQ(undo()->undoActionName(), "Sends Actions on Drop Off Only in Player Change");
    // One undo has to restore both flags, because clearing no-click belongs to the same step as
    // setting drop-off only.
    undo()->undo();
    EXPECT_FALSE(object->isDropOffOnly());
    EXPECT_TRUE(object->isNoClick());
    // No-click does not clear drop-off only.
    act([&] {
        // Drop-off only has to be set first. In the opposite order it would clear no-click itself,
        // and the test would say nothing about what setting no-click does.
        object->setDropOffOnly(true);
        object->setNoClick(true);
    });
    EXPECT_TRUE(object->isDropOffOnly());
    object->removeAttributeObserver(recorder.get());
}

TEST_F(ModelCardObject, AWithdrawnCapabilityHidesTheStoredFlag)
{
    // This piece has no card and no document. The flags can still be set and read without an undo
    // manager to register with.
    auto object = piece();
    object->setDraggable(true);
    object->draggableCapability = false;
    // The getter answers true only if the stored flag is set and the capability is present. The
    // data keeps its true throughout, so restoring the capability brings the old setting back
    // without another set.
    EXPECT_FALSE(object->isDraggable());
    EXPECT_TRUE(object->cardObjectData()->draggable());
    object->draggableCapability = true;
    EXPECT_TRUE(object->isDraggable());

    // Hiding hides in the player too; the player's showing leaves the stored flag.
    object->setHidden(true);
    EXPECT_TRUE(object->isHiddenInPlayer());
    // The player's state is separate from the stored flag: after this call the object is hidden in
    // the document but visible in the player.
    object->setHiddenInPlayer(false);
    EXPECT_TRUE(object->isHidden());
    EXPECT_FALSE(object->isHiddenInPlayer());
}

TEST_F(ModelCardObject, LockingAlsoAnnouncesTheSelectionKnobs)
{
    auto object = piece();
    auto recorder = plat::make<NodeTestRecorder>();
    // Observes the did-change only, so one announcement gives one entry and not a pair.
    object->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(), NodeTestRecorder::selector(),
        KXAttributeDidChange, &KXSelectionKnobsProviderAttribute::protocol(), 0);
    object->setLocked(true);
    EXPECT_EQ(recorder->entries.size(), 1u);
    object->removeAttributeObserver(recorder.get());
}

TEST_F(ModelCardObject, AGroupObjectsChangeReachesTheOtherSharersFirst)
{
    auto groups = plat::make<ModelTestGroups>();
    groups->data = plat::make<KXConcreteCardObjectData>();
    // The data finds its sharers through its owner. That is how a change made on one piece can be
    // announced on the others.
    groups->data->setOwner(groups.get());
    document->setCardGroupController(groups.get());
    auto here = plat::make<ModelTestPiece>(), there = plat::make<ModelTestPiece>();
    for (const auto& object : { here, there }) {
        // Both pieces are set up with the provider and the UID of the same data instead of getting
        // data of their own, so a flag set through one is read through the other.
        object->initWithExplicitNodeDataProviderSharedNodeDataUID(groups.get(), groups->data->nodeDataUID());
        object->setSupport(document.get());
        groups->sharers.emplace_back(object);
    }
    ASSERT_EQ(here->nodeData(), there->nodeData());

    std::vector<plat::Object*> order;
    // Observes one object and appends the object named by the notification. The returned observer
    // must be kept by the caller, as the observation lasts only while it is held.
    auto observe = [&](KXNode* object, const plat::Protocol& attribute) {
        return KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [&](KXAttributeNotification* n) { order.push_back(n->object()); }, KXAttributeDidChange, &attribute, object,
            0);
    };
    {
        auto a = observe(here.get(), KXCardObjectLockedAttribute::protocol());
        auto b = observe(there.get(), KXCardObjectLockedAttribute::protocol());
        act([&] { here->setLocked(true); });
        // The piece that was not touched comes first, although the observer on the changed piece
        // was registered earlier. The order comes from the announcing and not from registration.
        EXPECT_EQ(order, (std::vector<plat::Object*> { there.get(), here.get() }));
        EXPECT_TRUE(there->isLocked());
    }
    // What concerns the node alone stays with it.
    order.clear();
    auto a = observe(here.get(), KXNodeParentAttribute::protocol());
    auto b = observe(there.get(), KXNodeParentAttribute::protocol());
    // The parent belongs to a single node and not to the shared data, so the announcement must not
    // be passed on to the other sharer.
    here->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXNodeParentAttribute::protocol());
    EXPECT_EQ(order, (std::vector<plat::Object*> { here.get() }));
    // Detaches the pieces, which were attached to the document directly and not through a card.
    for (const auto& object : { here, there }) object->setSupport(nullptr);
    groups->sharers.clear(); // they hold the controller as their provider
}

TEST_F(ModelCardObject, LinkCyclesAreFollowedOnce)
{
    auto a = piece(), b = piece(), alone = piece();
    auto card = cardWith({ a, b, alone });
    // Builds two kinds of cycle: a and b point at each other, and alone points at itself.
    // Following targets without remembering visited objects would never end on either.
    a->setDropOffTargetUID(b->quorUID());
    b->setDropOffTargetUID(a->quorUID());
    alone->setDropOffTargetUID(alone->quorUID());
    EXPECT_EQ(a->dropOffObject(), b.get());
    EXPECT_TRUE(a->hasLinkedObjects());
    // From a the links lead to b and back to a. The start is not counted as its own linked object,
    // which leaves b alone.
    EXPECT_EQ(a->linkedObjects().size(), 1u);

    plat::Array copied;
    // Copies a and returns it, while the copies of its linked objects are placed in the array. The
    // false leaves node units out.
    plat::Ref<KXNode> copy = a->localCopyIncludingNodeUnitsCopiedLinkedObjects(false, &copied);
    ASSERT_EQ(copied.size(), 1u);
    auto* copyOfB = copied[0].asObject<ModelTestPiece>();
    ASSERT_TRUE(copyOfB);
    // The link is redirected to the copy of b, not to the original, so the copies do not depend on
    // the objects they were made from.
    EXPECT_TRUE(plat::objectCast<ModelTestPiece>(copy.get())->dropOffTargetUID()->isEqual(copyOfB->quorUID()));
    // The way back from b to a is dropped in the copy, so the copied pair is a plain chain and no
    // longer a cycle.
    EXPECT_FALSE(copyOfB->dropOffTargetUID());

    // Removal is tested on group objects, where it has to follow the links as well. Both
    // conversions form one step, which is not undone below.
    act([&] {
        a->makeGroupObject();
        alone->makeGroupObject();
    });
    // Removing a takes its linked b along, so of the three pieces only alone is left on the card.
    act([&] { a->removeFromQuorParent(); });
    EXPECT_EQ(card->quorCount(), 1u);
    act([&] { alone->removeFromQuorParent(); });
    EXPECT_EQ(card->quorCount(), 0u);
    // Two removals were made, so two undos are needed. The first brings back alone, the second a
    // and b together, which gives three again.
    undo()->undo();
    undo()->undo();
    EXPECT_EQ(card->quorCount(), 3u);
}

TEST_F(ModelCardObject, ALocalCopyOfAGroupObjectOwnsItsData)
{
    auto groups = plat::make<ModelTestGroups>();
    groups->data = plat::make<KXConcreteCardObjectData>();
    // The flag is set on the shared data directly, and the piece reports itself as a group object
    // because it reads that data.
    static_cast<KXConcreteCardObjectData*>(groups->data.get())->setGroupObjectFlag(true);
    auto object = plat::make<ModelTestPiece>();
    object->initWithExplicitNodeDataProviderSharedNodeDataUID(groups.get(), groups->data->nodeDataUID());
    groups->sharers.emplace_back(object);
    ASSERT_TRUE(object->isGroupObject());
    plat::Ref<KXNode> copy = object->localCopyIncludingNodeUnits(false);
    auto* piece = plat::objectCast<ModelTestPiece>(copy.get());
    ASSERT_TRUE(piece);
    // The copy has left the group: it names no shared data, its node data is its local data, and
    // both the data and the object have UIDs of their own. Changing the copy therefore cannot
    // reach the sharers of the original.
    EXPECT_FALSE(piece->sharedNodeDataUID());
    EXPECT_EQ(piece->nodeData(), piece->localNodeData());
    EXPECT_NE(piece->nodeData(), object->nodeData());
    EXPECT_FALSE(piece->nodeData()->nodeDataUID()->isEqual(object->nodeData()->nodeDataUID()));
    EXPECT_FALSE(piece->quorUID()->isEqual(object->quorUID()));
    groups->sharers.clear(); // it holds the controller as its provider
}

TEST_F(ModelCardObject, AnUnknownEffectKeepsItsSettingsForALaterKnownOne)
{
    // The defaults differ from the setting used below (10 against 4), so the check on inputRadius
    // can tell a kept setting from a default.
    KXEffect::registerEffect("ModelTestBlur", [] {
        auto effect = plat::make<KXEffect>();
        effect->setInputs({ { "inputRadius", 10 }, { "inputAngle", 0 } });
        return effect;
    });
    auto object = piece();
    auto card = cardWith({ object });
    // The name matches no registered effect. The object then has no effect to show, yet the change
    // is still a named step and the settings stay stored.
    act([&] { object->setQuorEffectNameSettings("NoSuchEffect", plat::Dictionary { { "inputRadius", 4 } }); });
    EXPECT_FALSE(object->hasEffectPerObject());
    EXPECT_EQ(undo()->undoActionName(), "Change Object Effect");
    // Changes only the name, on the data itself. The effect is then built from the stored settings
    // over its defaults: inputRadius is 4 as stored, and inputAngle, which was never set, stays at
    // the default 0.
    object->cardObjectData()->setEffectName("ModelTestBlur");
    ASSERT_TRUE(object->effectPerObject());
    EXPECT_EQ(object->effectPerObject()->valueForKey("inputRadius").asInt(), 4);
    EXPECT_EQ(object->effectPerObject()->valueForKey("inputAngle").asInt(), 0);
}

TEST_F(ModelCardObject, ActionsOfRetiredEventsRunOnClickAfterLoading)
{
    auto object = piece();
    auto hover = plat::make<KXAction>(), drop = plat::make<KXAction>(), both = plat::make<KXAction>();
    hover->setEvents(
        KXActionEventsOfTypes({ kKXDeprecatedMouseOverActionEventType, kKXDeprecatedDropOffActionEventType }));
    // Mixes a retired event with click. After loading, click must remain just once and the retired
    // event must be gone.
    drop->setEvents(KXActionEventsOfTypes({ kKXDeprecatedDropOffActionEventType, kKXClickActionEventType }));
    both->setEvents(KXActionEventsOfTypes({ kKXArriveActionEventType }));
    object->actor()->setActions({ hover, drop, both });
    // The conversion belongs to loading, so the object is written to a dictionary and read back.
    // The events are checked on the loaded object, not on the one set up above.
    plat::Ref<KXNode> read
        = KXNode::nodeWithDictionary(ModelTestPiece::classObject(), object->fullDictionaryRepresentation());
    auto* loaded = plat::objectCast<ModelTestPiece>(read.get());
    ASSERT_TRUE(loaded);
    auto actions = loaded->actor()->quorActions();
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0]->events(), KXActionEventsOfTypes({ kKXClickActionEventType }));
    EXPECT_EQ(actions[1]->events(), KXActionEventsOfTypes({ kKXClickActionEventType }));
    // Arrive is not a retired event, so loading leaves it as it is and does not turn it into
    // click.
    EXPECT_EQ(actions[2]->events(), KXActionEventsOfTypes({ kKXArriveActionEventType }));
}

TEST_F(ModelCardObject, ObjectsRefuseArriveAndLeaveAndCardObjectsTakeDropOff)
{
    auto plain = KXUserObject::defaultObject();
    auto object = piece();
    // Drop-off is the event on which the two kinds of object differ: the plain user object refuses
    // it and the card object accepts it. The table holds raw pointers, so both objects must
    // outlive it.
    const struct {
        KXUserObject* object;
        const char* event;
        bool supported;
    } cases[] = {
        { plain.get(), kKXArriveActionEventType, false },
        { plain.get(), kKXLeaveActionEventType, false },
        { plain.get(), kKXClickActionEventType, true },
        { plain.get(), kKXDeprecatedDropOffActionEventType, false },
        { object.get(), kKXDeprecatedDropOffActionEventType, true },
        { object.get(), kKXArriveActionEventType, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.object->supportsActionTypeForEvent("KXAction", c.event), c.supported)
            << c.object->className() << " " << c.event;
    // Without geometry, layout guides see nothing to keep to.
    EXPECT_EQ(object->quorLayoutInfluencingBoundingRect(), plat::Rect());
    // Although the rectangle and the transform are both defaults, the object still counts as
    // influencing layout. The flag alone does not tell whether there is any geometry.
    EXPECT_EQ(object->quorLayoutInfluencingTransform(), plat::AffineTransform());
    EXPECT_TRUE(object->isQuorInfluencingLayout());
    // The metadata index learns the name.
    object->setName("Ball");
    // The name is offered as text content, and this is the only attribute listed. Asking for
    // another one, such as the authors, gives an empty array and not an error.
    EXPECT_EQ(object->supportedMDAttributes(), std::vector<std::string> { "kMDItemTextContent" });
    EXPECT_EQ(object->valuesForMDAttribute("kMDItemTextContent"), plat::Array { plat::Value("Ball") });
    EXPECT_TRUE(object->valuesForMDAttribute("kMDItemAuthors").empty());
}
