// The button title's style through the text interfaces: underline and spacing as steps, the
// outline switch keeping its width aside, and a continuous outline edit as one step or none.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXButtonObject.h"
#include "deckcore/model/KXButtonObjectData.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

class ButtonTitle : public ::testing::Test {
protected:
    void SetUp() override
    {
        document->undoManager()->setGroupsByEvent(false);
        button->setSupport(document.get());
    }
    void TearDown() override { button->setSupport(nullptr); }
    plat::UndoManager* undo() { return document->undoManager(); }
    bool act(const std::function<void()>& change)
    {
        undo()->removeAllActions();
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
        return undo()->canUndo();
    }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXButtonObject> button = KXNode::node<KXButtonObject>();
};

} // namespace

TEST_F(ButtonTitle, StyleSettersAreStepsOnlyForRealChanges)
{
    ASSERT_TRUE(act([&] { button->setQuorUnderlined(true); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Title underline");
    EXPECT_FALSE(act([&] { button->setQuorUnderlined(true); }));
    ASSERT_TRUE(act([&] { button->setQuorSpaceBetweenCharacters(2); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Space Between Characters");
    EXPECT_FALSE(act([&] { button->setQuorSpaceBetweenCharacters(2.0005f); }));

    // The same colour object is nothing; an equal but distinct one is a step.
    auto blue = plat::Color::createSRGB(0, 0, 1);
    act([&] { button->setQuorOutlineColor(blue.get()); });
    EXPECT_FALSE(act([&] { button->setQuorOutlineColor(blue.get()); }));
    EXPECT_TRUE(act([&] { button->setQuorOutlineColor(plat::Color::createSRGB(0, 0, 1).get()); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Title outline color");
}

TEST_F(ButtonTitle, SwitchingTheOutlineOffAndOnBringsBackItsWidth)
{
    ASSERT_TRUE(act([&] { button->setQuorOutlineEnabled(true); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Title outline");
    EXPECT_TRUE(button->isQuorOutlineEnabled());
    EXPECT_TRUE(button->quorOutlineColor());
    ASSERT_TRUE(act([&] { button->setQuorOutlineWidth(5); }));
    EXPECT_EQ(undo()->undoActionName(), "Change Title outline width");
    act([&] { button->setQuorOutlineEnabled(false); });
    EXPECT_FALSE(button->isQuorOutlineEnabled());
    act([&] { button->setQuorOutlineEnabled(true); });
    EXPECT_TRUE(button->isQuorOutlineEnabled());
    EXPECT_EQ(button->quorOutlineWidth(), 5);
    undo()->undo();
    EXPECT_FALSE(button->isQuorOutlineEnabled());
}

TEST_F(ButtonTitle, AnOutlineEditIsOneStepOrNone)
{
    act([&] { button->setQuorOutlineEnabled(true); });
    act([&] { button->setQuorOutlineWidth(2); });
    undo()->removeAllActions();

    // Cancelled: back at the start, no step.
    undo()->beginUndoGrouping();
    button->startOutlineMutating();
    for (float w : { 3.f, 4.f, 6.f }) button->setQuorOutlineWidth(w);
    button->finishOutlineMutating(false);
    undo()->endUndoGrouping();
    EXPECT_EQ(button->quorOutlineWidth(), 2);
    undo()->undo();
    EXPECT_EQ(button->quorOutlineWidth(), 2);
    undo()->removeAllActions();

    // Kept: one step "Outline Change", undone to the start.
    undo()->beginUndoGrouping();
    button->startOutlineMutating();
    for (float w : { 3.f, 4.f, 6.f }) {
        undo()->disableUndoRegistration();
        button->setQuorOutlineWidth(w);
        undo()->enableUndoRegistration();
    }
    button->finishOutlineMutating(true);
    undo()->endUndoGrouping();
    EXPECT_EQ(button->quorOutlineWidth(), 6);
    ASSERT_TRUE(undo()->canUndo());
    EXPECT_EQ(undo()->undoActionName(), "Outline Change");
    undo()->undo();
    EXPECT_EQ(button->quorOutlineWidth(), 2);
    EXPECT_FALSE(undo()->canUndo());
}
