// Scroll views in the original's model: a scroll view holds a clip view (its content view) that
// shows part of one document view, and scrollers at its right and bottom edges. Scrolling moves
// the clip view's bounds origin; the scroll view then reflects the clip view's place in its
// scrollers (reflectScrolledClipView). Scrollers have the width of the toolkit theme's
// scrollbars (a vertical scrollbar's width, a horizontal one's height), 15 without a display.
//
//   auto scroll = plat::ScrollView::create(Rect(0, 0, 400, 300));
//   scroll->setHasVerticalScroller(true);
//   scroll->setDocumentView(cardView.get());
//   scroll->contentView()->scrollToPoint(Point(0, 120));
//
// Main thread only.
#pragma once

#include "platform/ui/View.h"

namespace plat {

class ScrollView;

enum class BorderType : int { NoBorder = 0, LineBorder = 1, BezelBorder = 2, GrooveBorder = 3 };

// The scroll view's content view: its bounds origin is the visible part's origin in the
// document view's superview coordinates; flipped when the document view is.
class ClipView : public View {
    QUOR_OBJECT(ClipView, View)
public:
    View* documentView() const;
    void setDocumentView(View* view);
    // The bounds origin, constrained so that the clip view stays over the document where it can.
    void scrollToPoint(Point point);
    virtual Point constrainScrollPoint(Point proposed) const;
    // The document view's frame, and the part of it that shows (in the document's coordinates).
    Rect documentRect() const;
    Rect documentVisibleRect() const;
    bool isFlipped() const override;
    // A drag outside the clip view scrolls the document by as far as the drag lies outside (as
    // far as the document allows); answers whether it scrolled.
    bool autoscroll(Event* event) override;

    ClipView() = default;
};

// One scrollbar: a knob in a track, its place (0 ... 1) and its size (a fraction of the track).
class Scroller : public View {
    QUOR_OBJECT(Scroller, View)
public:
    // The theme's scrollbar width (at least 1).
    static double scrollerWidth();
    bool isVertical() const { return frame().size.height > frame().size.width; }
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    double knobProportion() const { return proportion_; }
    void setKnobProportion(double proportion);
    // The knob's rectangle in the scroller's coordinates.
    Rect knobRect() const;
    void drawRect(Rect dirtyRect) override;
    // A press in the track puts the knob's centre there; a drag moves it. The scroll view
    // scrolls its clip view to follow.
    void mouseDown(Event* event) override;
    void mouseDragged(Event* event) override;

    Scroller() = default;

private:
    void trackTo(Point inWindow);
    double value_ = 0, proportion_ = 1;
};

class ScrollView : public View {
    QUOR_OBJECT(ScrollView, View)
public:
    static Ref<ScrollView> create(Rect frame);
    // The nearest ancestor of `view` that is a scroll view (the clip view's superview), or null.
    static ScrollView* enclosingScrollView(const View* view);

    // The size the clip view gets inside a scroll view of `frameSize`, and back.
    static Size contentSizeForFrameSize(
        Size frameSize, bool hasHorizontalScroller, bool hasVerticalScroller, BorderType borderType);
    static Size frameSizeForContentSize(
        Size contentSize, bool hasHorizontalScroller, bool hasVerticalScroller, BorderType borderType);

    ClipView* contentView() const { return clip_.get(); }
    View* documentView() const { return clip_->documentView(); }
    void setDocumentView(View* view);
    Size contentSize() const { return clip_->frame().size; }
    Rect documentVisibleRect() const { return clip_->documentVisibleRect(); }

    bool hasVerticalScroller() const { return hasVertical_; }
    void setHasVerticalScroller(bool flag);
    bool hasHorizontalScroller() const { return hasHorizontal_; }
    void setHasHorizontalScroller(bool flag);
    // Scrollers that are not needed (the document fits) are hidden.
    bool autohidesScrollers() const { return autohides_; }
    void setAutohidesScrollers(bool flag);
    BorderType borderType() const { return border_; }
    void setBorderType(BorderType type);
    Scroller* verticalScroller() const { return vertical_.get(); }
    Scroller* horizontalScroller() const { return horizontal_.get(); }
    // Points a line of scrolling moves (the wheel's one step).
    double lineScroll() const { return lineScroll_; }
    void setLineScroll(double points) { lineScroll_ = points; }

    // Lays out the clip view and the scrollers for the frame.
    virtual void tile();
    // The clip view scrolled or changed: the scrollers show its place.
    virtual void reflectScrolledClipView(ClipView* clipView);
    void scrollWheel(Event* event) override;
    void drawRect(Rect dirtyRect) override;
    bool isFlipped() const override { return true; }

    ScrollView() = default;

protected:
    ~ScrollView() override;
    // Builds the clip view and the scrollers for `frame`: `create` does it, and so must the
    // makers of subclasses.
    void setUp(Rect frame);
    // The clip view and the scrollers setUp puts in; subclasses may hand out their own kinds.
    virtual Ref<ClipView> makeClipView() const;
    virtual Ref<Scroller> makeScroller() const;

private:
    friend class Scroller;
    friend class ClipView;
    void scrollerMoved(Scroller* scroller);
    void tileOnce();
    void observeDocument(View* view);
    Ref<ClipView> clip_;
    Ref<Scroller> vertical_, horizontal_;
    bool hasVertical_ = false, hasHorizontal_ = false, autohides_ = false;
    BorderType border_ = BorderType::NoBorder;
    double lineScroll_ = 10;
    bool tiling_ = false;
    bool retile_ = false;
};

} // namespace plat
