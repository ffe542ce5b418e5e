// The player's scroll view: the centring document view, the clip view following its own frame,
// the wheel's start and rest notifications and the stored scrollable flag.
#include "deckcore/player/KXCenteringDocumentViewWrapper.h"
#include "deckcore/render/KXScrollView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"

#include <gtest/gtest.h>

namespace {

using plat::Ref;

// A scroll view without scrollers of `visible` size whose document view is a wrapper centring
// `card`.
struct Centred {
    Ref<KXScrollView> scroll;
    Ref<KXCenteringDocumentViewWrapper> wrapper;
    Ref<plat::View> card;

    // By the end of the constructor the wrapper has already sized itself and placed the card: the
    // tests read both frames straight afterwards, with no layout call in between.
    Centred(plat::Size visible, plat::Size cardSize)
    {
        scroll = KXScrollView::create({ 0, 0, visible.width, visible.height });
        wrapper = KXCenteringDocumentViewWrapper::initWithFrame(scroll->contentView()->bounds());
        scroll->setDocumentView(wrapper.get());
        card = plat::View::create({ 0, 0, cardSize.width, cardSize.height });
        wrapper->addSubview(card.get());
        wrapper->setSubviewToCenter(card.get());
    }
};

TEST(ScrollViewTest, TheWrapperKeepsTheCardInTheMiddleOfTheVisibleArea)
{
    plat::AutoreleasePool pool;
    // On each axis the expected wrapper is the larger of the visible area and the card, and the
    // expected origin is half of what the card leaves over: (1000 - 400) / 2 = 300 and (700 - 300)
    // / 2 = 200. A card larger than the visible area leaves nothing over and starts at 0. In the
    // third row 599 / 2 = 299.5 becomes 299.
    struct Case {
        plat::Size visible, card, wrapper;
        plat::Point origin;
    } const cases[] = {
        { { 1000, 700 }, { 400, 300 }, { 1000, 700 }, { 300, 200 } },
        { { 300, 200 }, { 400, 300 }, { 400, 300 }, { 0, 0 } },
        { { 1000, 700 }, { 401, 300 }, { 1000, 700 }, { 299, 200 } }, // rounded down
        { { 500, 200 }, { 400, 300 }, { 500, 300 }, { 50, 0 } }, // each axis on its own
    };
    for (const Case& c : cases) {
        Centred view(c.visible, c.card);
        EXPECT_EQ(view.wrapper->frame().size, c.wrapper) << c.card.width << " in " << c.visible.width;
        EXPECT_EQ(view.card->frame().origin, c.origin) << c.card.width << " in " << c.visible.width;
    }
}

TEST(ScrollViewTest, TheWrapperFollowsTheCardAndTheVisibleArea)
{
    plat::AutoreleasePool pool;
    Centred view({ 1000, 700 }, { 400, 300 });
    // Only the card is resized, so the wrapper has to notice by itself. Its height grows to the
    // card's 800 while its width stays at the visible 1000, which puts the card at x = (1000 -
    // 600) / 2 = 200 and y = 0.
    view.card->setFrameSize({ 600, 800 });
    EXPECT_EQ(view.wrapper->frame().size, plat::Size(1000, 800));
    EXPECT_EQ(view.card->frame().origin, plat::Point(200, 0));

    // Now both visible sides exceed the card, so the margins are (1200 - 600) / 2 = 300 and (900 -
    // 800) / 2 = 50.
    view.scroll->setFrameSize({ 1200, 900 });
    EXPECT_EQ(view.wrapper->frame().size, plat::Size(1200, 900));
    EXPECT_EQ(view.card->frame().origin, plat::Point(300, 50));

    // A clip view placed past the wrapper's edges (as a card view autosizing itself does) comes
    // back within them: the card shows in the middle.
    view.scroll->contentView()->setBoundsOrigin({ -300, -50 });
    EXPECT_EQ(view.scroll->contentView()->bounds().origin, plat::Point(0, 0));
    // Measured in the scroll view's coordinates, so the clip view's bounds origin counts as well
    // as the card's frame. Had the clip view stayed at x = -300, the card would show at x = 600.
    EXPECT_EQ(view.card->convertRectToView(view.card->bounds(), view.scroll.get()), plat::Rect(300, 50, 600, 800));

    // Without its card the wrapper is the visible area.
    view.card->removeFromSuperview();
    view.wrapper->recalculateFrameSize();
    EXPECT_EQ(view.wrapper->subviewToCenter(), nullptr);
    EXPECT_EQ(view.wrapper->frame().size, plat::Size(1200, 900));
    // Shrinking has to reach the wrapper just as growing does, since no card holds it at the
    // larger size any more.
    view.scroll->setFrameSize({ 800, 600 });
    EXPECT_EQ(view.wrapper->frame().size, plat::Size(800, 600));
}

TEST(ScrollViewTest, AClipViewFollowingItsFrameGoesBackToTheDocumentOrigin)
{
    plat::AutoreleasePool pool;
    // The same steps run with and without the observation, so the second round shows that the jump
    // to the origin comes from observeOwnFrame() and not from the resize itself.
    for (bool follows : { true, false }) {
        Ref<KXScrollView> scroll = KXScrollView::create({ 0, 0, 100, 100 });
        Ref<plat::View> document = plat::View::create({ 0, 0, 400, 400 });
        scroll->setDocumentView(document.get());
        if (follows) scroll->quorContentView()->observeOwnFrame();
        scroll->contentView()->scrollToPoint({ 50, 120 });
        EXPECT_EQ(scroll->contentView()->bounds().origin, plat::Point(50, 120));
        // After the resize the clip view can still scroll up to 400 - 150 = 250 and 400 - 120 =
        // 280, so (50, 120) remains a valid position. Clamping would leave it alone, and a return
        // to (0, 0) can only come from following the frame.
        scroll->setFrameSize({ 150, 120 });
        EXPECT_EQ(scroll->contentView()->bounds().origin, follows ? plat::Point(0, 0) : plat::Point(50, 120));
    }
}

TEST(ScrollViewTest, TenWheelEventsStartTenTimesAndEndOnceHalfASecondAfterTheLast)
{
    plat::AutoreleasePool pool;
    // The timer's dates are taken from this clock, so they can be compared almost exactly and the
    // half second passes without real waiting.
    auto clock = std::make_shared<plat::VirtualClock>(plat::Date { 5000 });
    plat::ScopedClock useClock { clock };
    Ref<KXScrollView> scroll = KXScrollView::create({ 0, 0, 100, 100 });
    Ref<plat::View> document = plat::View::create({ 0, 0, 100, 1000 });
    scroll->setDocumentView(document.get());
    int starts = 0, ends = 0;
    auto& center = plat::NotificationCenter::defaultCenter();
    // The address of each counter is the identity of its observer, and the same address removes it
    // below. Naming the scroll view keeps notifications of other scroll views out of the count.
    center.addObserver(
        &starts, [&](const plat::Notification&) { ++starts; }, KXScrollWheelDidStartScrollingNotification,
        scroll.get());
    center.addObserver(
        &ends, [&](const plat::Notification&) { ++ends; }, KXScrollWheelDidEndScrollingNotification, scroll.get());

    plat::Event::Fields wheel;
    wheel.type = plat::EventType::ScrollWheel;
    wheel.deltaY = -1;
    for (int i = 0; i < 10; ++i) {
        // The events come 0.1 s apart, less than the rest of 0.5 s, so each one pushes the end
        // further back. The tenth arrives at 5000.9 and leaves the timer at 5001.4.
        if (i) clock->advanceTo(plat::Date { 5000 + 0.1 * i });
        scroll->scrollWheel(plat::Event::create(wheel).get());
        ASSERT_TRUE(scroll->scrollWheelTimer());
        EXPECT_NEAR(scroll->scrollWheelTimer()->fireDate().sinceReferenceDate, 5000 + 0.1 * i + 0.5, 1e-6);
    }
    EXPECT_EQ(starts, 10);
    EXPECT_EQ(ends, 0);
    // Waiting moves the virtual clock to the timer.
    plat::RunLoop::main()->runUntilDate(plat::Date { 5001.45 });
    // 5001.45 lies just past the last fire date of 5001.4. A count of one also shows that the
    // earlier events left no timers of their own behind.
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(scroll->hasPendingScrollWheelEnd());
    center.removeObserver(&starts);
    center.removeObserver(&ends);
}

TEST(ScrollViewTest, TheStoredFlagIsTheDisabledOneAndOnlyNumbersCount)
{
    plat::AutoreleasePool pool;
    auto clip = plat::make<KXClipView>();
    // The clip view is archived once, and each case then edits a copy of that archive, so the
    // other fields stay as the archiver wrote them.
    clip->setScrollable(false);
    plat::KeyedArchiver archiver;
    archiver.encodeObject(clip, "root");
    plat::Value archive = archiver.propertyList();

    const plat::KeyedUnarchiver::ClassNames allowed { KXClipView::classObject().name() };
    // The stored value says "disabled", so it is the opposite of what isScrollable() answers: true
    // and 1 give false, false gives true.
    struct Case {
        plat::Value stored;
        bool referenced; // stored as an object of the archive, not inline
        bool scrollable;
    } const cases[] = {
        { plat::Value(true), false, false },
        { plat::Value(false), false, true },
        { plat::Value(int64_t(1)), false, false },
        // Not a flag: read as not disabled, and the archive still reads.
        { plat::Value("yes"), true, true },
    };
    for (const Case& c : cases) {
        plat::Dictionary top = archive.asDictionary();
        plat::Array objects = top["$objects"].asArray();
        plat::Value stored = c.stored;
        if (c.referenced) {
            // Objects of the archive are referred to by their index in the list. The value is
            // appended, which leaves the existing references valid, and its own index is the new
            // size minus one.
            objects.push_back(c.stored);
            stored = plat::Value(plat::Uid { objects.size() - 1 });
        }
        int replaced = 0;
        for (plat::Value& object : objects)
            if (object.isDictionary() && object.asDictionary().contains("KXQuorScrollable")) {
                plat::Dictionary fields = object.asDictionary();
                fields.set("KXQuorScrollable", stored);
                object = plat::Value(std::move(fields));
                ++replaced;
            }
        // Makes sure the edit took place. If the key were missing, the case would read the
        // untouched archive and prove nothing about the stored value.
        ASSERT_EQ(replaced, 1);
        top.set("$objects", plat::Value(std::move(objects)));
        plat::KeyedUnarchiver unarchiver(plat::Value(std::move(top)), allowed);
        Ref<KXClipView> read = unarchiver.decodeObjectOfClass<KXClipView>("root");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->isScrollable(), c.scrollable);
    }
}

} // namespace
