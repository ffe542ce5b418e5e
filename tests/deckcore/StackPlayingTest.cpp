// The stack's and the card's share of playing: the poster card, the temporary objects of cards
// and their removal without undo, the objects whose player visibility changed and putting them
// back, and the suspension of the presentation settings' notices.
#include "DocumentTestSupport.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "platform/foundation/UndoManager.h"

#include <gtest/gtest.h>

using namespace documenttest;

namespace {

// Each test works on the stack of a document built fresh for it. Changes are made through cards
// and objects, then the stack is asked what it recorded: its temporary objects, its player
// visibility changes, or whether its notices are suspended. Those records belong to the stack, not
// to a card, so one list covers several cards. Tests about undo empty the undo manager first, so
// that canUndo speaks only for the call under test.
class StackPlaying : public DocumentTestBase {
protected:
    void SetUp() override
    {
        // The document already exists here, because member initializers run before SetUp.
        DocumentTestBase::SetUp();
        // Adds a card so that tests can use card(1) beside card(0).
        document->stack()->addChild(KXUserObject::defaultObject<KXCard>().get());
    }
    KXStack* stack() { return document->stack(); }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack()->quorChildAtIndex(index)); }
    plat::Ref<KXShadowedObject> object() { return KXUserObject::defaultObject<KXShadowedObject>(); }

    // Declared before document, so it is there while makeDocument runs and is destroyed only after
    // document has been released.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocumentStoring> document = makeDocument();
};

TEST_F(StackPlaying, ThePosterCardIsTheFirstAndAnEmptyStackHasNone)
{
    EXPECT_EQ(stack()->posterCard(), card(0));
    auto empty = KXUserObject::defaultObject<KXStack>();
    EXPECT_EQ(empty->posterCard(), nullptr);
}

TEST_F(StackPlaying, TemporaryObjectsGoWithTheirCardAndLeaveNoUndo)
{
    auto first = object(), second = object(), onOther = object();
    card(0)->addTemporaryQuorChild(first.get());
    // Inserting at 0 puts second in front of first, although first was added earlier.
    card(0)->insertTemporaryQuorChildAtIndex(second.get(), 0);
    card(1)->addTemporaryQuorChild(onOther.get());
    EXPECT_TRUE(first->isTemporary());
    EXPECT_EQ(card(0)->quorChildAtIndex(0), second.get());
    // Two objects on card(0) and one on card(1) share the stack's one list.
    EXPECT_EQ(stack()->temporaryObjects().size(), 3u);
    plat::UndoManager* undo = document->undoManager();
    undo->removeAllActions();

    stack()->removeAllTemporaryObjectsForCard(card(0));
    EXPECT_EQ(card(0)->quorCount(), 0u);
    EXPECT_EQ(stack()->temporaryObjects(), std::vector<KXNode*> { onOther.get() });
    EXPECT_FALSE(undo->canUndo());
    // Removal must not leave undo registration switched off, or later edits could not be undone.
    EXPECT_TRUE(undo->isUndoRegistrationEnabled());

    // A temporary child the card removes itself leaves the registry too.
    auto removed = object();
    card(0)->addTemporaryQuorChild(removed.get());
    card(0)->removeQuorChild(removed.get());
    EXPECT_EQ(stack()->temporaryObjects(), std::vector<KXNode*> { onOther.get() });

    // Clears whatever the adding and removing above registered.
    undo->removeAllActions();
    stack()->removeAllTemporaryObjects();
    EXPECT_EQ(card(1)->quorCount(), 0u);
    EXPECT_TRUE(stack()->temporaryObjects().empty());
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(StackPlaying, RestoringVisibilityPutsTheStoredStateBackUnlessObjectsMarkedHiddenAreLeftOut)
{
    // With 0 a single restore puts everything back; with 2 the object marked hidden is skipped
    // until the setting returns to 0.
    for (int visibility : { 0, 2 }) {
        SCOPED_TRACE(visibility);
        stack()->setCardObjectsVisibility(visibility);
        auto hidden = object(), shown = object();
        hidden->setHidden(true);
        card(0)->addChild(hidden.get());
        card(0)->addChild(shown.get());
        // Changed while playing: the card objects report themselves to the stack.
        hidden->setHiddenInPlayer(false);
        shown->setHiddenInPlayer(true);
        shown->setHiddenInPlayer(false);
        shown->setHiddenInPlayer(true);
        // Every change adds an entry, even for the same object: one for hidden and three for shown
        // make 4.
        ASSERT_EQ(stack()->hiddenInPlayerObjects().size(), 4u);

        stack()->restoreObjectsVisibility();
        if (visibility == 2) {
            EXPECT_FALSE(hidden->isHiddenInPlayer());
            EXPECT_EQ(stack()->hiddenInPlayerObjects().size(), 4u) << "kept for a later call";
            stack()->setCardObjectsVisibility(0);
            stack()->restoreObjectsVisibility();
        }
        EXPECT_TRUE(hidden->isHiddenInPlayer());
        EXPECT_FALSE(shown->isHiddenInPlayer());
        EXPECT_TRUE(stack()->hiddenInPlayerObjects().empty()) << "the entries the restoring added go too";
        // The next round uses the same card and stack, so it must start without these objects.
        card(0)->removeAllChildren();
    }
}

TEST_F(StackPlaying, FlushingEndsTheSuspensionWithOneChangeOfThePresentationSettings)
{
    std::vector<uint32_t> changes;
    plat::Ref<KXAttributeCallbackObserver> watch = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [&](KXAttributeNotification* n) { changes.push_back(n->attributeChange()); }, KXActualAttributeChanges,
        &KXStackPresentationModeAttributes::protocol(), stack(), 0);
    stack()->suspendPresentationNotifications();
    EXPECT_TRUE(stack()->arePresentationNotificationsSuspended());
    stack()->flushPresentationNotifications();
    EXPECT_FALSE(stack()->arePresentationNotificationsSuspended());
    // No setting was changed during the suspension, yet flushing sends one pair, in this order.
    EXPECT_EQ(changes, (std::vector<uint32_t> { KXAttributeWillChange, KXAttributeDidChange }));
    EXPECT_FALSE(document->undoManager()->canUndo());
    // The callback holds a reference to the local changes, so it must end before this function
    // returns.
    watch->invalidate();
}

} // namespace
