// The attribute implementation of text objects: reads that report mixed values, changes as named
// undo steps, the outline edit, interface filtering, and the store's changes announced as text
// attribute changes by each implementation that reached the store.
#include "deckcore/document/KXDocument.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/text/KXTextObjectAttributesImplementation.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/FontManager.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Each test gets one document and one text object holding "Bold and plain", with the document as
// the object's support. Changes go through act() when the undo step matters and through quietly()
// when it must leave none. Reads go through the interfaces the object answers, while some tests
// also reach past them to the store or its text storage to prepare mixed attributes.
class TextObjectAttributes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Groups are opened and closed by hand in act(), so that one call of it stands for one
        // user action.
        document->undoManager()->setGroupsByEvent(false);
        object->text()->quorReplaceTextWithStringUndoActionName("Bold and plain", {});
        object->setSupport(document.get());
    }
    // The support goes while the document is still alive; the members are destroyed after this has
    // run.
    void TearDown() override { object->setSupport(nullptr); }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Earlier actions are dropped first, so the answer speaks of this change alone and not of a
    // step left by a previous one. The action name read after the call then belongs to this change
    // too.
    bool act(const std::function<void()>& change)
    {
        undo()->removeAllActions();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }
    void quietly(const std::function<void()>& change)
    {
        undo()->disableUndoRegistration();
        change();
        undo()->enableUndoRegistration();
    }
    KXTextObjectAttributes* attributes() { return plat::query<KXTextObjectAttributes>(object.get()); }

    // Declared first and so destroyed last: members go in reverse order, and whatever the object
    // and document autorelease on their way out still finds a pool.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXTextObject> object = KXUserObject::defaultObject<KXTextObject>();
};

} // namespace

TEST_F(TextObjectAttributes, AReadReportsMixedValuesUntilTheNextOperation)
{
    KXTextObjectAttributes* text = attributes();
    ASSERT_TRUE(text);
    plat::TextStorage* storage = object->cocoaTextStorage();
    plat::Ref<plat::Font> bold = plat::FontManager::shared().convertFontToHaveTrait(
        *plat::Font::createWithName("DejaVuSans", 12), plat::FontManager::BoldTrait);
    // The text has 14 characters: the four of "Bold" get the bold face and the other ten the plain
    // one. The two ranges cover it without a gap, so the mix comes from these fonts alone.
    storage->addAttribute(plat::FontAttributeName, plat::Value(bold), { 0, 4 });
    storage->addAttribute(
        plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVuSans", 12)), { 4, 10 });

    // The read still gives a usable answer for a mixed text; that the values differ is told
    // separately, by the flag.
    EXPECT_TRUE(text->isQuorBold());
    EXPECT_TRUE(text->lastQuorAccessDidReturnMultipleValues());
    auto* implementation = dynamic_cast<KXTextObjectAttributesImplementation*>(text);
    ASSERT_TRUE(implementation);
    // This call reads no text attribute and yet clears the flag, so a caller must ask for the
    // report right after the read it belongs to.
    implementation->quorObject();
    EXPECT_FALSE(text->lastQuorAccessDidReturnMultipleValues());
    // Raises the flag again, so that the change on the next line has something to clear.
    text->isQuorBold();
    act([&] { text->setQuorUnderlined(false); });
    EXPECT_FALSE(text->lastQuorAccessDidReturnMultipleValues());
    // No part of the text is italic, so this read finds a single value and reports no mix.
    EXPECT_FALSE(text->isQuorItalic());
    EXPECT_FALSE(text->lastQuorAccessDidReturnMultipleValues());
}

TEST_F(TextObjectAttributes, ChangesAreNamedStepsAndTheOutlineEditLeavesTheReportAlone)
{
    auto* solid = plat::query<KXGenericSolidColorAttributes>(object.get());
    ASSERT_TRUE(solid);
    EXPECT_TRUE(act([&] { solid->setQuorSolidColor(plat::Color::createSRGB(1, 0, 0).get()); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Text Color");
    EXPECT_TRUE(solid->quorSolidColor()->isEqual(plat::Color::createSRGB(1, 0, 0).get()));

    // The rows run in order on the same object and their effects add up. The replacement comes
    // last and leaves the three characters "new" for the outline part below.
    const struct {
        const char* name;
        std::function<void(KXTextObjectAttributes*)> change;
        const char* step;
    } changes[] = {
        { "size", [](KXTextObjectAttributes* t) { t->setQuorFontSize(30); }, "Change Font Size" },
        { "bold", [](KXTextObjectAttributes* t) { t->setQuorBold(true); }, "Bold" },
        { "spacing", [](KXTextObjectAttributes* t) { t->setQuorSpaceBetweenCharacters(2); },
            "Change Space Between Characters" },
        { "text", [](KXTextObjectAttributes* t) { t->quorReplaceTextWithString("new"); }, "Change Text" },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(act([&] { c.change(attributes()); }));
        EXPECT_EQ(undo()->undoActionName(), c.step);
    }

    // A partly outlined text: the report survives the edit, which is one step.
    KXTextObjectAttributes* text = attributes();
    // One of the three characters is outlined, which makes the outline mixed; the read that
    // follows is made for its flag, not its answer.
    object->cocoaTextStorage()->addAttribute(plat::StrokeWidthAttributeName, plat::Value(3.0), { 0, 1 });
    text->isQuorOutlineEnabled();
    ASSERT_TRUE(text->lastQuorAccessDidReturnMultipleValues());
    // The width is set on the store with an empty action name between the start and finish calls,
    // yet the step has to be called "Outline Change".
    EXPECT_TRUE(act([&] {
        text->startOutlineMutating();
        object->text()->setQuorOutlineWidthUndoActionName(5, {});
        text->finishOutlineMutating(true);
    }));
    EXPECT_EQ(undo()->undoActionName(), "Outline Change");
}

TEST_F(TextObjectAttributes, AnInterfaceOutsideTheSetIsTheObjectsAnswer)
{
    // The set names one interface. For that one the implementation answers itself; for others it
    // passes on what the object says, which is why the colour answer is compared with the object's
    // own and the sizing answer is the object.
    auto filtered = KXTextObjectAttributesImplementation::initWithQuorObjectInterfaces(
        object.get(), { &KXTextObjectAttributes::protocol() });
    EXPECT_EQ(filtered->queryQuorInterface(KXTextObjectAttributes::protocol()), filtered.get());
    EXPECT_EQ(filtered->queryQuorInterface(KXGenericSolidColorAttributes::protocol()),
        object->queryQuorInterface(KXGenericSolidColorAttributes::protocol()));
    EXPECT_EQ(filtered->queryQuorInterface(KXTextObjectSizingAttributes::protocol()), object.get());
    // Without a set it answers what it conforms to itself.
    auto open = KXTextObjectAttributesImplementation::initWithQuorObject(object.get());
    EXPECT_EQ(open->queryQuorInterface(KXGenericSolidColorAttributes::protocol()), open.get());
}

TEST_F(TextObjectAttributes, EachImplementationThatReachedTheStoreAnnouncesItsChanges)
{
    // Three implementations share one object. Two of them make a read, which takes them to the
    // store; the third is left untouched to show that creating one is not enough to make it
    // announce.
    auto reached = KXTextObjectAttributesImplementation::initWithQuorObject(object.get());
    auto second = KXTextObjectAttributesImplementation::initWithQuorObject(object.get());
    auto idle = KXTextObjectAttributesImplementation::initWithQuorObject(object.get());
    reached->isQuorEmpty();
    second->quorFontSize();
    size_t didChange = 0;
    auto watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) {
            // A change is announced before and after it happens; counting the second kind gives
            // one per announcing implementation.
            if (n->attributeChange() == KXAttributeDidChange
                && n->attributeProtocolSet()->containsProtocol(&KXTextAttribute::protocol()))
                ++didChange;
        },
        KXActualAttributeChanges, &KXTextAttribute::protocol(), object.get(), 0);
    // A change made on the store itself, then one of its attributes.
    quietly([&] { object->text()->quorReplaceTextWithStringUndoActionName("direct", {}); });
    // One change is heard twice, once for each implementation that made a read. A count of 3 would
    // mean the idle one announces as well.
    EXPECT_EQ(didChange, 2u);
    quietly([&] { object->text()->setQuorFontSizeUndoActionName(20, {}); });
    // The counter runs on: 2 from the replaced text and 2 from the font size.
    EXPECT_EQ(didChange, 4u);
    // The store reached first stays the one observed.
    object->setText(KXCoreText::createWithStringAttributes("other", {}).get());
    // The idle implementation makes its first read here, after the exchange, and so finds "other",
    // while the two earlier ones still answer from the store holding "direct".
    EXPECT_EQ(reached->quorText(), second->quorText());
    EXPECT_NE(idle->quorText(), reached->quorText());
    // The callback writes to a local counter by reference, so observing has to end before the test
    // returns.
    watch->invalidate();
}
