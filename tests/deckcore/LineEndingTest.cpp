// Line endings: the undoable scale and entry announced on the owning object, the placed outline
// kept while only the point moves, and the stored forms (catalogue name, whole entry, the older
// ending style).
#include "deckcore/document/KXDocument.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/pictures/KXVectorGraphicsLineEnding.h"
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObjectProvider.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using plat::Value;
using Entry = KXVectorGraphicsLineEndingInfoObject;
using Provider = KXVectorGraphicsLineEndingInfoObjectProvider;

// The shipped catalogue, made afresh and installed as the shared one for the test.
struct ShippedEndings {
    // Fills the provider from the list and then the folder before installing it, so a lookup
    // through the shared provider finds the catalogue complete.
    ShippedEndings()
        : provider(plat::make<Provider>())
    {
        provider->initWithFileName("LineEndings");
        provider->addCustomInfo();
        scope.emplace(Provider::classObject(), provider.get());
    }
    // The pointer is borrowed from the provider, so tests can compare entries by identity but must
    // not keep one beyond this object's life.
    Entry* named(const char* name) const { return plat::objectCast<Entry>(provider->namedObject(name)); }
    plat::Ref<Provider> provider;
    // Declared after the provider so that it is destroyed first: the shared installation ends
    // while the provider it points to is still alive.
    std::optional<KXInfoObjectProvider::ScopedSharedProvider> scope;
};

// The fixture is itself the owner of the ending under test. It answers with one node for every
// announcement, and the observer listens to that same node, so posts records what a change
// announces.
class LineEnding : public ::testing::Test, public KXVectorGraphicsLineEndingOwner {
protected:
    void SetUp() override
    {
        // Without automatic grouping by event, an undo step holds exactly what act() encloses in
        // its own group.
        document->undoManager()->setGroupsByEvent(false);
        object->setSupport(document.get());
        ending->setOwner(this);
        // Observes only the fixture's node. Each post is written as the numeric change followed by
        // the attribute's name, so the order of the stages can be compared as plain text.
        watch = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification* n) {
                // One notification carries a set of attributes, so both are looked up in it; other
                // attributes of the node leave no post.
                for (const plat::Protocol* attribute : { &KXVectorGraphicsLineEndingScaleAttribute::protocol(),
                         &KXVectorGraphicsLineEndingsInfoObjectAttribute::protocol() })
                    if (n->attributeProtocolSet()->containsProtocol(attribute))
                        posts.push_back(std::to_string(n->attributeChange()) + " " + attribute->name());
            },
            KXActualAttributeChanges, nullptr, object.get(), 0);
    }
    // The observer's callback captures the fixture, so it is invalidated before the members it
    // writes to go away. The node is detached while the document still exists.
    void TearDown() override
    {
        watch->invalidate();
        object->setSupport(nullptr);
    }
    KXNode* quorObjectForLineEnding(KXVectorGraphicsLineEnding*) override { return object.get(); }

    plat::UndoManager* undo() { return document->undoManager(); }
    // Runs a change as one undo step; answers whether it left one.
    bool act(const std::function<void()>& change)
    {
        // Emptying the stack first makes canUndo() speak for this change alone. The callers rely
        // on a group in which nothing was registered leaving no step, so false means the setter
        // did nothing undoable.
        undo()->removeAllActions();
        posts.clear();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }

    plat::AutoreleasePool pool;
    // Members are destroyed in reverse order, so the catalogue outlives the ending, which still
    // has to give back its count on an entry. The pool, declared before everything else, goes
    // last.
    ShippedEndings endings;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXNode> object = KXNode::node<KXNode>();
    plat::Ref<KXVectorGraphicsLineEnding> ending = plat::make<KXVectorGraphicsLineEnding>();
    plat::Ref<KXAttributeCallbackObserver> watch;
    std::vector<std::string> posts;
};

TEST_F(LineEnding, ScaleAndEntryAreUndoableStepsAnnouncedOnTheObject)
{
    EXPECT_EQ(ending->quorScale(), 4);
    EXPECT_EQ(ending->quorInfoObject(), nullptr);
    EXPECT_FALSE(ending->isFilled());
    EXPECT_FALSE(ending->pathAtPointAngleAdditionalScaleIsInverse({ 0, 0 }, 0, 1, false));

    // 4 is already the scale, so setting it must neither register an undo step nor announce
    // anything.
    EXPECT_FALSE(act([&] { ending->setQuorScale(4); }));
    EXPECT_TRUE(posts.empty());
    ASSERT_TRUE(act([&] { ending->setQuorScale(6); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Line Ending Size");
    // A single change announces twice, with change number 1 and then 2; both the pair and its
    // order are part of the check.
    EXPECT_EQ(posts,
        (std::vector<std::string> {
            "1 KXVectorGraphicsLineEndingScaleAttribute", "2 KXVectorGraphicsLineEndingScaleAttribute" }));
    undo()->undo();
    EXPECT_EQ(ending->quorScale(), 4);

    Entry* arrow = endings.named("FilledArrow");
    ASSERT_TRUE(arrow);
    // The baseline includes the count the catalogue itself holds, so the later checks are relative
    // to it.
    const uint32_t held = arrow->ownerCount();
    EXPECT_FALSE(act([&] { ending->setQuorInfoObject(nullptr); }));
    ASSERT_TRUE(act([&] { ending->setQuorInfoObject(arrow); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Line Ending");
    EXPECT_EQ(posts,
        (std::vector<std::string> {
            "1 KXVectorGraphicsLineEndingsInfoObjectAttribute", "2 KXVectorGraphicsLineEndingsInfoObjectAttribute" }));
    EXPECT_EQ(arrow->ownerCount(), held + 1);
    EXPECT_TRUE(ending->isFilled());
    // Compares pointers: the ending hands out the entry's own outline, not a copy.
    EXPECT_EQ(ending->path(), arrow->path());
    EXPECT_FALSE(act([&] { ending->setQuorInfoObject(arrow); }));
    act([&] { ending->setQuorInfoObject(endings.named("OpenArrow")); });
    // The undo step can still bring the arrow back, yet it does not add to the owner count; only
    // the ending's current entry does.
    EXPECT_EQ(arrow->ownerCount(), held);
    undo()->undo();
    EXPECT_EQ(ending->quorInfoObject(), arrow);
    // Undoing goes through the same counting, so the arrow is held once more.
    EXPECT_EQ(arrow->ownerCount(), held + 1);

    // Without an owner the plain change happens alone.
    ending->setOwner(nullptr);
    // The last change and its undo have left posts behind; they are cleared so that the check
    // below sees only the ownerless change.
    posts.clear();
    ending->setQuorScale(2);
    EXPECT_EQ(ending->quorScale(), 2);
    EXPECT_TRUE(posts.empty());
    // The undo steps hold the ending; once they go, the ending lets its entry go.
    undo()->removeAllActions();
    ending = nullptr;
    EXPECT_EQ(arrow->ownerCount(), held);
}

TEST_F(LineEnding, TheOutlineIsPlacedAndKeptWhileOnlyThePointMoves)
{
    ending->setInfoObjectKey("FilledArrow");
    ASSERT_TRUE(ending->quorInfoObject());
    // The arrow (4 × 3) at scale 4, turned by the angle + π: pointing out of a path that leaves
    // its head point (10, 20) towards +x.
    plat::Ref<plat::BezierPath> placed = ending->pathAtPointAngleAdditionalScaleIsInverse({ 10, 20 }, 0, 1, false);
    ASSERT_TRUE(placed);
    // The unplaced arrow spans x from 0 to 4 and y from -1.5 to 1.5. Scaled by 4 and turned by π
    // it spans -16 to 0 and -6 to 6; moved to (10, 20) that gives x from -6 to 10 and y from 14 to
    // 26.
    plat::Rect b = placed->bounds();
    EXPECT_NEAR(b.origin.x, -6, 1e-9);
    EXPECT_NEAR(b.origin.y, 14, 1e-9);
    EXPECT_NEAR(b.size.width, 16, 1e-9);
    EXPECT_NEAR(b.size.height, 12, 1e-9);
    EXPECT_TRUE(placed->containsPoint({ -5, 20 }));
    EXPECT_FALSE(placed->containsPoint({ 11, 20 }));

    // Moved by a translation: the same outline object, translated.
    plat::Ref<plat::BezierPath> moved = ending->pathAtPointAngleAdditionalScaleIsInverse({ 15, 27 }, 0, 1, false);
    // The kept outline is changed in place, so placed now shows the new position as well. The
    // point moved by (5, 7), which takes the origin from (-6, 14) to (-1, 21).
    EXPECT_EQ(moved.get(), placed.get());
    EXPECT_NEAR(moved->bounds().origin.x, -1, 1e-9);
    EXPECT_NEAR(moved->bounds().origin.y, 21, 1e-9);
    // An angle that differs by only 1e-7 counts as unchanged and does not rebuild the outline.
    EXPECT_EQ(ending->pathAtPointAngleAdditionalScaleIsInverse({ 15, 27 }, 1e-7, 1, false).get(), placed.get());

    // Another angle, additional scale, flag, scale or entry makes a new outline; the additional
    // scale and the flag leave the geometry alone.
    const std::string before = extraPathString(*placed);
    // Taken after the move, at the point (15, 27) that all the rows below use; a text taken
    // earlier would differ by the translation alone.
    struct Change {
        const char* what;
        std::function<plat::Ref<plat::BezierPath>()> place;
        bool sameGeometry;
    } changes[] = {
        { "additional scale",
            [&] {
                return ending->pathAtPointAngleAdditionalScaleIsInverse({ 15, 27 }, 0, 3, false);
            },
            true },
        { "inverse",
            [&] {
                return ending->pathAtPointAngleAdditionalScaleIsInverse({ 15, 27 }, 0, 3, true);
            },
            true },
        { "angle",
            [&] {
                return ending->pathAtPointAngleAdditionalScaleIsInverse({ 15, 27 }, std::numbers::pi / 2, 3, true);
            },
            false },
        { "scale",
            [&] {
                ending->setScale(2);
                return ending->pathAtPointAngleAdditionalScaleIsInverse({ 15, 27 }, std::numbers::pi / 2, 3, true);
            },
            false },
    };
    // Holding the previous outline keeps its address in use, so a different pointer really means a
    // new object.
    plat::Ref<plat::BezierPath> last = placed;
    std::string lastText = before;
    for (const Change& c : changes) {
        plat::Ref<plat::BezierPath> next = c.place();
        ASSERT_TRUE(next) << c.what;
        EXPECT_NE(next.get(), last.get()) << c.what;
        EXPECT_EQ(extraPathString(*next) == lastText, c.sameGeometry) << c.what;
        last = next;
        lastText = extraPathString(*next);
    }
    // Turned a quarter: the outline now runs down from the point.
    EXPECT_NEAR(last->bounds().origin.y, 27 - 8, 1e-9);
    // With the entry gone there is no outline to place, even though one was kept from the calls
    // before.
    ending->setInfoObject(nullptr);
    EXPECT_FALSE(ending->pathAtPointAngleAdditionalScaleIsInverse({ 15, 27 }, 0, 1, false));
}

TEST_F(LineEnding, StoredForms)
{
    // A catalogue entry is stored by name and comes back as the same entry.
    ending->setInfoObjectKey("OpenArrow");
    ending->setScale(3);
    Value stored = extraDictionaryRepresentation(ending.get());
    EXPECT_EQ(stored["infoObjectKey"].asString(), "OpenArrow");
    EXPECT_EQ(stored["scale"].asInt(), 3);
    // The name and the whole entry are alternatives: a named entry must not be written out as
    // well.
    EXPECT_FALSE(stored.asDictionary().contains("infoObject"));
    auto loaded = objectWithExtraDictionary<KXVectorGraphicsLineEnding>(stored);
    ASSERT_TRUE(loaded);
    // The same entry comes back because loading looks the name up in the shared catalogue, which
    // is the fixture's.
    EXPECT_EQ(loaded->quorInfoObject(), endings.named("OpenArrow"));
    EXPECT_EQ(loaded->quorScale(), 3);

    // Without an entry only the scale; a name the catalogue lacks leaves none.
    EXPECT_EQ(extraDictionaryRepresentation(plat::make<KXVectorGraphicsLineEnding>().get()),
        Value::dict({ { "EXClassName", "KXVectorGraphicsLineEnding" }, { "scale", 4 } }));
    auto unknown = objectWithExtraDictionary<KXVectorGraphicsLineEnding>(
        Value::dict({ { "EXClassName", "KXVectorGraphicsLineEnding" }, { "infoObjectKey", "Spiral" } }));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->quorInfoObject(), nullptr);

    // The older form: a style number.
    const std::pair<int, const char*> styles[]
        = { { 0, nullptr }, { 1, "OpenArrow" }, { 2, "FilledArrow" }, { 7, "FilledArrow" }, { -1, nullptr } };
    for (auto [style, name] : styles) {
        auto old = objectWithExtraDictionary<KXVectorGraphicsLineEnding>(
            Value::dict({ { "EXClassName", "KXVectorGraphicsLineEnding" }, { "endingStyle", style } }));
        ASSERT_TRUE(old);
        EXPECT_EQ(old->quorInfoObject(), name ? endings.named(name) : nullptr) << style;
        // The stored form has no scale, so the ending keeps its default of 4.
        EXPECT_EQ(old->quorScale(), 4);
    }

    // An entry the catalogue does not name is stored whole; loaded again it joins the catalogue
    // while the ending holds it.
    auto own = plat::make<Entry>(std::nullopt, Value::dict({ { "extraPathString", "M 0 0 L 3 1 L 0 2 Z" } }));
    ending->setInfoObject(own.get());
    stored = extraDictionaryRepresentation(ending.get());
    EXPECT_FALSE(stored.asDictionary().contains("infoObjectKey"));
    ASSERT_TRUE(stored["infoObject"].isDictionary());
    // The entry is let go before the observers are added, so the notices hold only what reloading
    // causes.
    ending->setInfoObject(nullptr);
    std::vector<std::string> notices;
    for (const char* name :
        { KXInfoObjectProviderDidAddItemNotification, KXInfoObjectProviderWillRemoveItemNotification })
        plat::NotificationCenter::defaultCenter().addObserver(
            &notices, [&](const plat::Notification& n) { notices.push_back(n.name()); }, name);
    auto reloaded = objectWithExtraDictionary<KXVectorGraphicsLineEnding>(stored);
    ASSERT_TRUE(reloaded && reloaded->quorInfoObject());
    // The outlines are compared as text, since the reloaded entry is built from the stored
    // dictionary.
    EXPECT_EQ(extraPathString(*reloaded->quorInfoObject()->path()), extraPathString(*own->path()));
    EXPECT_EQ(notices, (std::vector<std::string> { KXInfoObjectProviderDidAddItemNotification }));
    // The reloaded ending was the entry's only holder, so dropping it takes the entry out of the
    // catalogue again.
    reloaded = nullptr;
    EXPECT_EQ(notices.back(), KXInfoObjectProviderWillRemoveItemNotification);
    // The callbacks refer to the local list, so they must be removed before it goes out of scope.
    plat::NotificationCenter::defaultCenter().removeObserver(&notices);
}

} // namespace
