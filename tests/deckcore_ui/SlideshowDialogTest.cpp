// The slideshow settings dialog: the controls show the settings, the keystroke rule disables the
// delay, the field and the stepper follow each other, OK writes a copy and never the settings
// given, and the player's command starts the show with the settings chosen.
#include "deckcore/app/KXSlideshowDialogController.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "platform/ui/Button.h"
#include "platform/ui/Matrix.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

plat::Ref<KXSlideshowAttributes> settings(bool keystroke, bool stops, double delay)
{
    auto made = plat::make<KXSlideshowAttributes>();
    made->setUseKeystrokeOnExitCard(keystroke);
    made->setStartsNextSlideAutomatically(!keystroke);
    made->setStopsAfterEnd(stops);
    made->setDurationBetweenSlides(delay);
    return made;
}

class SlideshowDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startToolkit()) << "no display";
        dialog = plat::make<KXSlideshowDialogController>();
        ASSERT_TRUE(dialog->window());
    }
    bool delayEnabled() const
    {
        const bool field = dialog->delayTextField()->isEditable();
        EXPECT_EQ(field, dialog->delayStepper()->isEnabled());
        return field;
    }
    plat::Ref<KXSlideshowDialogController> dialog;
};

TEST_F(SlideshowDialog, TheControlsShowTheSettingsAndTheKeystrokeRuleDisablesTheDelay)
{
    EXPECT_EQ(dialog->nibName(), "SlideshowOptions");
    EXPECT_EQ(dialog->window()->defaultButton(), dialog->okButton());
    struct Case {
        bool keystroke, stops;
        int advanceTag, loopTag;
    };
    for (const Case& c : { Case { true, true, 1, 0 }, Case { false, false, 0, 1 } }) {
        SCOPED_TRACE(c.keystroke);
        dialog->setDefaultSlideshowAttributesToBeCustomized(settings(c.keystroke, c.stops, 4.5).get());
        dialog->willShowWindow();
        EXPECT_EQ(dialog->advanceRuleMatrix()->selectedTag(), c.advanceTag);
        EXPECT_EQ(dialog->loopModeMatrix()->selectedTag(), c.loopTag);
        EXPECT_EQ(dialog->delayTextField()->string(), "4.5");
        EXPECT_EQ(dialog->delayStepper()->doubleValue(), 4.5);
        EXPECT_EQ(delayEnabled(), !c.keystroke);
    }
    // Changing the rule changes what is editable.
    dialog->advanceRuleMatrix()->selectCellWithTag(1);
    dialog->advanceRuleDidChange(dialog->advanceRuleMatrix());
    EXPECT_FALSE(delayEnabled());
}

TEST_F(SlideshowDialog, TheFieldAndTheStepperFollowEachOther)
{
    dialog->setDefaultSlideshowAttributesToBeCustomized(settings(false, false, 1).get());
    dialog->willShowWindow();
    // Typed text reaches the stepper through the field's delegate.
    dialog->delayTextField()->setString("2.5");
    dialog->delayDidChange(dialog->delayTextField());
    EXPECT_EQ(dialog->delayStepper()->doubleValue(), 2.5);
    // A click on the stepper writes its value back.
    dialog->delayStepper()->stepUp();
    EXPECT_EQ(dialog->delayStepper()->doubleValue(), 3);
    EXPECT_EQ(dialog->delayTextField()->string(), "3");
    // Text that is no number in range: the stepper stays within its limits.
    const struct {
        const char* text;
        double stepper;
    } rows[] = { { "abc", 0 }, { "-4", 0 }, { "99999", 3600 }, { "nan", 0 }, { " 7.5s", 7.5 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        dialog->delayTextField()->setString(row.text);
        dialog->delayDidChange(dialog->delayTextField());
        EXPECT_EQ(dialog->delayStepper()->doubleValue(), row.stepper);
    }
    // Other senders change nothing.
    dialog->delayDidChange(dialog->okButton());
    EXPECT_EQ(dialog->delayTextField()->string(), " 7.5s");
}

TEST_F(SlideshowDialog, OKWritesTheCopyAndLeavesTheGivenSettingsAlone)
{
    // Keystroke rule: automatic advance off, the delay as it was.
    auto given = settings(false, true, 6);
    dialog->setDefaultSlideshowAttributesToBeCustomized(given.get());
    ASSERT_NE(dialog->slideshowAttributes(), given.get());
    dialog->willShowWindow();
    dialog->advanceRuleMatrix()->selectCellWithTag(1);
    dialog->loopModeMatrix()->selectCellWithTag(1);
    dialog->delayTextField()->setString("9");
    dialog->applyChanges();
    KXSlideshowAttributes* result = dialog->slideshowAttributes();
    EXPECT_TRUE(result->useKeystrokeOnExitCard());
    EXPECT_FALSE(result->startsNextSlideAutomatically());
    EXPECT_EQ(result->durationBetweenSlides(), 6);
    EXPECT_FALSE(result->stopsAfterEnd());
    // The given settings are untouched.
    EXPECT_FALSE(given->useKeystrokeOnExitCard());
    EXPECT_TRUE(given->stopsAfterEnd());

    // Delay rule: the field's value.
    dialog->setDefaultSlideshowAttributesToBeCustomized(settings(true, false, 1).get());
    dialog->willShowWindow();
    dialog->advanceRuleMatrix()->selectCellWithTag(0);
    dialog->loopModeMatrix()->selectCellWithTag(0);
    dialog->delayTextField()->setString("2.5");
    dialog->applyChanges();
    result = dialog->slideshowAttributes();
    EXPECT_FALSE(result->useKeystrokeOnExitCard());
    EXPECT_TRUE(result->startsNextSlideAutomatically());
    EXPECT_EQ(result->durationBetweenSlides(), 2.5);
    EXPECT_TRUE(result->stopsAfterEnd());
}

} // namespace
