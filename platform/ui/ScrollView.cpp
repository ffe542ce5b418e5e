/*
 * Shows part of a larger document view through a clip view and keeps two scrollers in step with
 * it. Wheel, drag and scroller input each work out a new origin and hand it to
 * ClipView::scrollToPoint, which constrains it and moves the bounds. An observer of the clip
 * view's bounds then carries the result back through reflectScrolledClipView; that sets the
 * scrollers without calling scrollerMoved, so the two directions do not chase each other. Changes
 * of frame, border, scroller flags or document go through tile, which decides which scrollers
 * show, places the subviews and constrains the origin again. setUp has to run first, since it
 * creates the clip view and the scrollers and registers the observers.
 */
#include "platform/ui/ScrollView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/Assert.h"
#include "platform/ui/Event.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(ClipView, "NSClipView")
QUOR_DEFINE_CLASS(Scroller, "NSScroller")
QUOR_DEFINE_CLASS(ScrollView, "NSScrollView")

namespace {

// Both the layout inset and the stroke width come from here, so the line drawn fills exactly the
// space left for it. Bezel and groove share the width 2.
double borderWidth(BorderType type)
{
    switch (type) {
    case BorderType::NoBorder:
        return 0;
    case BorderType::LineBorder:
        return 1;
    default:
        return 2;
    }
}

// When hi lies below lo, lo wins.
double clamp(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// Replaces a non-finite number with 0 before it enters a clamp or a sum; otherwise one bad delta
// or quotient would spread into the bounds origin or a frame.
double usable(double v) { return ui::finite(v) ? v : 0; }

} // namespace

// MARK: Clip view

View* ClipView::documentView() const { return subviews().empty() ? nullptr : subviews().front().get(); }

void ClipView::setDocumentView(View* view)
{
    // Holds the new view while the old one is taken out, in case the old view's tree has the last
    // other reference to it.
    Ref<View> keep(view);
    if (view == documentView()) return;
    // The document is whichever subview comes first, so the old one has to leave before the new
    // one is added.
    if (View* old = documentView()) old->removeFromSuperview();
    if (view) {
        addSubview(view);
        // The origin left by the previous document may lie outside the new one.
        setBoundsOrigin(constrainScrollPoint(bounds().origin));
    }
}

// Following the document's orientation keeps the y axes of both views running the same way; the
// scroll view asks this to find which end is the top.
bool ClipView::isFlipped() const
{
    View* document = documentView();
    return document && document->isFlipped();
}

// Limits the origin to the range in which the clip view stays within the document's frame. For a
// document from 0 to 1000 and a clip view 300 high, y may run from 0 to 700, so a proposed 900
// becomes 700. Without a document the answer is the zero point.
Point ClipView::constrainScrollPoint(Point proposed) const
{
    View* document = documentView();
    if (!document) return Point();
    Rect doc = document->frame();
    Size size = bounds().size;
    proposed = Point(usable(proposed.x), usable(proposed.y));
    // A document smaller than the clip view stays at its origin.
    return Point(clamp(proposed.x, doc.minX(), std::max(doc.minX(), doc.maxX() - size.width)),
        clamp(proposed.y, doc.minY(), std::max(doc.minY(), doc.maxY() - size.height)));
}

void ClipView::scrollToPoint(Point point)
{
    Point p = constrainScrollPoint(point);
    // An origin that is already in place sets nothing, so repeated layouts cause no further bounds
    // changes.
    if (p == bounds().origin) return;
    setBoundsOrigin(p);
}

bool ClipView::autoscroll(Event* event)
{
    if (!event) return false;
    // In the clip view's own coordinates the distance outside the bounds is also the distance to
    // scroll. With bounds from y 100 to 400, a drag at 430 gives dy 30 and asks for origin 130.
    const Point p = convertPointFromView(event->locationInWindow(), nullptr);
    if (!pointIsFinite(p)) return false;
    const Rect b = bounds();
    auto outside = [](double v, double min, double max) { return v < min ? v - min : v > max ? v - max : 0.0; };
    const double dx = outside(p.x, b.origin.x, b.origin.x + b.size.width);
    const double dy = outside(p.y, b.origin.y, b.origin.y + b.size.height);
    if (dx == 0 && dy == 0) return false;
    const Point before = b.origin;
    scrollToPoint(Point(before.x + dx, before.y + dy));
    // The constraint may have absorbed the whole move at the document's edge, so the origins are
    // compared instead of assuming that it scrolled.
    return bounds().origin != before;
}

Rect ClipView::documentRect() const
{
    View* document = documentView();
    return document ? document->frame() : Rect();
}

Rect ClipView::documentVisibleRect() const
{
    View* document = documentView();
    if (!document) return Rect();
    return rectIntersection(convertRectToView(bounds(), document), document->bounds());
}

// MARK: Scroller

double Scroller::scrollerWidth()
{
    // Measured on the first call and kept for the life of the process, so the answer of that call
    // also fixes whether the fallback is used.
    static double width = [] {
        if (!toolkitIsRunning()) return 15.0;
        GtkWidget* bar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
        // A new widget has a floating reference; sinking it makes this code the owner, so that the
        // unref below releases the bar.
        g_object_ref_sink(bar);
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_width(bar, &minimum, &natural);
        g_object_unref(bar);
        return double(std::max(1, std::max(minimum, natural)));
    }();
    return width;
}

// Takes any number and keeps it within 0 to 1. It does not tell the scroll view, which lets
// reflectScrolledClipView call it freely; trackTo reports user movement itself.
void Scroller::setDoubleValue(double value)
{
    value = clamp(usable(value), 0, 1);
    if (value == value_) return;
    value_ = value;
    setNeedsDisplay(true);
}

void Scroller::setKnobProportion(double proportion)
{
    proportion = clamp(usable(proportion), 0, 1);
    if (proportion == proportion_) return;
    proportion_ = proportion;
    setNeedsDisplay(true);
}

// The knob's length is its share of the track, but at least the track's short side, so it can
// still be grabbed in a long document. In a 15 by 200 track a proportion of 0.05 would give 10 and
// becomes 15; a value of 0.25 then puts its lower edge at 185 * 0.75 = 138.75.
Rect Scroller::knobRect() const
{
    Rect b = bounds();
    if (isVertical()) {
        double h = std::max(std::min(b.size.width, b.size.height), b.size.height * proportion_);
        // Value 0 is the top.
        return Rect(b.minX(), b.minY() + (b.size.height - h) * (1 - value_), b.size.width, h);
    }
    double w = std::max(std::min(b.size.width, b.size.height), b.size.width * proportion_);
    return Rect(b.minX() + (b.size.width - w) * value_, b.minY(), w, b.size.height);
}

void Scroller::drawRect(Rect)
{
    GraphicsContext* c = currentGraphicsContext();
    if (!c) return;
    c->setRGBFillColor(0.93, 0.93, 0.93, 1);
    c->fillRect(bounds());
    // A full proportion means there is nothing to scroll: the track is drawn without a knob, and
    // trackTo ignores the mouse for the same reason.
    if (proportion_ >= 1) return;
    Rect knob = rectInset(knobRect(), 3, 3);
    if (rectIsEmpty(knob)) return;
    c->setRGBFillColor(0.55, 0.55, 0.55, 1);
    // Half the short side as the radius makes the knob's ends round.
    double r = std::min(knob.size.width, knob.size.height) / 2;
    Ref<Path> path = Path::createWithRoundedRect(knob, r, r);
    c->addPath(*path);
    c->fillPath();
}

void Scroller::mouseDown(Event* event)
{
    if (event) trackTo(event->locationInWindow());
}

void Scroller::mouseDragged(Event* event)
{
    if (event) trackTo(event->locationInWindow());
}

void Scroller::trackTo(Point inWindow)
{
    if (proportion_ >= 1) return;
    Point p = convertPointFromView(inWindow, nullptr);
    Rect b = bounds(), knob = knobRect();
    // Inverts knobRect for a knob centred on the pointer. With a track of 200 and a knob of 40, y
    // 100 gives 1 - 80 / 160 = 0.5, and y 180 gives 0, the top. A knob as long as the track
    // divides by 0; setDoubleValue turns the non-finite result into 0 and clamps positions beyond
    // the ends.
    double value = isVertical() ? 1 - (p.y - b.minY() - knob.size.height / 2) / (b.size.height - knob.size.height)
                                : (p.x - b.minX() - knob.size.width / 2) / (b.size.width - knob.size.width);
    setDoubleValue(value);
    // The value is set first because scrollerMoved reads it back. A scroller placed directly in
    // some other kind of view just changes its own value.
    if (auto* scroll = dynamic_cast<ScrollView*>(superview())) scroll->scrollerMoved(this);
}

// MARK: Scroll view

Ref<ScrollView> ScrollView::create(Rect frame)
{
    auto view = make<ScrollView>();
    // Set up after construction: the makers are virtual, and a call from the base constructor
    // would not reach a subclass's override.
    view->setUp(frame);
    return view;
}

void ScrollView::setUp(Rect frame)
{
    setFrame(frame);
    clip_ = makeClipView();
    addSubview(clip_.get());
    // The scrollers are not added as subviews here; tile adds those that show.
    vertical_ = makeScroller();
    horizontal_ = makeScroller();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The layout follows the frame; the scrollers follow the clip view and the document.
    WeakRef<ScrollView> weak(this);
    center.addObserver(
        this,
        [weak](const Notification&) {
            if (Ref<ScrollView> s = weak.lock()) s->tile();
        },
        ViewFrameDidChangeNotification, this);
    center.addObserver(
        this,
        [weak](const Notification&) {
            if (Ref<ScrollView> s = weak.lock()) s->reflectScrolledClipView(s->contentView());
        },
        ViewBoundsDidChangeNotification, clip_.get());
    tile();
}

Ref<ClipView> ScrollView::makeClipView() const { return make<ClipView>(); }

Ref<Scroller> ScrollView::makeScroller() const { return make<Scroller>(); }

ScrollView::~ScrollView() { NotificationCenter::defaultCenter().removeObserver(this); }

ScrollView* ScrollView::enclosingScrollView(const View* view)
{
    for (View* v = view ? view->superview() : nullptr; v; v = v->superview())
        if (auto* scroll = dynamic_cast<ScrollView*>(v)) return scroll;
    return nullptr;
}

Size ScrollView::contentSizeForFrameSize(
    Size frameSize, bool hasHorizontalScroller, bool hasVerticalScroller, BorderType borderType)
{
    // The vertical scroller takes width and the horizontal one takes height. A 400 by 300 frame
    // with a line border, a vertical scroller and a scroller width of 15 leaves 383 by 298. Frames
    // too small for their borders and scrollers give 0, and frameSizeForContentSize cannot recover
    // the original size from that.
    double inset = 2 * borderWidth(borderType), width = Scroller::scrollerWidth();
    return Size(std::max(0.0, usable(frameSize.width) - inset - (hasVerticalScroller ? width : 0)),
        std::max(0.0, usable(frameSize.height) - inset - (hasHorizontalScroller ? width : 0)));
}

Size ScrollView::frameSizeForContentSize(
    Size contentSize, bool hasHorizontalScroller, bool hasVerticalScroller, BorderType borderType)
{
    double inset = 2 * borderWidth(borderType), width = Scroller::scrollerWidth();
    return Size(std::max(0.0, usable(contentSize.width)) + inset + (hasVerticalScroller ? width : 0),
        std::max(0.0, usable(contentSize.height)) + inset + (hasHorizontalScroller ? width : 0));
}

void ScrollView::setDocumentView(View* view)
{
    Ref<View> keep(view);
    // Removed even when the same view is set again, since the observer is added anew below and
    // would otherwise be registered twice.
    if (View* old = documentView())
        NotificationCenter::defaultCenter().removeObserver(this, ViewFrameDidChangeNotification, old);
    clip_->setDocumentView(view);
    if (view) {
        WeakRef<ScrollView> weak(this);
        NotificationCenter::defaultCenter().addObserver(
            this,
            [weak](const Notification&) {
                if (Ref<ScrollView> s = weak.lock()) {
                    // The document's size decides which scrollers show just while autohiding, so
                    // the full layout is asked for in that case. During a layout tile merely notes
                    // the request and returns.
                    if (s->autohides_) s->tile();
                    s->reflectScrolledClipView(s->contentView());
                }
            },
            ViewFrameDidChangeNotification, view);
    }
    tile();
}

void ScrollView::setHasVerticalScroller(bool flag)
{
    if (flag == hasVertical_) return;
    hasVertical_ = flag;
    tile();
}

void ScrollView::setHasHorizontalScroller(bool flag)
{
    if (flag == hasHorizontal_) return;
    hasHorizontal_ = flag;
    tile();
}

void ScrollView::setAutohidesScrollers(bool flag)
{
    if (flag == autohides_) return;
    autohides_ = flag;
    tile();
}

void ScrollView::setBorderType(BorderType type)
{
    if (type == border_) return;
    border_ = type;
    tile();
}

void ScrollView::tile()
{
    // Before setUp there is nothing to lay out; flags and border set by then are kept for its
    // first layout.
    if (!clip_) return;
    // Laying out the clip view can change the document's size (a document that follows the
    // visible area): that change asks for another layout, which must not be lost, or scrollers
    // shown for the document's old size stay over a document that now fits. It is done once
    // this one is over; a few passes settle any document that sizes itself from the clip view.
    if (tiling_) {
        retile_ = true;
        return;
    }
    tiling_ = true;
    // retile_ is cleared before each pass, so it records requests made during that pass. The limit
    // ends the loop for a document whose size keeps switching as the scrollers come and go.
    for (int pass = 0; pass < 4; ++pass) {
        retile_ = false;
        tileOnce();
        if (!retile_) break;
    }
    tiling_ = false;
    retile_ = false;
    reflectScrolledClipView(clip_.get());
    setNeedsDisplay(true);
}

void ScrollView::tileOnce()
{
    Rect b = bounds();
    double inset = borderWidth(border_), width = Scroller::scrollerWidth();
    bool showV = hasVertical_, showH = hasHorizontal_;
    if (autohides_) {
        // Shown only when the document does not fit; one scroller may make the other needed.
        Size doc = clip_->documentRect().size;
        // Starts from the space without scrollers, then tests each direction again with the other
        // scroller's width taken off. With both enabled, a bare area of 400 by 300 and a width of
        // 15, a 390 by 310 document needs the vertical scroller, and then the horizontal one too,
        // as 390 exceeds 385.
        Size bare = contentSizeForFrameSize(b.size, false, false, border_);
        bool needV = doc.height > bare.height, needH = doc.width > bare.width;
        needV = needV || (needH && doc.height > bare.height - width);
        needH = needH || (needV && doc.width > bare.width - width);
        showV = showV && needV;
        showH = showH && needH;
    }
    Size content = contentSizeForFrameSize(b.size, showH, showV, border_);
    // In the scroll view's (flipped) coordinates: scrollers on the right and at the bottom.
    clip_->setFrame(Rect(b.minX() + inset, b.minY() + inset, content.width, content.height));
    // A hidden scroller leaves the view tree but stays owned by its member, so it can be put back
    // later with its state.
    auto place = [&](Scroller* s, bool shown, Rect frame) {
        if (shown) {
            s->setFrame(frame);
            if (s->superview() != this) addSubview(s);
        } else if (s->superview() == this) {
            s->removeFromSuperview();
        }
    };
    place(vertical_.get(), showV, Rect(b.minX() + inset + content.width, b.minY() + inset, width, content.height));
    place(horizontal_.get(), showH, Rect(b.minX() + inset, b.minY() + inset + content.height, content.width, width));
    // Scrolling to the current origin applies the constraint for the new size: at y 700 in a
    // document of 1000, a clip view that grows from 300 to 500 moves back to 500.
    clip_->scrollToPoint(clip_->bounds().origin);
}

void ScrollView::reflectScrolledClipView(ClipView* clipView)
{
    if (clipView != clip_.get()) return;
    Rect doc = clip_->documentRect(), shown = clip_->bounds();
    // With 300 of 1000 showing and an offset of 350, the knob takes 0.3 of the track and the value
    // is 350 / 700 = 0.5. An empty document gives a full knob, and one that fits gives the value
    // 0.
    auto reflect = [](Scroller* s, double docLength, double shownLength, double offset) {
        double range = docLength - shownLength;
        s->setKnobProportion(docLength > 0 ? shownLength / docLength : 1);
        s->setDoubleValue(range > 0 ? offset / range : 0);
    };
    reflect(horizontal_.get(), doc.size.width, shown.size.width, shown.minX() - doc.minX());
    // The vertical value is 0 at the top of the document, whichever way its y axis goes.
    double fromTop = clip_->isFlipped() ? shown.minY() - doc.minY() : doc.maxY() - shown.maxY();
    reflect(vertical_.get(), doc.size.height, shown.size.height, fromTop);
}

// The inverse of reflectScrolledClipView. In an unflipped document from 0 to 1000 with 300
// showing, the value 0 gives y 700, the top, and 0.5 gives 350.
void ScrollView::scrollerMoved(Scroller* scroller)
{
    Rect doc = clip_->documentRect(), shown = clip_->bounds();
    Point origin = shown.origin;
    if (scroller == horizontal_.get()) {
        origin.x = doc.minX() + scroller->doubleValue() * std::max(0.0, doc.size.width - shown.size.width);
    } else {
        double fromTop = scroller->doubleValue() * std::max(0.0, doc.size.height - shown.size.height);
        origin.y = clip_->isFlipped() ? doc.minY() + fromTop : doc.maxY() - shown.size.height - fromTop;
    }
    clip_->scrollToPoint(origin);
}

void ScrollView::scrollWheel(Event* event)
{
    if (!event || !documentView()) return;
    // The wheel's deltas are positive upwards and leftwards: the content moves that way back.
    double dx = usable(event->deltaX()) * lineScroll_, dy = usable(event->deltaY()) * lineScroll_;
    Point origin = clip_->bounds().origin;
    origin.x -= dx;
    // Scrolling towards the top lowers y in a flipped document and raises it in an unflipped one.
    // With the default line of 10, a deltaY of 1 moves y by 10.
    origin.y += clip_->isFlipped() ? -dy : dy;
    clip_->scrollToPoint(origin);
}

void ScrollView::drawRect(Rect)
{
    if (border_ == BorderType::NoBorder) return;
    GraphicsContext* c = currentGraphicsContext();
    if (!c) return;
    c->setRGBStrokeColor(0.6, 0.6, 0.6, 1);
    c->setLineWidth(borderWidth(border_));
    // A stroke is centred on its path, so insetting by half its width keeps the whole line inside
    // the bounds.
    c->strokeRect(rectInset(bounds(), borderWidth(border_) / 2, borderWidth(border_) / 2));
}

} // namespace plat
