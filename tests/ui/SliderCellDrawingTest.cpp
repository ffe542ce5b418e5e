// The slider cell drawn through the theme: the same pixels as GTK's own scale drawn straight
// with Cairo, placed in the frame, upright in flipped views, cut at a frame below the scale's
// minimum; its knob travel is the scale's.
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/SliderCell.h"
#include "platform/ui/View.h"
#include "tests/support/NativeCanvas.h"

#include <cairo.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

using testsupport::NativeCanvas;

class FlippedView : public plat::View {
public:
    bool isFlipped() const override { return true; }
};

// GTK's small scale drawn straight: a horizontal GtkScale from 0 to 1 without its value label
// and without rounding, the small style sheet at application priority, in an off-screen window,
// allocated `width` × `height` and drawn at `scale` into a surface of its own. Pixels of the
// answer are premultiplied ARGB, rows top first.
struct Straight {
    int width, height;
    std::vector<uint32_t> px;
    uint32_t at(int x, int yFromTop) const { return px[size_t(yFromTop) * size_t(width) + size_t(x)]; }
};

Straight straightScale(int width, int height, double value, int scale, bool sensitive = true)
{
    GtkWidget* gtkScale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, gtk_adjustment_new(0, 0, 1, 0, 0, 0));
    gtk_scale_set_draw_value(GTK_SCALE(gtkScale), FALSE);
    gtk_range_set_round_digits(GTK_RANGE(gtkScale), -1);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, plat::SliderCell::smallScaleStyleSheet(), -1, nullptr);
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(gtkScale), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), gtkScale);
    gtk_widget_show_all(window);
    gtk_range_set_value(GTK_RANGE(gtkScale), value);
    gtk_widget_set_sensitive(gtkScale, sensitive);
    gtk_widget_set_size_request(gtkScale, width, height);
    gtk_widget_get_preferred_size(window, nullptr, nullptr);
    GtkAllocation allocation { 0, 0, width, height };
    gtk_widget_size_allocate(window, &allocation);

    Straight result { width * scale, height * scale, {} };
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, result.width, result.height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    gtk_widget_draw(gtkScale, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
            result.px.push_back(reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride))[x]);
    cairo_surface_destroy(surface);
    gtk_widget_destroy(window);
    return result;
}

int channelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return most;
}

} // namespace

TEST(SliderCellDrawing, TheSmallSliderIsGtksOwnSmallScaleAtItsValue)
{
    auto slider = plat::SliderCell::create();
    slider->setControlSize(plat::SliderCellSmallSize);
    auto flipped = plat::make<FlippedView>();
    const int left = 7, bottom = 3, width = 150, height = 16;
    const struct {
        const char* name;
        double value;
        int scale;
        bool flippedView, enabled;
    } cases[] = {
        { "at 0.5", 0.5, 1, false, true },
        { "at 0.2, twice the size", 0.2, 2, false, true },
        { "at 1 in a flipped view", 1, 1, true, true },
        { "disabled at 0.75", 0.75, 1, false, false },
    };
    bool someDiffer = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slider->setDoubleValue(c.value);
        slider->setEnabled(c.enabled);
        const Straight expected = straightScale(width, height, c.value, c.scale, c.enabled);
        NativeCanvas canvas((width + 2 * left) * c.scale, (height + 2 * bottom) * c.scale);
        {
            plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
            canvas.ctx->scaleCTM(c.scale, c.scale);
            plat::Rect frame(left, bottom, width, height);
            if (c.flippedView) {
                canvas.ctx->translateCTM(0, height + 2 * bottom);
                canvas.ctx->scaleCTM(1, -1);
            }
            slider->drawWithFrameInView(frame, c.flippedView ? flipped.get() : nullptr);
        }
        int worst = 0, painted = 0;
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width; ++x) {
                const uint32_t drawn = canvas.at(left * c.scale + x, (bottom + height) * c.scale - 1 - y);
                worst = std::max(worst, channelDifference(drawn, expected.at(x, y)));
                painted += expected.at(x, y) != 0;
            }
        EXPECT_LE(worst, 1);
        EXPECT_GT(painted, width * c.scale); // the scale is there to compare
        // Nothing beside the frame.
        for (int x = 0; x < canvas.w; ++x) {
            EXPECT_EQ(canvas.at(x, bottom * c.scale - 1), 0u);
            EXPECT_EQ(canvas.at(x, (bottom + height) * c.scale), 0u);
        }
        if (!c.enabled) {
            const Straight enabled = straightScale(width, height, c.value, c.scale);
            someDiffer = enabled.px != expected.px;
        }
    }
    EXPECT_TRUE(someDiffer) << "a disabled slider looks like an enabled one";
}

TEST(SliderCellDrawing, AFrameBelowTheScalesMinimumIsCutAndTheKnobTravelIsTheScales)
{
    auto slider = plat::SliderCell::create();
    slider->setControlSize(plat::SliderCellSmallSize);
    slider->setDoubleValue(0);
    NativeCanvas canvas(20, 20);
    {
        plat::CurrentGraphicsContextScope scope(canvas.ctx.get());
        slider->drawWithFrameInView({ 5, 2, 1, 16 }, nullptr);
    }
    int painted = 0;
    for (int y = 0; y < canvas.h; ++y)
        for (int x = 0; x < canvas.w; ++x) {
            if (!canvas.at(x, y)) continue;
            ++painted;
            EXPECT_EQ(x, 5);
            EXPECT_TRUE(y >= 2 && y < 18) << y;
        }
    EXPECT_GT(painted, 0);

    // The knob's centre runs inside the frame, where GTK puts it at the two ends, and moves with
    // the frame.
    const auto travel = slider->knobTravelInFrame({ 0, 0, 150, 16 });
    EXPECT_GT(travel.start, 0);
    EXPECT_LT(travel.end, 150);
    EXPECT_GT(travel.end - travel.start, 100);
    const auto moved = slider->knobTravelInFrame({ 30, 40, 150, 16 });
    EXPECT_EQ(moved.start, travel.start + 30);
    EXPECT_EQ(moved.end, travel.end + 30);
    EXPECT_DOUBLE_EQ(
        slider->valueForPointInFrame({ travel.start + 0.25 * (travel.end - travel.start), 0 }, { 0, 0, 150, 16 }),
        0.25);

    // The knob is drawn where the travel says: at the maximum, the columns of the right half that
    // change in the rows above the trough (which only the knob reaches) are the knob's.
    NativeCanvas atMinimum(150, 16), atMaximum(150, 16);
    for (auto* canvas : { &atMinimum, &atMaximum }) {
        slider->setDoubleValue(canvas == &atMinimum ? 0 : 1);
        plat::CurrentGraphicsContextScope scope(canvas->ctx.get());
        slider->drawWithFrameInView({ 0, 0, 150, 16 }, nullptr);
    }
    int firstChanged = -1, lastChanged = -1;
    for (int x = 75; x < 150; ++x)
        for (int y : { 12, 13 })
            if (channelDifference(atMinimum.at(x, y), atMaximum.at(x, y)) > 40) {
                if (firstChanged < 0) firstChanged = x;
                lastChanged = x;
            }
    ASSERT_GE(firstChanged, 0);
    EXPECT_NEAR((firstChanged + lastChanged + 1) / 2.0, travel.end, 1.5);
}
