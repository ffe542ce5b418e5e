// The effect object: undoable name and value changes that announce only real changes, centres
// that follow the object's size, loading that applies the stored values after making the effect,
// style copies without the name, no actor; and the effect placeholder layer asking for a rebuild
// when the effect name changes.
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/effects/KXEffectObject.h"
#include "deckcore/effects/KXEffectObjectData.h"
#include "deckcore/effects/KXGenericEffectPlaceholderRenderLayer.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Vector.h"
#include "platform/runtime/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Keys for the shared effect registry, spelled after the test so that they do not collide with
// other registered names.
constexpr const char* kCentred = "EffectObjectTestCentred";
constexpr const char* kPlain = "EffectObjectTestPlain";

// Two effects of the registry's base kind for the test's length: one with a centre and a radius,
// one with a radius only.
struct RegisteredTestEffects {
    // Each factory builds a new effect on every call, so inputs changed in one test do not reach
    // another. The inputs set here act as the defaults: radius 10 with a centre, radius 3 without.
    RegisteredTestEffects()
    {
        KXEffect::registerEffect(kCentred, [] {
            auto effect = plat::make<KXEffect>();
            // The centre starts at the origin, which is not the middle of the test object, so the
            // centring test can tell an adjusted centre from an untouched one.
            effect->setInputs(
                { { "inputCenter", plat::Value(plat::Vector::create(0, 0)) }, { "inputRadius", plat::Value(10.0) } });
            return effect;
        });
        KXEffect::registerEffect(kPlain, [] {
            auto effect = plat::make<KXEffect>();
            effect->setInputs({ { "inputRadius", plat::Value(3.0) } });
            return effect;
        });
    }
    ~RegisteredTestEffects()
    {
        // The registry outlives the fixture, so the entries are taken out again for the tests that
        // follow in the same process.
        KXEffect::sharedStorage()->registryMap.erase(kCentred);
        KXEffect::sharedStorage()->registryMap.erase(kPlain);
    }
};

// A value that is not a vector gives (-1, -1), a point no test expects, so a missing centre fails
// the comparison without a null access.
plat::Point centreOf(const plat::Value& value)
{
    auto* vector = value.asObject<plat::Vector>();
    return vector ? plat::Point { vector->x(), vector->y() } : plat::Point { -1, -1 };
}

// Holds a document for its undo manager, an effect object attached to it, and an observer that
// counts the object's change notifications. Changes go through `act`, which makes each one a
// single undo step.
class EffectObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The size is set before the document and the observer are attached, so it counts neither
        // as an undo step nor as a post.
        plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 100, 80 });
        // Grouping by event is turned off so that the groups opened in `act` are the outermost
        // ones and close when it says so.
        document->undoManager()->setGroupsByEvent(false);
        object->setSupport(document.get());
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(), [this](KXAttributeNotification*) { ++posts; },
            KXActualAttributeChanges, nullptr, object.get(), 0);
    }
    void TearDown() override
    {
        // The observer's callback captures `this`, so it is stopped first. The object is then
        // detached from the document while both still exist.
        watch->invalidate();
        object->setSupport(nullptr);
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Runs the change as one undo step: whether there is one.
    bool act(const std::function<void()>& change)
    {
        // Clearing the stack first makes the answer of canUndo speak for this change alone. It
        // also means a later undo can go back only one `act`.
        undo()->removeAllActions();
        posts = 0;
        undo()->beginUndoGrouping();
        change();
        // A group in which nothing was registered must leave nothing to undo; the test that sets
        // the same name twice relies on this.
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }
    void resize(plat::Size size)
    {
        // Since this goes through `act`, resizing also clears the undo history and the count of
        // posts.
        act([&] { plat::query<KXMutableGeometryAttributes>(object.get())->setSize(size); });
    }

    plat::AutoreleasePool pool;
    // Declared before the object, so the effects are registered before it is made and removed only
    // after it is gone.
    RegisteredTestEffects effects;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXEffectObject> object = KXUserObject::defaultObject<KXEffectObject>();
    plat::Ref<KXAttributeCallbackObserver> watch;
    int posts = 0;
};

} // namespace

TEST_F(EffectObject, NameChangesAreUndoableStepsAndTheSameNameIsNothing)
{
    ASSERT_TRUE(act([&] { object->setQuorEffectName(kPlain); }));
    EXPECT_EQ(undo()->undoActionName(), KXLocalizedUndoActionName("ChangeEffectName"));
    EXPECT_GT(posts, 0);
    ASSERT_TRUE(object->effectForRender());
    EXPECT_EQ(object->effectForRender()->name(), kPlain);
    // The radius is the factory's own default, which shows that changing the name fills the
    // object's values from the new effect.
    EXPECT_EQ(object->quorValueForKey("inputRadius").asDouble(), 3);

    EXPECT_FALSE(act([&] { object->setQuorEffectName(kPlain); }));
    EXPECT_EQ(posts, 0);

    // The stack now holds only the step from the plain effect to the centred one, so a single undo
    // must bring the plain one back, both as a name and as a rendered effect.
    ASSERT_TRUE(act([&] { object->setQuorEffectName(kCentred); }));
    undo()->undo();
    EXPECT_EQ(object->effectName(), kPlain);
    EXPECT_EQ(object->effectForRender()->name(), kPlain);

    // An unknown name leaves no effect, and the values answer nothing.
    act([&] { object->setQuorEffectName("EffectObjectTestNoSuchEffect"); });
    EXPECT_FALSE(object->effectForRender());
    EXPECT_TRUE(object->quorValueForKey("inputRadius").isNull());
    EXPECT_TRUE(object->quorInputKeys().empty());
}

// A value lives in two places, on the effect and in the stored attributes, and undo must put both
// back from 7.5 to the default 3.
TEST_F(EffectObject, UndoingAValueRestoresEffectAndStoredValue)
{
    act([&] { object->setQuorEffectName(kPlain); });
    ASSERT_TRUE(act([&] { object->setQuorValueForKey(plat::Value(7.5), "inputRadius"); }));
    EXPECT_EQ(undo()->undoActionName(), KXLocalizedUndoActionName("ChangeEffectAttributes"));
    EXPECT_EQ(object->quorValueForKey("inputRadius").asDouble(), 7.5);
    EXPECT_EQ(object->attributes()["inputRadius"].asDouble(), 7.5);
    undo()->undo();
    EXPECT_EQ(object->quorValueForKey("inputRadius").asDouble(), 3);
    EXPECT_EQ(object->attributes()["inputRadius"].asDouble(), 3);
    undo()->redo();
    EXPECT_EQ(object->quorValueForKey("inputRadius").asDouble(), 7.5);
}

TEST_F(EffectObject, CentresFollowTheSize)
{
    act([&] { object->setQuorEffectName(kCentred); });
    // A new effect: the middle of the object, on the effect and stored.
    EXPECT_EQ(centreOf(object->quorValueForKey("inputCenter")), (plat::Point { 50, 40 }));
    // The object is 100 by 80, so the middle is (50, 40). Both copies are checked, as the stored
    // one is what gets saved.
    EXPECT_EQ(centreOf(object->attributes()["inputCenter"]), (plat::Point { 50, 40 }));

    // (90, 70) is inside 100 by 80 but outside the 60 by 50 that follows, so both coordinates are
    // pulled in.
    act([&] { object->setQuorValueForKey(plat::Value(plat::Vector::create(90, 70)), "inputCenter"); });
    resize({ 60, 50 }); // shrinking pulls the centre to the new edge
    EXPECT_EQ(centreOf(object->quorValueForKey("inputCenter")), (plat::Point { 60, 50 }));
    EXPECT_EQ(centreOf(object->attributes()["inputCenter"]), (plat::Point { 60, 50 }));
    resize({ 200, 200 }); // enlarging leaves it
    EXPECT_EQ(centreOf(object->quorValueForKey("inputCenter")), (plat::Point { 60, 50 }));
    // At 200 by 200 this point is inside. With the height cut to 100, y moves from 150 to 100
    // while x stays at 30.
    act([&] { object->setQuorValueForKey(plat::Value(plat::Vector::create(30, 150)), "inputCenter"); });
    resize({ 200, 100 }); // only the side that no longer holds it moves
    EXPECT_EQ(centreOf(object->quorValueForKey("inputCenter")), (plat::Point { 30, 100 }));
}

TEST_F(EffectObject, ALoadedObjectKeepsItsStoredValues)
{
    act([&] { object->setQuorEffectName(kCentred); });
    act([&] { object->setQuorValueForKey(plat::Value(4.0), "inputRadius"); });
    // A round trip through the full dictionary: the copy must have its own effect and the changed
    // radius 4, not the factory's 10.
    plat::Ref<KXNode> loaded
        = KXNode::nodeWithDictionary(KXEffectObject::classObject(), object->fullDictionaryRepresentation());
    auto* copy = plat::objectCast<KXEffectObject>(loaded.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->effectName(), kCentred);
    ASSERT_TRUE(copy->effectForRender());
    EXPECT_EQ(copy->quorValueForKey("inputRadius").asDouble(), 4);

    // Loading makes the effect and then applies what was read: a stored centre wins over the new
    // effect's centred default, on the effect and in the node data.
    auto fresh = KXUserObject::defaultObject<KXEffectObject>();
    // With this size the centred default would be (50, 40), so finding (10, 20) afterwards proves
    // that the stored centre was applied last.
    plat::query<KXMutableGeometryAttributes>(fresh.get())->setSize({ 100, 80 });
    // Writes the name straight into the node data, as reading a file would, without the setter
    // that makes the effect. Making it is left to the load hook called below.
    fresh->effectObjectData()->setEffectObjectName(kCentred);
    fresh->effectObjectData()->setAttributes(
        plat::Dictionary { { "inputCenter", plat::Value(plat::Vector::create(10, 20)) } });
    fresh->didLoadExtraDictionaryRepresentation(EXCodingContext::defaultCodingContext());
    EXPECT_EQ(centreOf(fresh->quorValueForKey("inputCenter")), (plat::Point { 10, 20 }));
    EXPECT_EQ(centreOf(fresh->attributes()["inputCenter"]), (plat::Point { 10, 20 }));
}

// Puts values of the wrong kind or size where a centre and a radius belong. The test asks only
// that loading, making the effect and resizing get through.
TEST_F(EffectObject, HostileStoredValuesLoadWithoutHarm)
{
    act([&] { object->setQuorEffectName(kCentred); });
    plat::Value stored = object->fullDictionaryRepresentation();
    // find returns a pointer into `stored`, and `data` below refers to the same place, so every
    // later set changes the dictionary that is loaded next.
    plat::Value* node = stored.mutableDictionary().find("localNodeData");
    ASSERT_TRUE(node);
    plat::Dictionary& data = node->mutableDictionary();
    // A string, a number that is not one, a huge number, an array and an empty dictionary: none of
    // them is a vector, so as a centre each is of the wrong type.
    const plat::Value hostile[]
        = { plat::Value("middle"), plat::Value(std::numeric_limits<double>::quiet_NaN()), plat::Value(1e300),
              plat::Value(plat::Array { plat::Value(1), plat::Value(2) }), plat::Value(plat::Dictionary {}) };
    for (const plat::Value& value : hostile) {
        SCOPED_TRACE(value.description());
        // Each value in the wrapper plain inputs are stored in.
        const plat::Value wrapped = plat::Value::dict({ { "EXClassName", "KXEffectInputValue" }, { "value", value } });
        // Every pass replaces the whole collection, so values do not pile up. The third key,
        // "attributes", is not an input of the effect.
        data.set("attributes-EXConformedCollection",
            plat::Value::dict({ { "inputCenter", wrapped }, { "inputRadius", wrapped }, { "attributes", wrapped } }));
        plat::Ref<KXNode> loaded = KXNode::nodeWithDictionary(KXEffectObject::classObject(), stored);
        auto* copy = plat::objectCast<KXEffectObject>(loaded.get());
        ASSERT_TRUE(copy);
        copy->effectForRender();
        // Resizing runs the code that keeps the centre inside the object, here with whatever the
        // load made of the bad centre.
        plat::query<KXMutableGeometryAttributes>(copy)->setSize({ 10, 10 });
    }
    // An unknown stored name: no effect.
    data.set("effectName", plat::Value("EffectObjectTestNoSuchEffect"));
    // The collection from the last pass is still in `stored`, so this load meets an unknown name
    // and unusable values at once.
    plat::Ref<KXNode> unknown = KXNode::nodeWithDictionary(KXEffectObject::classObject(), stored);
    ASSERT_TRUE(plat::objectCast<KXEffectObject>(unknown.get()));
    EXPECT_FALSE(plat::objectCast<KXEffectObject>(unknown.get())->effectForRender());
}

// The two key lists come from the same data and differ only in the coding context: pasting a style
// may change the inputs but not which effect the object has.
TEST_F(EffectObject, StyleCopiesCarryTheValuesButNotTheName)
{
    act([&] { object->setQuorEffectName(kPlain); });
    act([&] { object->setQuorValueForKey(plat::Value(5.0), "inputRadius"); });
    const plat::Ref<EXCodingContext> style
        = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    const std::vector<std::string> styleKeys
        = object->effectObjectData()->keysForExtraStoringWithCodingContext(style.get());
    const std::vector<std::string> allKeys
        = object->effectObjectData()->keysForExtraStoringWithCodingContext(EXCodingContext::defaultCodingContext());
    auto has = [](const std::vector<std::string>& keys, const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    EXPECT_FALSE(has(styleKeys, "effectName"));
    EXPECT_TRUE(has(allKeys, "effectName"));
    EXPECT_TRUE(has(styleKeys, "attributes-EXConformedCollection"));
}

TEST_F(EffectObject, InterfacesAndCapabilities)
{
    act([&] { object->setQuorEffectName(kPlain); });
    // No actions, and an effect of neither family gives no accessing interface.
    EXPECT_EQ(object->queryQuorInterface(KXActor::protocol()), nullptr);
    EXPECT_EQ(object->queryQuorInterface(KXCoreImageEffectAccessing::protocol()), nullptr);
    EXPECT_EQ(object->queryQuorInterface(KXQuickTimeEffectAccessing::protocol()), nullptr);
    // The adjusted effect is empty here because the plain test effect is not a Core Image one, in
    // line with the missing interface above.
    EXPECT_FALSE(object->coreImageEffectAdjustedToSize({ 10, 10 }));
    EXPECT_NE(object->queryQuorInterface(KXPlayerVisualization::protocol()), nullptr);
    EXPECT_FALSE(object->canBeGrouped());
    EXPECT_FALSE(object->canRotate());
    EXPECT_TRUE(object->canMoveHorizontally());
    // The base name offered for the object is the effect's own name.
    EXPECT_EQ(object->nameBaseTemplates(), std::vector<std::string> { kPlain });
    // The source area is the object's bounds.
    plat::Ref<plat::Path> area = object->effectSourceAreaBoundingPath();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->boundingBox().size, (plat::Size { 100, 80 }));
}

namespace {

// Counts only the requests for a rebuild; the other notifications are ignored.
struct ReexpandRecorder : KXRenderLayerObserver {
    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*) override { }
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*) override { }
    void renderLayerDidChangeBoundingRegion(KXRenderLayer*) override { }
    void renderLayerWantsToReexpand(KXRenderLayer*) override { ++reexpansions; }
    int reexpansions = 0;
};

} // namespace

TEST_F(EffectObject, ThePlaceholderAsksForARebuildWhenTheEffectNameChanges)
{
    auto layer = plat::make<KXGenericEffectPlaceholderRenderLayer>(object.get());
    EXPECT_NE(layer->effectAttributes(), nullptr);
    ReexpandRecorder recorder;
    // Added before the first name change, so the counts below cover every change made in this
    // test.
    layer->addObserver(&recorder);
    act([&] { object->setQuorEffectName(kPlain); });
    // Exactly one request per name change, although the new name also brings new input values with
    // it.
    EXPECT_EQ(recorder.reexpansions, 1);
    act([&] { object->setQuorValueForKey(plat::Value(1.0), "inputRadius"); }); // a value is no new family
    EXPECT_EQ(recorder.reexpansions, 1);
    act([&] { object->setQuorEffectName(kCentred); });
    EXPECT_EQ(recorder.reexpansions, 2);
    // The recorder is declared after the layer and so is destroyed first; it is removed here so
    // the layer keeps no pointer to it.
    layer->removeObserver(&recorder);

    // The visualization's attributes include the effect's look.
    auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
    // The set starts out empty, so the effect attribute found for this object can only come from
    // the layer.
    layer->fillVisualizationAttributesSet(set.get());
    EXPECT_TRUE(set->containsAttributeForObject(&KXEffectVisualAttribute::protocol(), object.get()));
}
