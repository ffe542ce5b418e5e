#include "platform/ui/SliderCell.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <gtk/gtk.h>
#include <map>
#include <tuple>

namespace plat {

QUOR_DEFINE_CLASS(
    SliderCell, "NSSliderCell", [](Class& c) { c.setFactory([]() -> Object* { return new SliderCell(); }); })

namespace {

// Sides past this many pixels are not drawn (the image surfaces' own limit).
constexpr double MaximumSide = 32767;
// The largest whole device scale a picture is drawn at.
constexpr double MaximumScale = 16;

int roundedUpSide(double side)
{
    if (!std::isfinite(side) || side <= 0) return 0;
    return int(std::min(std::ceil(side), MaximumSide));
}

// The context's scale along one axis, as a whole factor of at least 1.
double wholeScale(double a, double b)
{
    const double length = std::hypot(a, b);
    if (!std::isfinite(length) || length <= 1) return 1;
    return std::min(std::ceil(length - 1e-9), MaximumScale);
}

const char* const kSmallScaleStyleSheet = "scale { padding: 0px 6px; min-height: 0px; min-width: 0px; }"
                                          " scale trough { margin: 5px 0px; min-height: 4px; }"
                                          " scale slider { min-width: 12px; min-height: 12px; margin: -5px;"
                                          " transition: none; }"
                                          " scale trough, scale highlight, scale fill { transition: none; }";

// One GTK scale per look (regular, compact), in an off-screen window of its own, made on first
// use and kept for the life of the process. Every cell of that look draws through it, setting
// the value, the state and the size it needs each time.
struct ScaleWidget {
    GtkWidget* window = nullptr;
    GtkWidget* scale = nullptr;
    GtkRequisition minimum {};
    // The knob's centre at the minimum and at the maximum, per allocated size.
    std::map<std::pair<int, int>, std::pair<double, double>> travels;

    static ScaleWidget* forControlSize(unsigned controlSize)
    {
        if (!toolkitIsRunning()) return nullptr;
        static ScaleWidget widgets[2];
        ScaleWidget& widget = widgets[controlSize == SliderCellRegularSize ? 0 : 1];
        if (!widget.scale) widget.make(controlSize != SliderCellRegularSize);
        return &widget;
    }

    void make(bool compact)
    {
        GtkAdjustment* adjustment = gtk_adjustment_new(0, 0, 1, 0, 0, 0);
        scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
        gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
        // The scale rounds its value to one digit by default; the knob stands where the value is.
        gtk_range_set_round_digits(GTK_RANGE(scale), -1);
        if (compact) {
            GtkCssProvider* css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(css, kSmallScaleStyleSheet, -1, nullptr);
            gtk_style_context_add_provider(
                gtk_widget_get_style_context(scale), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
        }
        window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window), scale);
        gtk_widget_show_all(window);
        gtk_widget_get_preferred_size(scale, &minimum, nullptr);
    }

    // Allocates the window (and the scale) to at least the scale's minimum; answers the size.
    std::pair<int, int> allocate(int width, int height)
    {
        width = std::max(width, minimum.width);
        height = std::max(height, minimum.height);
        gtk_widget_set_size_request(scale, width, height);
        GtkRequisition ignored {};
        gtk_widget_get_preferred_size(window, &ignored, nullptr);
        GtkAllocation allocation { 0, 0, width, height };
        gtk_widget_size_allocate(window, &allocation);
        return { width, height };
    }

    void setFraction(double fraction) { gtk_range_set_value(GTK_RANGE(scale), fraction); }

    double knobCentre()
    {
        int start = 0, end = 0;
        gtk_range_get_slider_range(GTK_RANGE(scale), &start, &end);
        return (start + end) / 2.0;
    }

    std::pair<double, double> travel(int width, int height)
    {
        const std::pair<int, int> size = allocate(width, height);
        auto found = travels.find(size);
        if (found != travels.end()) return found->second;
        const double kept = gtk_range_get_value(GTK_RANGE(scale));
        setFraction(0);
        allocate(size.first, size.second);
        const double start = knobCentre();
        setFraction(1);
        allocate(size.first, size.second);
        const double end = knobCentre();
        setFraction(kept);
        allocate(size.first, size.second);
        // A few sizes are enough for any bar; forget them all now and then.
        if (travels.size() > 64) travels.clear();
        return travels[size] = { start, end };
    }
};

} // namespace

// What the last picture showed; the picture serves as long as all of it stays the same.
struct SliderCell::Picture {
    std::tuple<int, int, int, int, double, double, bool> key;
    int width = 0, height = 0; // in points: the allocation the picture covers
    Ref<Image> image;
};

Ref<SliderCell> SliderCell::create() { return make<SliderCell>(); }

SliderCell::~SliderCell() = default;

const char* SliderCell::smallScaleStyleSheet() { return kSmallScaleStyleSheet; }

void SliderCell::setControlSize(unsigned size) { controlSize_ = std::min(size, SliderCellMiniSize); }

void SliderCell::setMinValue(double value)
{
    if (!std::isfinite(value)) return;
    min_ = value;
    max_ = std::max(max_, min_);
    value_ = std::clamp(value_, min_, max_);
}

void SliderCell::setMaxValue(double value)
{
    if (!std::isfinite(value)) return;
    max_ = value;
    min_ = std::min(min_, max_);
    value_ = std::clamp(value_, min_, max_);
}

void SliderCell::setDoubleValue(double value)
{
    if (!std::isfinite(value)) return;
    value_ = std::clamp(value, min_, max_);
}

double SliderCell::fraction() const
{
    const double span = max_ - min_;
    if (!(span > 0) || !std::isfinite(span)) return 0;
    return std::clamp((value_ - min_) / span, 0.0, 1.0);
}

void SliderCell::setTrackRect(Rect rect)
{
    if (rectIsFinite(rect)) trackRect_ = rectStandardize(rect);
}

SliderCell::KnobTravel SliderCell::knobTravelInFrame(Rect frame) const
{
    if (!rectIsFinite(frame)) return {};
    frame = rectStandardize(frame);
    const int width = roundedUpSide(frame.size.width), height = roundedUpSide(frame.size.height);
    ScaleWidget* widget = width && height ? ScaleWidget::forControlSize(controlSize_) : nullptr;
    if (!widget) return { frame.origin.x, frame.origin.x + frame.size.width };
    const auto [start, end] = widget->travel(width, height);
    return { frame.origin.x + start, frame.origin.x + end };
}

double SliderCell::valueForPointInFrame(Point point, Rect frame) const
{
    const KnobTravel travel = knobTravelInFrame(frame);
    const double length = travel.end - travel.start;
    if (!std::isfinite(point.x) || !(length > 0)) return min_;
    const double fraction = std::clamp((point.x - travel.start) / length, 0.0, 1.0);
    return std::clamp(min_ + fraction * (max_ - min_), min_, max_);
}

bool SliderCell::startTrackingAt(Point point, View*)
{
    if (!isEnabled() || !pointIsFinite(point)) return false;
    setHighlighted(true);
    setDoubleValue(valueForPointInFrame(point, trackRect_));
    return true;
}

bool SliderCell::continueTracking(Point, Point currentPoint, View*)
{
    if (pointIsFinite(currentPoint)) setDoubleValue(valueForPointInFrame(currentPoint, trackRect_));
    return true;
}

void SliderCell::stopTracking(Point, Point stopPoint, View*, bool mouseIsUp)
{
    if (mouseIsUp && pointIsFinite(stopPoint)) setDoubleValue(valueForPointInFrame(stopPoint, trackRect_));
    setHighlighted(false);
}

void SliderCell::drawWithFrameInView(Rect cellFrame, View* controlView)
{
    if (!rectIsFinite(cellFrame) || rectIsEmpty(cellFrame)) return;
    const Rect frame = rectStandardize(cellFrame);
    trackRect_ = frame;
    GraphicsContext* context = currentGraphicsContext();
    const int width = roundedUpSide(frame.size.width), height = roundedUpSide(frame.size.height);
    ScaleWidget* widget = context && width && height ? ScaleWidget::forControlSize(controlSize_) : nullptr;
    if (!widget) return;

    const AffineTransform ctm = context->getCTM();
    const double scaleX = wholeScale(ctm.a, ctm.b), scaleY = wholeScale(ctm.c, ctm.d);
    // The picture changes only when the knob moves by a whole pixel (the filled part ends at the
    // knob): the scale places it for the value, and that place is what the picture is kept for.
    widget->setFraction(fraction());
    const auto [allocatedWidth, allocatedHeight] = widget->allocate(width, height);
    int knobStart = 0, knobEnd = 0;
    gtk_range_get_slider_range(GTK_RANGE(widget->scale), &knobStart, &knobEnd);
    const auto key = std::make_tuple(width, height, knobStart, knobEnd, scaleX, scaleY, isEnabled());
    if (!picture_ || picture_->key != key) {
        picture_.reset();
        const double pixelsWide = allocatedWidth * scaleX, pixelsHigh = allocatedHeight * scaleY;
        if (pixelsWide > MaximumSide || pixelsHigh > MaximumSide) return;
        // Greyed while disabled; the scale is left as it was found.
        gtk_widget_set_sensitive(widget->scale, isEnabled());
        widget->allocate(width, height);
        auto bitmap = BitmapContext::create(
            nullptr, size_t(pixelsWide), size_t(pixelsHigh), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
        if (!bitmap) return;
        cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bitmap->data()),
            CAIRO_FORMAT_ARGB32, int(pixelsWide), int(pixelsHigh), int(bitmap->bytesPerRow()));
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scaleX, scaleY);
        gtk_widget_draw(widget->scale, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        gtk_widget_set_sensitive(widget->scale, TRUE);
        auto picture = std::make_unique<Picture>();
        picture->key = key;
        picture->width = allocatedWidth;
        picture->height = allocatedHeight;
        picture->image = bitmap->createImage();
        if (!picture->image) return;
        picture_ = std::move(picture);
    }

    // The picture's top edge is the frame's top edge; a scale allocated past the frame (below
    // its minimum) is cut at the frame.
    context->saveGState();
    context->clipToRect(frame);
    const Rect rect(
        frame.origin.x, frame.origin.y + frame.size.height - picture_->height, picture_->width, picture_->height);
    if (controlView && controlView->isFlipped()) {
        // Pictures draw with their first row at the top in unflipped space: turn the frame over,
        // so that the picture stands upright with its top at the frame's top on the screen.
        context->translateCTM(0, frame.origin.y * 2 + frame.size.height);
        context->scaleCTM(1, -1);
    }
    context->drawImage(rect, *picture_->image);
    context->restoreGState();
}

} // namespace plat
