/*
 * Steps a countdown view through 3, 2, 1 by firing its timer by hand, so the tests do not wait for
 * real seconds. Starting creates the timer, the first three fires light one label after another,
 * and the fourth ends the countdown and tells the delegate. Stopping or releasing the view
 * invalidates the timer. The countdown tests recognise the lit label by its colour; the last two
 * tests cover layout, font and colours.
 */
#include "basekit/views/NSECountdownView.h"
#include "platform/text/FontManager.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plat;

namespace {

class CountdownViewRecordingDelegate : public NSECountdownViewDelegate {
public:
    void viewDidFinishCountdown(NSECountdownView* view) override
    {
        // A count rather than a flag, so a repeated notification would show.
        ++finished;
        last = view;
    }
    int finished = 0;
    NSECountdownView* last = nullptr;
};

// Which label is drawn in the active colour (-1: none), checking that the others are inactive.
int litLabel(NSECountdownView& view)
{
    int lit = -1;
    // The two colours must differ, or three labels would count as lit. A label in neither colour
    // fails as well.
    Ref<Color> active = view.activeTextColor(), inactive = view.inactiveTextColor();
    for (int i = 0; i < 3; ++i) {
        Ref<Color> colour = view.label(size_t(i))->effectiveTextColor();
        if (colour->isEqual(active.get())) {
            EXPECT_EQ(lit, -1) << "two labels lit";
            lit = i;
        } else {
            EXPECT_TRUE(colour->isEqual(inactive.get())) << "label " << i;
        }
    }
    return lit;
}

Point centreOf(const Rect& r) { return { r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2 }; }

} // namespace

TEST(NSECountdownView, LightsThreeTwoOneThenTellsTheDelegate)
{
    auto view = NSECountdownView::create(Rect(0, 0, 240, 80));
    // Mid grey against the default white active colour, so litLabel can tell them apart.
    view->setInactiveTextColor(Color::createSRGB(0.5, 0.5, 0.5).get());
    CountdownViewRecordingDelegate delegate;
    view->setDelegate(&delegate);
    view->startCountdown();
    ASSERT_TRUE(view->isCountingDown());
    Timer* timer = view->timerForTesting();
    ASSERT_NE(timer, nullptr);
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 1.0);
    // Starting lights nothing: the 3 appears after the first interval, so three numbers take four
    // fires to finish.
    EXPECT_EQ(litLabel(*view), -1);
    EXPECT_EQ(view->activeLabelIndex(), NSECountdownView::NotFound);

    for (int second = 1; second <= 3; ++second) {
        timer->fire();
        // Second 1 lights label 0 with the text 3, second 2 label 1 with 2, second 3 label 2 with
        // 1.
        EXPECT_EQ(litLabel(*view), second - 1) << "after " << second << " s";
        EXPECT_EQ(view->label(size_t(second - 1))->text(), std::to_string(4 - second));
        EXPECT_EQ(delegate.finished, 0);
    }
    // The next fire ends the countdown, and the view may then let go of its timer; this reference
    // keeps it alive for the isValid check.
    Ref<Timer> keep(timer);
    timer->fire();
    EXPECT_EQ(litLabel(*view), -1);
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.last, view.get());
    EXPECT_FALSE(view->isCountingDown());
    EXPECT_FALSE(keep->isValid());
}

TEST(NSECountdownView, StoppingLeavesEveryLabelInactiveAndTheDelegateUntold)
{
    auto view = NSECountdownView::create(Rect(0, 0, 240, 80));
    CountdownViewRecordingDelegate delegate;
    view->setDelegate(&delegate);
    view->startCountdown();
    Ref<Timer> first(view->timerForTesting());
    first->fire();
    first->fire();
    EXPECT_EQ(litLabel(*view), 1);
    view->stopCountdown();
    EXPECT_FALSE(view->isCountingDown());
    EXPECT_FALSE(first->isValid());
    EXPECT_EQ(litLabel(*view), -1);
    EXPECT_EQ(delegate.finished, 0);

    // Starting again begins at 3.
    view->startCountdown();
    view->timerForTesting()->fire();
    // Label 0 after one fire shows that the position was reset; carrying on from the stopped run
    // would light label 2.
    EXPECT_EQ(litLabel(*view), 0);
    view->stopCountdown();
}

// A second start while counting would add a second timer, and the numbers would light twice as
// fast: it is ignored.
TEST(NSECountdownView, ASecondStartWhileCountingIsIgnored)
{
    auto view = NSECountdownView::create(Rect(0, 0, 240, 80));
    view->startCountdown();
    Ref<Timer> first(view->timerForTesting());
    first->fire();
    view->startCountdown();
    // The same timer, still valid: the second start neither replaced nor stopped it. The fire
    // below moves on from 3 to 2, so the position was kept too.
    EXPECT_EQ(view->timerForTesting(), first.get());
    EXPECT_TRUE(first->isValid());
    EXPECT_EQ(litLabel(*view), 0);
    first->fire();
    EXPECT_EQ(litLabel(*view), 1);
    view->stopCountdown();
}

TEST(NSECountdownView, AViewThatGoesWhileCountingStopsItsTimer)
{
    auto view = NSECountdownView::create(Rect(0, 0, 240, 80));
    view->startCountdown();
    // Held apart from the view, so the timer can still be examined and fired once the view is
    // gone.
    Ref<Timer> timer(view->timerForTesting());
    view = nullptr;
    EXPECT_FALSE(timer->isValid());
    timer->fire(); // nothing: the view has gone
}

TEST(NSECountdownView, LabelsSitAtQuartersOfTheWidthAndKeepTheirCentresForANewFont)
{
    auto view = NSECountdownView::create(Rect(0, 0, 240, 80));
    // Larger than the view on purpose of contrast: the 240 and 80 used below are the view's own
    // size, not the host's.
    auto host = View::create(Rect(0, 0, 300, 100));
    host->addSubview(view.get());
    Ref<Font> font = view->font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->size(), 45);
    EXPECT_TRUE(FontManager::shared().traitsOfFont(*font) & FontManager::BoldTrait);
    std::vector<Point> centres;
    for (size_t i = 0; i < 3; ++i) {
        Label* label = view->label(i);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->superview(), view.get());
        EXPECT_EQ(label->text(), std::to_string(3 - i));
        const Rect frame = label->frame();
        EXPECT_GT(frame.size.width, 0);
        // The centres aim at 60, 120 and 180, with the left edge rounded down. A width of 31 gives
        // 60 - 15.5 = 44.5, floored to 44, and so a centre of 59.5.
        EXPECT_EQ(frame.origin.x, std::floor((double(i) + 1) * 240 * 0.25 - 0.5 * frame.size.width));
        EXPECT_EQ(frame.origin.y, std::floor((80 - frame.size.height) * 0.5));
        // Measured after rounding, so the new font is held to the actual centres and not to the
        // ideal ones.
        centres.push_back(centreOf(frame));
    }

    const Size before = view->label(0)->frame().size;
    view->setFont(FontManager::shared().boldSystemFontOfSize(20).get());
    EXPECT_EQ(view->font()->size(), 20);
    // Shows that the label was resized; otherwise unchanged frames would pass the centre checks.
    EXPECT_LT(view->label(0)->frame().size.height, before.height);
    for (size_t i = 0; i < 3; ++i) {
        const Point centre = centreOf(view->label(i)->frame());
        // The tolerance covers floating-point error alone; rounding the new edge afresh could move
        // a centre by half a point and fail.
        EXPECT_NEAR(centre.x, centres[i].x, 1e-9);
        EXPECT_NEAR(centre.y, centres[i].y, 1e-9);
    }
}

TEST(NSECountdownView, ColoursDefaultAndRecolourTheirLabels)
{
    auto view = NSECountdownView::create(Rect(0, 0, 240, 80));
    EXPECT_TRUE(view->activeTextColor()->isEqual(Color::white().get()));
    // Unset, the inactive colour is what the labels are drawn in.
    Ref<Color> inactive = view->inactiveTextColor();
    ASSERT_NE(inactive, nullptr);
    EXPECT_TRUE(inactive->isEqual(view->label(0)->effectiveTextColor().get()));

    view->startCountdown();
    // Lights label 0, so the colour changes below meet one lit label and two unlit ones.
    view->timerForTesting()->fire();
    auto red = Color::createSRGB(1, 0, 0), blue = Color::createSRGB(0, 0, 1);
    view->setActiveTextColor(red.get());
    // Compares pointers: the label must carry the very object given, not just an equal colour.
    EXPECT_EQ(view->label(0)->textColor(), red.get());
    view->setInactiveTextColor(blue.get());
    EXPECT_EQ(view->label(0)->textColor(), red.get()) << "the lit label keeps the active colour";
    EXPECT_EQ(view->label(1)->textColor(), blue.get());
    EXPECT_EQ(view->label(2)->textColor(), blue.get());
    // Null is ignored by both setters, and the colours set before stay in force.
    view->setActiveTextColor(nullptr);
    view->setInactiveTextColor(nullptr);
    EXPECT_EQ(view->activeTextColor(), red);
    EXPECT_EQ(view->inactiveTextColor(), blue);
    view->stopCountdown();
}
