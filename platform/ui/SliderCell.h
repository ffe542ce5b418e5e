// A horizontal slider drawn in a cell: a value between a minimum and a maximum, shown as the
// desktop theme's own scale, and worked by code that tracks the mouse itself (a movie's controller
// bar drawn into a card). The value follows the pointer's x along the track.
//
//   auto slider = plat::SliderCell::create();
//   slider->setControlSize(plat::SliderCellSmallSize);
//   slider->setTarget(bar);
//   slider->setAction(plat::Sel("onSlide:"));
//   slider->drawWithFrameInView(frame, view);            // remembers `frame` as its track
//   slider->startTrackingAt(pressPoint, view);            // the value jumps under the pointer
//   slider->continueTracking(last, dragPoint, view);
//   slider->stopTracking(last, upPoint, view, true);
//
// Drawing: a GTK scale (horizontal, no value label, "has origin": the part before the knob is
// filled) in an off-screen window, allocated to the frame's size rounded up and drawn with
// gtk_widget_draw at the context's scale rounded up to whole factors, one device pixel per image
// pixel (docs/controls.md). Small and mini cells draw the compact scale of `smallScaleStyleSheet`
// (16 points high); regular cells the theme's scale as it is. A frame below the widget's minimum
// is drawn cut (the widget keeps its minimum, the picture is clipped to the frame). A disabled cell
// draws the insensitive scale; the knob looks the same while tracked (the theme shows a pressed
// knob only for a scale that holds the pointer itself). Without a running toolkit the cell draws
// nothing and the knob's centre runs over the whole width of the frame.
//
// Main thread only.
#pragma once

#include "platform/ui/ActionCell.h"

#include <memory>

namespace plat {

inline constexpr unsigned SliderCellRegularSize = 0;
inline constexpr unsigned SliderCellSmallSize = 1;
inline constexpr unsigned SliderCellMiniSize = 2;

class SliderCell : public ActionCell {
    QUOR_OBJECT(SliderCell, ActionCell)
public:
    static Ref<SliderCell> create();

    // The style sheet (application priority, on the scale) of small and mini cells: GTK's scale
    // with less padding, a 4-point trough and a 12-point knob, without transitions, so that the
    // scale fits a 16-point bar and a picture shows the state it was drawn in.
    static const char* smallScaleStyleSheet();

    // 0 regular, 1 small, 2 mini (drawn as small); larger values are taken as mini.
    unsigned controlSize() const { return controlSize_; }
    void setControlSize(unsigned size);

    // The limits (0 and 1 by default). A value that is not finite is ignored; setting one limit
    // past the other moves the other with it. The value is kept between them.
    double minValue() const { return min_; }
    void setMinValue(double value);
    double maxValue() const { return max_; }
    void setMaxValue(double value);
    double doubleValue() const { return value_; }
    // Clamped to the limits; a value that is not finite is ignored.
    void setDoubleValue(double value);

    // The rectangle the value is read along: the last frame drawn, or the one set.
    Rect trackRect() const { return trackRect_; }
    void setTrackRect(Rect rect);
    // Where the knob's centre stands at the minimum and at the maximum in `frame` (x values): the
    // scale's own layout when the toolkit runs, else the frame's two ends.
    struct KnobTravel {
        double start = 0, end = 0;
    };
    KnobTravel knobTravelInFrame(Rect frame) const;
    // The value for a point's x in the track (clamped to the limits); the minimum for a track
    // without travel or a point that is not finite.
    double valueForPointInFrame(Point point, Rect frame) const;

    // Tracking, in the coordinates of the track rectangle. Starting sets the value from the point
    // and highlights the cell; it answers false (nothing changes) for a disabled cell or a point
    // that is not finite. Continuing sets the value from the new point and answers true. Stopping
    // sets the value from the stop point when the mouse is up and takes the highlight away.
    bool startTrackingAt(Point point, View* controlView);
    bool continueTracking(Point lastPoint, Point currentPoint, View* controlView);
    void stopTracking(Point lastPoint, Point stopPoint, View* controlView, bool mouseIsUp);

    // The scale (see the header comment); the frame becomes the track rectangle.
    void drawWithFrameInView(Rect cellFrame, View* controlView) override;

    SliderCell() = default;

protected:
    ~SliderCell() override;

private:
    struct Picture;
    double fraction() const;

    unsigned controlSize_ = SliderCellRegularSize;
    double min_ = 0, max_ = 1, value_ = 0;
    Rect trackRect_ {};
    // The last picture drawn and what it showed, kept while nothing it shows changes.
    std::unique_ptr<Picture> picture_;
};

} // namespace plat
