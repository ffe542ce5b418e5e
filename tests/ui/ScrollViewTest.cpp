// Scroll views: sizes from the theme's scrollbars, the clip view's constrained scrolling, the
// scrollers' reflection of it, the wheel, automatic hiding, and a click in a scroller's track.
#include "platform/ui/ScrollView.h"

#include "UITestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Event.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

class FlippedDocument : public View {
public:
    bool isFlipped() const override { return true; }
};

Ref<Event> wheel(double dx, double dy)
{
    Event::Fields f;
    f.type = EventType::ScrollWheel;
    f.deltaX = dx;
    f.deltaY = dy;
    return Event::create(f);
}

} // namespace

TEST(ScrollView, ContentAndFrameSizesUseTheThemesScrollbarWidth)
{
    GtkWidget* bar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
    g_object_ref_sink(bar);
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_width(bar, &minimum, &natural);
    g_object_unref(bar);
    const double w = Scroller::scrollerWidth();
    EXPECT_EQ(w, double(std::max(1, std::max(minimum, natural))));

    struct Case {
        bool h, v;
        BorderType border;
        Size content;
    };
    const Case cases[] = {
        { false, false, BorderType::NoBorder, Size(400, 300) },
        { true, false, BorderType::NoBorder, Size(400, 300 - w) },
        { false, true, BorderType::NoBorder, Size(400 - w, 300) },
        { true, true, BorderType::LineBorder, Size(398 - w, 298 - w) },
        { true, true, BorderType::BezelBorder, Size(396 - w, 296 - w) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScrollView::contentSizeForFrameSize(Size(400, 300), c.h, c.v, c.border), c.content);
        EXPECT_EQ(ScrollView::frameSizeForContentSize(c.content, c.h, c.v, c.border), Size(400, 300));
    }
    // Too small or not a size: nothing is left, never a negative size.
    EXPECT_EQ(ScrollView::contentSizeForFrameSize(Size(1, 1), true, true, BorderType::BezelBorder), Size(0, 0));
    EXPECT_EQ(ScrollView::contentSizeForFrameSize(Size(NAN, 10), false, false, BorderType::NoBorder), Size(0, 10));

    auto scroll = ScrollView::create(Rect(0, 0, 400, 300));
    scroll->setHasVerticalScroller(true);
    scroll->setHasHorizontalScroller(true);
    EXPECT_EQ(scroll->contentSize(), Size(400 - w, 300 - w));
    EXPECT_EQ(scroll->verticalScroller()->frame(), Rect(400 - w, 0, w, 300 - w));
    EXPECT_EQ(scroll->horizontalScroller()->frame(), Rect(0, 300 - w, 400 - w, w));
    scroll->setFrameSize(Size(500, 300));
    EXPECT_EQ(scroll->contentSize(), Size(500 - w, 300 - w));
}

TEST(ScrollView, ScrollingIsConstrainedAndReflectedInTheScrollers)
{
    for (bool flipped : { true, false }) {
        SCOPED_TRACE(flipped ? "flipped document" : "document with y up");
        auto scroll = ScrollView::create(Rect(0, 0, 200, 100));
        Ref<View> doc = flipped ? Ref<View>(make<FlippedDocument>()) : View::create(Rect());
        doc->setFrame(Rect(0, 0, 400, 300));
        scroll->setDocumentView(doc.get());
        EXPECT_EQ(ScrollView::enclosingScrollView(doc.get()), scroll.get());
        EXPECT_EQ(ScrollView::enclosingScrollView(scroll.get()), nullptr);
        EXPECT_EQ(scroll->contentView()->isFlipped(), flipped);
        ClipView* clip = scroll->contentView();

        clip->scrollToPoint(Point(100, 50));
        EXPECT_EQ(scroll->documentVisibleRect(), Rect(100, 50, 200, 100));
        EXPECT_DOUBLE_EQ(scroll->horizontalScroller()->doubleValue(), 0.5);
        EXPECT_DOUBLE_EQ(scroll->horizontalScroller()->knobProportion(), 0.5);
        // 0 at the top of the document whichever way y goes.
        EXPECT_DOUBLE_EQ(scroll->verticalScroller()->doubleValue(), flipped ? 0.25 : 0.75);
        EXPECT_DOUBLE_EQ(scroll->verticalScroller()->knobProportion(), 1.0 / 3);

        // Past the ends: clamped to the document; a coordinate that is not a number counts as 0.
        clip->scrollToPoint(Point(1e9, -1e9));
        EXPECT_EQ(clip->bounds().origin, Point(200, 0));
        clip->scrollToPoint(Point(NAN, INFINITY));
        EXPECT_EQ(clip->bounds().origin, Point(0, 0));

        // The wheel: one step up shows what lies above.
        clip->scrollToPoint(Point(0, 100));
        scroll->scrollWheel(wheel(0, 1).get());
        EXPECT_EQ(clip->bounds().origin, Point(0, flipped ? 90 : 110));
        scroll->scrollWheel(wheel(-2, 0).get());
        EXPECT_EQ(clip->bounds().origin.x, 20);
        scroll->scrollWheel(nullptr);

        // A document that shrinks below the clip view goes back to its origin.
        doc->setFrameSize(Size(100, 50));
        clip->scrollToPoint(clip->bounds().origin);
        EXPECT_EQ(clip->bounds().origin, Point(0, 0));
        EXPECT_DOUBLE_EQ(scroll->horizontalScroller()->knobProportion(), 1);
    }
}

TEST(ScrollView, AutohiddenScrollersShowOnlyWhenTheDocumentDoesNotFit)
{
    const double w = Scroller::scrollerWidth();
    auto scroll = ScrollView::create(Rect(0, 0, 200, 100));
    scroll->setHasVerticalScroller(true);
    scroll->setHasHorizontalScroller(true);
    scroll->setAutohidesScrollers(true);
    auto doc = View::create(Rect(0, 0, 150, 80));
    scroll->setDocumentView(doc.get());
    EXPECT_EQ(scroll->verticalScroller()->superview(), nullptr);
    EXPECT_EQ(scroll->horizontalScroller()->superview(), nullptr);
    EXPECT_EQ(scroll->contentSize(), Size(200, 100));
    // Taller: the vertical one, which makes the width too small for a document this wide.
    doc->setFrameSize(Size(200 - w / 2, 300));
    EXPECT_EQ(scroll->verticalScroller()->superview(), scroll.get());
    EXPECT_EQ(scroll->horizontalScroller()->superview(), scroll.get());
    doc->setFrameSize(Size(10, 10));
    EXPECT_EQ(scroll->verticalScroller()->superview(), nullptr);
    scroll->setDocumentView(nullptr);
    EXPECT_EQ(scroll->documentView(), nullptr);
}

TEST(ScrollView, ADocumentFollowingTheVisibleAreaLosesItsScrollersWhenTheViewShrinksToIt)
{
    // The document is at least the visible area (as a view centring a smaller one is): shrunk to
    // the document's own size, the view first needs scrollers for the document's old size, whose
    // room shrinks the document back to its own; that change lays the view out again.
    auto scroll = ScrollView::create(Rect(0, 0, 200, 150));
    scroll->setHasVerticalScroller(true);
    scroll->setHasHorizontalScroller(true);
    scroll->setAutohidesScrollers(true);
    auto doc = View::create(scroll->contentView()->bounds());
    scroll->setDocumentView(doc.get());
    const Size own(40, 30);
    ClipView* clip = scroll->contentView();
    NotificationCenter::defaultCenter().addObserver(
        doc.get(),
        [&](const Notification&) {
            const Size around = clip->frame().size;
            doc->setFrameSize(Size(std::max(around.width, own.width), std::max(around.height, own.height)));
        },
        ViewFrameDidChangeNotification, clip);
    scroll->setFrameSize(own);
    EXPECT_EQ(scroll->contentSize(), own);
    EXPECT_EQ(scroll->verticalScroller()->superview(), nullptr);
    EXPECT_EQ(scroll->horizontalScroller()->superview(), nullptr);
    NotificationCenter::defaultCenter().removeObserver(doc.get());
}

TEST(ScrollView, AClickInTheTrackScrollsThere)
{
    Ref<plat::Window> window = plat::Window::create(Rect(100, 100, 200, 100), WindowStyle::Borderless);
    auto scroll = ScrollView::create(Rect(0, 0, 200, 100));
    scroll->setHasHorizontalScroller(true);
    window->contentView()->addSubview(scroll.get());
    auto doc = make<FlippedDocument>();
    doc->setFrame(Rect(0, 0, 800, 50));
    scroll->setDocumentView(doc.get());
    Scroller* bar = scroll->horizontalScroller();
    Rect track = bar->convertRectToView(bar->bounds(), nullptr);
    Event::Fields f;
    f.type = EventType::LeftMouseDown;
    f.window = window.get();
    f.locationInWindow = Point(track.maxX() - 1, (track.minY() + track.maxY()) / 2);
    f.clickCount = 1;
    window->sendEvent(Event::create(f).get());
    EXPECT_DOUBLE_EQ(bar->doubleValue(), 1);
    EXPECT_EQ(scroll->documentVisibleRect().maxX(), 800);
}
