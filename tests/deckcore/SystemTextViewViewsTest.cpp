// The live views of a text-view object, without windows: scrolling reported as attribute changes,
// wheel scrolling as one continuous change, the kind switch with its undo and autoresizing, the
// placeholder's life, and the heights of the first line fragments.
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Event.h"
#include "platform/ui/ScrollView.h"
#include "tests/deckcore/NodeTestDoubles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using plat::Range;
using plat::Ref;

namespace {

plat::Dictionary sansAttributes(double size = 12)
{
    return { { plat::FontAttributeName, plat::Value(plat::Font::createWithName("DejaVu Sans", size)) } };
}

std::string lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + (i + 1 < count ? "\n" : "");
    return text;
}

class SystemTextViewViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        document = plat::make<KXDocument>();
        // Undo groups come from step() alone. With grouping by event on, several steps of one test
        // could land in a single group, and one undo would then take back more than the step under
        // test.
        document->undoManager()->setGroupsByEvent(false);
    }

    // A text view (not rotatable, editable, scrollable) of `size` holding `text`, on a card of
    // the document. The settings are written into the node data before any view is made.
    Ref<KXSystemTextView> textView(plat::Size size, const std::string& text, bool scroller = false, uint64_t border = 0)
    {
        Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
        auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
        geometry->setSize(size);
        // The fixture keeps only the card made last. A second call in the same test drops its
        // reference to the earlier card, so a test must not count on the parent of an object it
        // made before.
        card = KXNode::nodeWithChildren<KXUserObject>(KXNode::NodeArray { object });
        card->setSupport(document.get());
        KXSystemTextViewData* data = object->textViewData();
        data->setRotatable(false);
        data->setEditable(true);
        data->setSelectable(true);
        data->setScrollable(true);
        data->setHasVerticalScroller(scroller);
        data->setBorderType(border);
        // The starting text is not an undoable change: the first undo of a test has to reach the
        // test's own step. Disabling and enabling must stay paired, or the later steps would
        // register nothing.
        undo()->disableUndoRegistration();
        // Empty text is not set at all, so the object stays as defaultObject() gave it. The
        // placeholder test starts from that state.
        if (!text.empty()) object->setQuorText(*plat::AttributedString::createWithUTF8(text, sansAttributes()));
        undo()->enableUndoRegistration();
        return object;
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // Undo steps are one group each.
    template <class F> void step(F&& f)
    {
        // Whatever `f` registers becomes one group, so each later undo() or redo() moves by one
        // whole step, however many attributes the step changed.
        undo()->beginUndoGrouping();
        f();
        undo()->endUndoGrouping();
    }

    // Members are destroyed in reverse order, so the pool, declared first, goes last, after the
    // card and the document.
    plat::AutoreleasePool pool;
    Ref<KXDocument> document;
    Ref<KXUserObject> card;
};

TEST_F(SystemTextViewViews, VerticalPositionsAreClampedAndReportedOncePerChange)
{
    Ref<KXSystemTextView> object = textView({ 200, 80 }, lines(40));
    // The scroll view is asked for before the observer is added, so the recorder holds only the
    // changes made below.
    ASSERT_TRUE(object->enclosingScrollViewForGetAccessor());
    auto recorder = plat::make<NodeTestRecorder>();
    object->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(), NodeTestRecorder::selector(),
        KXActualAttributeChanges, &KXSystemTextViewVerticalScrollPositionAttribute::protocol(), 0);

    // 1.0 is the end of the text, so 1.5 is brought back to 1.0. Forty lines at 12 points are far
    // higher than the 80 points of the view, which leaves something to scroll.
    object->setVerticalScrollPosition(1.5);
    EXPECT_DOUBLE_EQ(object->verticalScrollPosition(), 1.0);
    EXPECT_GT(object->totalScrollAmountInPixels(), 0);
    // One will and one did, in that order. Moving the live view also reports a pair, as the end of
    // this test shows, so four entries here could mean that the setter and the view had both
    // reported the same move.
    ASSERT_EQ(recorder->entries.size(), 2u);
    EXPECT_EQ(recorder->entries[0].change, KXAttributeWillChange);
    EXPECT_EQ(recorder->entries[1].change, KXAttributeDidChange);

    recorder->clear();
    // The position is 1.0 already, so the first value is no change, and the other two are not
    // finite. Not even a will-change may be sent for them, since no did-change would follow.
    for (double same : { 1.0, std::nan(""), std::numeric_limits<double>::infinity() })
        object->setVerticalScrollPosition(same);
    EXPECT_TRUE(recorder->entries.empty());
    EXPECT_DOUBLE_EQ(object->verticalScrollPosition(), 1.0);

    // Horizontal positions are not clamped; non-finite ones are ignored.
    object->setHorizontalScrollPosition(2.5);
    EXPECT_DOUBLE_EQ(object->horizontalScrollPosition(), 2.5);
    object->setHorizontalScrollPosition(std::nan(""));
    EXPECT_DOUBLE_EQ(object->horizontalScrollPosition(), 2.5);

    // The user scrolling the live view: one will/did pair per move.
    recorder->clear();
    KXScrollView* scroll = object->enclosingScrollViewForGetAccessor();
    // The clip view is moved directly, without the object's setter, so the object has to notice
    // the move itself. It stands at the end of the text from the steps above, which makes y = 10 a
    // real move.
    scroll->contentView()->scrollToPoint({ 0, 10 });
    EXPECT_EQ(recorder->entries.size(), 2u);
    // The recorder is declared after the object and is therefore released first, so it is taken
    // off before the scope ends.
    object->removeAttributeObserver(recorder.get());
}

TEST_F(SystemTextViewViews, WheelScrollingIsOneContinuousChangeEndingHalfASecondAfterTheLastEvent)
{
    std::shared_ptr<plat::VirtualClock> clock = std::make_shared<plat::VirtualClock>(plat::Date { 1000 });
    // The virtual clock must be in place before the timer is made and the run loop runs, because
    // both work from Clock::now(). The test then covers 1.41 seconds without waiting for them.
    plat::ScopedClock useClock { clock };
    Ref<KXSystemTextView> object = textView({ 200, 80 }, lines(60));
    KXScrollView* scroll = object->enclosingScrollViewForGetAccessor();
    ASSERT_TRUE(scroll);
    auto recorder = plat::make<NodeTestRecorder>();
    object->addObserverSelectorOfChangesOfAttributeWithPriority(recorder.get(), NodeTestRecorder::selector(),
        KXAttributeWillBeginChangeContinuously | KXAttributeDidEndChangeContinuously,
        &KXSystemTextViewVerticalScrollPositionAttribute::protocol(), 0);

    int sent = 0;
    plat::Event::Fields wheel;
    wheel.type = plat::EventType::ScrollWheel;
    // A negative delta moves towards the end of the text. The view starts at the top, so the
    // position has to be above 0 after the ten events.
    wheel.deltaY = -1;
    // The first event is due at once and the others every 0.1 s, so ten events fall at 0, 0.1 and
    // so on up to 0.9 s. The timer then stops itself; further events would keep putting off the
    // end. The closure holds locals by reference, so the timer must be finished before the test
    // returns.
    Ref<plat::Timer> events = plat::Timer::make(plat::Clock::now(), 0.1, [&](plat::Timer* timer) {
        scroll->scrollWheel(plat::Event::create(wheel).get());
        if (++sent == 10) timer->invalidate();
    });
    plat::RunLoop::main()->addTimer(events.get(), plat::DefaultRunLoopMode);
    const double start = plat::Clock::now().sinceReferenceDate;
    // Virtual time: each run moves the clock straight to its end. The last event comes at 0.9 s,
    // so the end is still pending just before 1.4 s and has come just after.
    plat::RunLoop::main()->runUntilDate(plat::Date { start + 1.39 });
    EXPECT_EQ(sent, 10);
    EXPECT_TRUE(scroll->hasPendingScrollWheelEnd());
    EXPECT_TRUE(recorder->ofKind(KXAttributeDidEndChangeContinuously).empty());
    plat::RunLoop::main()->runUntilDate(plat::Date { start + 1.41 });
    EXPECT_FALSE(scroll->hasPendingScrollWheelEnd());

    // Every wheel event announces a beginning, but only the pause after the last one announces an
    // end. An observer must therefore accept repeated beginnings and not count them against the
    // ends.
    EXPECT_EQ(recorder->ofKind(KXAttributeWillBeginChangeContinuously).size(), 10u);
    EXPECT_EQ(recorder->ofKind(KXAttributeDidEndChangeContinuously).size(), 1u);
    EXPECT_GT(object->verticalScrollPosition(), 0);
    object->removeAttributeObserver(recorder.get());
}

TEST_F(SystemTextViewViews, TheKindSwitchKeepsTheTextViewSettingsAndUndoesInOneStep)
{
    // A scroller and border 1 are chosen because both differ from what a rotatable text shows, so
    // hiding them and bringing them back can each be seen.
    Ref<KXSystemTextView> object = textView({ 120, 90 }, "Some text", true, 1);

    // To rotatable: none of the settings show, the node data keeps them.
    step([&] { object->setRotatableText(true); });
    EXPECT_TRUE(object->isRotatableText());
    EXPECT_FALSE(object->isEditable());
    EXPECT_FALSE(object->isScrollable());
    EXPECT_EQ(object->borderType(), 0u);
    // The object's getters and the live views are checked separately, since the getters could be
    // right while the views still show the old settings. The same pointer is read again after the
    // switch back, so the scroll view has to survive both switches.
    KXScrollView* scroll = object->enclosingScrollViewForGetAccessor();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->borderType(), plat::BorderType::NoBorder);
    EXPECT_FALSE(scroll->hasVerticalScroller());
    EXPECT_FALSE(object->systemTextViewForGetAccessor()->isEditable());
    EXPECT_EQ(undo()->undoActionName(), "Change Text Object Type");

    // And back: all four settings again.
    step([&] { object->setRotatableText(false); });
    EXPECT_TRUE(object->isEditable());
    EXPECT_TRUE(object->isScrollable());
    EXPECT_TRUE(object->hasVerticalScroller());
    EXPECT_EQ(object->borderType(), 1u);
    EXPECT_EQ(scroll->borderType(), plat::BorderType::LineBorder);
    EXPECT_TRUE(scroll->hasVerticalScroller());
    EXPECT_TRUE(object->systemTextViewForGetAccessor()->isEditable());

    // One undo is the whole switch.
    undo()->undo();
    // Only the second step is taken back, so the object is rotatable again, as the first step left
    // it. The live text view must follow the undo too, not just the node data.
    EXPECT_TRUE(object->isRotatableText());
    EXPECT_FALSE(object->systemTextViewForGetAccessor()->isEditable());
    undo()->redo();
    EXPECT_FALSE(object->isRotatableText());
}

TEST_F(SystemTextViewViews, ASwitchToAViewWithAScrollerGrowsToTheScrollersMinimumHeight)
{
    // The shipped minimum of a text view with a scroller is 40 points high.
    struct Case {
        // With a scroller, 30 grows to 40, while 40 and 70 are high enough and stay. Without one,
        // 30 stays 30, so the minimum must depend on the scroller.
        bool scroller;
        double height, expected;
    } cases[] = { { true, 30, 40 }, { true, 40, 40 }, { true, 70, 70 }, { false, 30, 30 } };
    for (const Case& c : cases) {
        Ref<KXSystemTextView> object = textView({ 120, c.height }, "Some text", c.scroller);
        auto* geometry = plat::query<KXGeometryAttributes>(object.get());
        step([&] { object->setRotatableText(true); });
        const plat::Rect before = geometry->boundingRect();
        // The switch to rotatable must not change the height itself; any growth measured below
        // then belongs to the switch back.
        ASSERT_DOUBLE_EQ(before.size.height, c.height);
        step([&] { object->setRotatableText(false); });
        const plat::Rect after = geometry->boundingRect();
        EXPECT_DOUBLE_EQ(after.size.height, c.expected) << c.scroller << " " << c.height;
        EXPECT_DOUBLE_EQ(after.size.width, 120) << c.height;
        // The object grows from a fixed origin: going from 30 to 40 points adds the 10 points to
        // the height and moves neither coordinate.
        EXPECT_DOUBLE_EQ(after.origin.x, before.origin.x) << c.height;
        EXPECT_DOUBLE_EQ(after.origin.y, before.origin.y) << c.height;
    }
}

TEST_F(SystemTextViewViews, ARotatedTextIsUprightAsATextViewAndGetsItsAngleBack)
{
    Ref<KXSystemTextView> object = textView({ 120, 90 }, "Some text");
    auto* geometry = plat::query<KXGeometryAttributes>(object.get());
    auto* mutableGeometry = plat::query<KXMutableGeometryAttributes>(object.get());
    step([&] { object->setRotatableText(true); });
    step([&] { mutableGeometry->setAffineTransform(plat::transformMakeRotation(0.3)); });
    ASSERT_NEAR(geometry->rotationAngle(), 0.3, 1e-6);
    step([&] { object->setRotatableText(false); });
    EXPECT_NEAR(geometry->rotationAngle(), 0, 1e-6);
    // The switch set the angle to 0, so undoing it has to restore the angle along with the kind.
    undo()->undo();
    EXPECT_TRUE(object->isRotatableText());
    EXPECT_NEAR(geometry->rotationAngle(), 0.3, 1e-6);
    undo()->redo();
    // This is a new switch and not an undo, so the angle must be remembered outside the undo
    // stack. The redo before it made the text upright again.
    step([&] { object->setRotatableText(true); });
    EXPECT_NEAR(geometry->rotationAngle(), 0.3, 1e-6);
}

TEST_F(SystemTextViewViews, AutoresizingWidensForTheScrollerAndNarrowsBack)
{
    // One word wider than the object.
    Ref<KXSystemTextView> object = textView({ 100, 60 }, "Averyveryverylongword");
    step([&] { object->setRotatableText(true); });
    auto* mutableGeometry = plat::query<KXMutableGeometryAttributes>(object.get());
    // The size is set again after the switch, so the autoresizing below starts from 100 by 60
    // whatever the switch did to it.
    step([&] { mutableGeometry->setSize({ 100, 60 }); });
    auto* geometry = plat::query<KXGeometryAttributes>(object.get());

    // The text is measured in a separate storage, which leaves the object's own layout alone.
    Ref<plat::TextStorage> storage = plat::TextStorage::createWithAttributedString(*object->quorText());
    const double needed = quorSizeForTextStorage(*storage, 100, false).width;
    const double scroller = plat::Scroller::scrollerWidth() + 2;
    // If the word and the scroller fitted into 100 points, the object would have no need to widen
    // and the checks below would prove little.
    ASSERT_GT(needed + scroller, 100);
    // The first argument is the kind and the second turns autoresizing on. As a text view the
    // object needs the word's width plus room for the scroller; as a rotatable text it needs the
    // word's width alone, so the next step takes that room away again.
    step([&] { object->setRotatableTextAutoresizing(false, true); });
    EXPECT_NEAR(geometry->boundingRect().size.width, needed + scroller, 0.5);
    step([&] { object->setRotatableTextAutoresizing(true, true); });
    EXPECT_NEAR(geometry->boundingRect().size.width, needed, 0.5);
}

TEST_F(SystemTextViewViews, ThePlaceholderLivesWhileTheTextIsEmptyAndSomeoneAsked)
{
    Ref<KXSystemTextView> object = textView({ 150, 80 }, "");
    // This reference keeps the first placeholder alive to the end of the test. Without it a second
    // one could be made at the same address, and the comparison of the two pointers below would
    // mean nothing.
    Ref<plat::Object> first(object->placeholderSystemView());
    EXPECT_TRUE(first);
    KXNonOpaqueTextView* placeholder = object->placeholderSystemTextView();
    ASSERT_TRUE(placeholder);
    std::string expected = KXUserObjectDefaultAttributesProvider::defaultTextForNewlyCreatedTextView();
    // An empty default text shows as a single space in the placeholder. The same rule is applied
    // here so that the test holds for either kind of default.
    if (expected.empty()) expected = " ";
    EXPECT_EQ(placeholder->string(), expected);

    step([&] { object->setQuorPlainText("now with text"); });
    EXPECT_FALSE(object->placeholderSystemView());
    // Emptied again: a new one only when asked for.
    step([&] { object->setQuorPlainText(""); });
    Ref<plat::Object> second(object->placeholderSystemView());
    EXPECT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    Ref<KXSystemTextView> other = textView({ 150, 80 }, "text");
    EXPECT_FALSE(other->placeholderSystemView());
}

TEST_F(SystemTextViewViews, FirstLineFragmentsCountEmptyLinesAndStopAtTheLastLine)
{
    Ref<KXSystemTextView> object = textView({ 300, 200 }, "a\n\nb");
    KXNonOpaqueTextView* text = object->systemTextViewForGetAccessor();
    ASSERT_TRUE(text);
    plat::LayoutManager* manager = text->layoutManager();
    const uint64_t glyphs = manager->numberOfGlyphs();
    // The count is unsigned, so with no glyphs `glyphs - 1` would wrap round to a huge index.
    ASSERT_GT(glyphs, 0u);
    auto bottomOfLineAt = [&](uint64_t glyph) {
        const plat::Rect r = manager->lineFragmentUsedRectForGlyphAtIndex(glyph);
        return r.origin.y + r.size.height;
    };
    // The last glyph is the "b", so this is the bottom of the third line and also the greatest
    // height the method may return.
    const double third = bottomOfLineAt(glyphs - 1);
    EXPECT_EQ(object->heightOfFirstLineFragments(0), 0);
    EXPECT_DOUBLE_EQ(object->heightOfFirstLineFragments(1), bottomOfLineAt(0));
    EXPECT_GT(object->heightOfFirstLineFragments(2), object->heightOfFirstLineFragments(1));
    // The third line is "b", after the empty one.
    EXPECT_DOUBLE_EQ(object->heightOfFirstLineFragments(3), third);
    // Asking for more lines than there are gives the height of all of them: 100 gives the same as
    // 3.
    EXPECT_DOUBLE_EQ(object->heightOfFirstLineFragments(100), third);
}

TEST_F(SystemTextViewViews, SelectionsPastTheTextChangeNothing)
{
    Ref<KXSystemTextView> object = textView({ 200, 80 }, "hello");
    object->setSelectedRange({ 1, 2 });
    EXPECT_EQ(object->selectedRange(), (Range { 1, 2 }));
    // The text has 5 characters. In the first range 4 plus the length wraps round to 1, so a check
    // of the plain sum against 5 would let it through. The second location becomes 0 if it is cut
    // to 32 bits. The third is empty but starts one past the end, since 5 is the last valid
    // location.
    for (Range bad :
        { Range { 4, std::numeric_limits<uint64_t>::max() - 2 }, Range { uint64_t(1) << 32, 1 }, Range { 6, 0 } }) {
        object->setSelectedRange(bad);
        EXPECT_EQ(object->selectedRange(), (Range { 1, 2 }));
    }
}

} // namespace

namespace {

TEST(TextScrollView, CodeCannotScrollANonScrollableViewButTheWheelAndAScrollerCan)
{
    plat::AutoreleasePool pool;
    Ref<KXScrollView> scroll = KXScrollView::create({ 0, 0, 100, 50 });
    Ref<plat::View> document = plat::View::create({ 0, 0, 100, 500 });
    scroll->setDocumentView(document.get());
    scroll->setScrollable(false);
    // Scrolling by code is refused while the view is not scrollable, although the 500 point
    // document leaves plenty of room below the 50 visible points.
    scroll->contentView()->scrollToPoint({ 0, 100 });
    EXPECT_EQ(scroll->contentView()->bounds().origin.y, 0);

    std::vector<std::string> posted;
    auto& center = plat::NotificationCenter::defaultCenter();
    // `name` is captured by value because it changes with each turn of the loop, and `posted` by
    // reference. The observers must be removed before `posted` goes out of scope, which the last
    // line of the test does.
    for (const char* name : { KXScrollWheelDidStartScrollingNotification, KXScrollViewDidStartScrollingNotification,
             KXScrollViewDidEndScrollingNotification })
        center.addObserver(
            scroll.get(), [&posted, name](const plat::Notification&) { posted.emplace_back(name); }, name,
            scroll.get());
    plat::Event::Fields wheel;
    wheel.type = plat::EventType::ScrollWheel;
    // The document is not flipped: up the wheel moves the clip view up it.
    wheel.deltaY = 2;
    scroll->scrollWheel(plat::Event::create(wheel).get());
    EXPECT_GT(scroll->contentView()->bounds().origin.y, 0);
    EXPECT_TRUE(scroll->hasPendingScrollWheelEnd());
    // The wheel scrolling is ended by hand instead of waiting for its timer, so the drag below
    // starts with no wheel scrolling pending.
    scroll->scrollWheelDidEnd();

    // A drag of the scroller moves it too, between the two drag notifications.
    const double before = scroll->contentView()->bounds().origin.y;
    // Moves of the clip view are accepted from here until didFinishTrackingScroller(). The call
    // after that, back to 0, is refused again and leaves the view at `before + 50`.
    scroll->willStartTrackingScroller(scroll->verticalScroller());
    scroll->contentView()->scrollToPoint({ 0, before + 50 });
    scroll->didFinishTrackingScroller(scroll->verticalScroller());
    EXPECT_EQ(scroll->contentView()->bounds().origin.y, before + 50);
    scroll->contentView()->scrollToPoint({ 0, 0 });
    EXPECT_EQ(scroll->contentView()->bounds().origin.y, before + 50);
    // The order counts: the wheel posts its own start, then the drag posts its start and end.
    // Ending the wheel scrolling adds none of these three names.
    EXPECT_EQ(posted,
        (std::vector<std::string> { KXScrollWheelDidStartScrollingNotification,
            KXScrollViewDidStartScrollingNotification, KXScrollViewDidEndScrollingNotification }));
    center.removeObserver(scroll.get());
}

// A text view made inside a scroll view of no size (as before its object is placed) wraps at the
// width the scroll view shows once it is sized, with or without the scroller; a document that
// grows sideways keeps its own width.
TEST(TextScrollView, ATextDocumentTakesTheVisibleWidthWhenTheScrollViewIsSized)
{
    plat::AutoreleasePool pool;
    Ref<KXScrollView> scroll = KXScrollView::create({ 0, 0, 0, 0 });
    Ref<KXNonOpaqueTextView> text = KXNonOpaqueTextView::create({ 0, 0, 0, 0 });
    // This ties the text's width to the scroll view. The last part of the test turns it round and
    // expects the width to be left alone.
    text->setHorizontallyResizable(false);
    scroll->setDocumentView(text.get());
    text->setString("Two short words");

    // The string was set while everything had no width, so sizing the scroll view must also lay
    // the text out anew.
    scroll->setFrame({ 0, 0, 200, 40 });
    EXPECT_EQ(text->frame().size.width, 200);
    // The container is narrower than the frame by the inset on both sides; an inset of 5, for
    // example, would leave 190 of the 200 points.
    EXPECT_EQ(text->textContainer()->containerSize().width, 200 - 2 * text->textContainerOrigin().x);
    // One line of text is lower than the view, yet the document still fills the 40 visible points.
    EXPECT_GE(text->frame().size.height, 40);
    const size_t glyphs = text->layoutManager()->numberOfGlyphs();
    ASSERT_GT(glyphs, 0u);
    // One line: the last glyph is on the first line.
    EXPECT_EQ(text->layoutManager()->lineFragmentRectForGlyphAtIndex(glyphs - 1).origin.y,
        text->layoutManager()->lineFragmentRectForGlyphAtIndex(0).origin.y);

    // The scroller takes its room from the content, so the text has to narrow at once, without a
    // new frame for the scroll view.
    scroll->setHasVerticalScroller(true);
    EXPECT_EQ(text->frame().size.width, scroll->contentSize().width);
    EXPECT_LT(text->frame().size.width, 200);

    text->setHorizontallyResizable(true);
    // 500 is wider than both the old and the new scroll view, so a text pulled back to the visible
    // width would show up as less than 500.
    text->setFrameSize({ 500, text->frame().size.height });
    scroll->setFrame({ 0, 0, 300, 40 });
    EXPECT_EQ(text->frame().size.width, 500);
}

} // namespace
