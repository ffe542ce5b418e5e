// Movies on a card as a user meets them in the built program: a placed movie plays on arriving
// at its card and is driven from its controller bar (play/stop, a step, the slider), and a button
// plays another movie over a range of its own, hiding it when done. What the window shows is
// measured against GStreamer's own decoding of the same movie and against render_cards' card.
#include "PlayTestSupport.h"
#include "platform/ui/SliderCell.h"
#include "tests/support/MovieFixtures.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtk/gtk.h>

namespace {

using namespace playtest;

class MoviesPlay : public PlayFixture { };

// The part of a picture inside a frame of the card.
Pixels cropped(const Pixels& card, demostack::Frame frame)
{
    Pixels out;
    out.width = int(frame.width);
    out.height = int(frame.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.rgb.push_back(card.at(int(frame.x) + x, int(frame.y) + y));
    return out;
}

// M's picture (its frame less the bar) and its bar.
constexpr demostack::Frame kPicture { demostack::kMovieFrame.x, demostack::kMovieFrame.y, demostack::kMoviePictureWidth,
    demostack::kMoviePictureHeight };
constexpr demostack::Frame kBar { demostack::kMovieFrame.x, demostack::kMovieFrame.y + demostack::kMoviePictureHeight,
    demostack::kMoviePictureWidth, demostack::kMovieBarHeight };

// The movie's frame at `seconds` as GStreamer decodes it (a paused decoder sought there), drawn
// with Cairo at 1:1 over white; empty when it cannot be had.
Pixels decodedFrame(const fs::path& movie, double seconds)
{
    gst_init(nullptr, nullptr);
    gchar* uri = gst_filename_to_uri(movie.c_str(), nullptr);
    const std::string description = std::string("uridecodebin uri=") + uri
        + " ! videoconvert ! video/x-raw,format=BGRA ! appsink name=sink sync=false";
    g_free(uri);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline) return {};
    Pixels out;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS
        && gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), gint64(seconds * GST_SECOND))
        && gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        if (GstSample* sample = gst_app_sink_pull_preroll(GST_APP_SINK(sink))) {
            GstCaps* caps = gst_sample_get_caps(sample);
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            int width = 0, height = 0;
            gst_structure_get_int(s, "width", &width);
            gst_structure_get_int(s, "height", &height);
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const int stride = int(map.size) / height;
                cairo_surface_t* frame
                    = cairo_image_surface_create_for_data(map.data, CAIRO_FORMAT_ARGB32, width, height, stride);
                cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
                cairo_t* cr = cairo_create(target);
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_paint(cr);
                cairo_set_source_surface(cr, frame, 0, 0);
                cairo_paint(cr);
                cairo_destroy(cr);
                cairo_surface_flush(target);
                out.width = width;
                out.height = height;
                const unsigned char* data = cairo_image_surface_get_data(target);
                const int rowBytes = cairo_image_surface_get_stride(target);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        out.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * rowBytes)[x] & 0xFFFFFF);
                cairo_surface_destroy(target);
                cairo_surface_destroy(frame);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return out;
}

// A picture of the core's resources in the bundle, as a Cairo surface (null when missing).
cairo_surface_t* barPicture(const char* name)
{
    const fs::path file
        = bundlePath() / "Contents/Frameworks/Deckcore.framework/Resources" / (std::string(name) + ".png");
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// The slider's frame in the bar: between the play/stop button and the two step buttons, each a
// square as high as the bar.
constexpr double kButton = demostack::kMovieBarHeight;
constexpr demostack::Frame kSlider { kBar.x + kButton, kBar.y, kBar.width - 3 * kButton, kBar.height };

// What M's bar must show, stopped with the slider at `fraction`, drawn independently of the
// program: its pictures with Cairo and GTK's own scale under the small scale's style sheet.
Pixels expectedBarAt(double fraction)
{
    const int width = int(kBar.width), height = int(kBar.height);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const auto drawPicture = [&](const char* name, double x, double w) {
        cairo_surface_t* picture = barPicture(name);
        if (!picture) return false;
        const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
        cairo_save(cr);
        cairo_rectangle(cr, x, 0, w, height);
        cairo_clip(cr);
        cairo_translate(cr, x, 0);
        cairo_scale(cr, w / pw, double(height) / ph);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(picture);
        return true;
    };
    const double sliderX = kSlider.x - kBar.x;
    bool drawn = drawPicture("MoviePlayButton", 0, kButton)
        && drawPicture("MovieSliderBackground", sliderX, kSlider.width)
        && drawPicture("MovieGoToBeginningButton", width - 2 * kButton, kButton)
        && drawPicture("MovieGoToEndButton", width - kButton, kButton);

    GtkAdjustment* adjustment = gtk_adjustment_new(0, 0, 1, 0, 0, 0);
    GtkWidget* scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    gtk_range_set_round_digits(GTK_RANGE(scale), -1);
    GtkCssProvider* css = gtk_css_provider_new();
    drawn = drawn && gtk_css_provider_load_from_data(css, plat::SliderCell::smallScaleStyleSheet(), -1, nullptr);
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(scale), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), scale);
    gtk_widget_show_all(window);
    gtk_range_set_value(GTK_RANGE(scale), fraction);
    gtk_widget_set_size_request(scale, int(kSlider.width), height);
    GtkRequisition minimum, natural;
    gtk_widget_get_preferred_size(window, &minimum, &natural);
    GtkAllocation allocation { 0, 0, int(kSlider.width), height };
    gtk_widget_size_allocate(window, &allocation);
    cairo_save(cr);
    cairo_rectangle(cr, sliderX, 0, kSlider.width, height);
    cairo_clip(cr);
    cairo_translate(cr, sliderX, 0);
    gtk_widget_draw(scale, cr);
    cairo_restore(cr);
    gtk_widget_destroy(window);
    g_object_unref(css);

    cairo_destroy(cr);
    cairo_surface_flush(target);
    Pixels out;
    if (drawn) {
        out.width = width;
        out.height = height;
        const unsigned char* data = cairo_image_surface_get_data(target);
        const int rowBytes = cairo_image_surface_get_stride(target);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * rowBytes)[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(target);
    return out;
}

// Where the slider's knob travels in the card (x of its centre at 0 and at 1).
struct SliderTrack {
    double start = 0, end = 0;
};
SliderTrack sliderTrack()
{
    plat::Ref<plat::SliderCell> slider = plat::SliderCell::create();
    slider->setControlSize(plat::SliderCellSmallSize);
    const plat::SliderCell::KnobTravel travel
        = slider->knobTravelInFrame(plat::Rect(kSlider.x, kSlider.y, kSlider.width, kSlider.height));
    return { travel.start, travel.end };
}

// A press at one point of the card, a move to another and the release there, as a hand drags.
void dragOnCard(::Window window, double fromX, double fromY, double toX, double toY)
{
    Display* d = xDisplay();
    const CardArea area = cardAreaOf(window);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(
        d, window, DefaultRootWindow(d), area.x + int(fromX), area.y + int(fromY), &rootX, &rootY, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    const int dx = int(toX - fromX), dy = int(toY - fromY);
    for (int step = 1; step <= 8; ++step)
        XTestFakeMotionEvent(d, DefaultScreen(d), rootX + dx * step / 8, rootY + dy * step / 8, 20);
    XTestFakeButtonEvent(d, 1, False, 20);
    XFlush(d);
}

TEST_F(MoviesPlay, APlacedMoviePlaysOnArrivalAndItsBarDrivesIt)
{
    // M's frames last kFrameSeconds each, so that a new window whose first drawing takes
    // seconds on a loaded machine still meets M at its second frame; N plays a range in seconds
    // of the one-second movie.
    constexpr int kFrameSeconds = 4;
    std::string failure;
    const fs::path movie = testsupport::writeHeadlineMovie(
        folder.path, &failure, int(demostack::kMoviePictureWidth), int(demostack::kMoviePictureHeight), kFrameSeconds);
    ASSERT_FALSE(movie.empty()) << failure;
    const fs::path second = testsupport::writeHeadlineMovie(
        folder.path, &failure, int(demostack::kMoviePictureWidth), int(demostack::kMoviePictureHeight));
    ASSERT_FALSE(second.empty()) << failure;
    const fs::path stack = folder.path / "Movies.stack";
    const fs::path withoutN = folder.path / "MoviesWithoutN.stack";
    ASSERT_TRUE(makeDemoStack({ "--movies", movie.string(), second.string() }, stack, folder.path))
        << readFile(folder.path / "make_demo_stack.txt");
    ASSERT_TRUE(makeDemoStack({ "--movies", movie.string() }, withoutN, folder.path))
        << readFile(folder.path / "make_demo_stack.txt");
    const std::vector<Pixels> yardstick = renderedCards(withoutN, folder.path);
    ASSERT_EQ(yardstick.size(), 1u) << readFile(folder.path / "render_cards.txt");
    const Pixels cardWithoutN = yardstick[0];

    Pixels frames[4];
    for (int frame = 0; frame < 4; ++frame) {
        frames[frame] = decodedFrame(movie, (frame + 0.5) * kFrameSeconds);
        ASSERT_EQ(frames[frame].width, int(demostack::kMoviePictureWidth)) << "frame " << frame;
    }
    const Pixels secondAtOneSecond = decodedFrame(second, 1.5);
    ASSERT_EQ(secondAtOneSecond.width, int(demostack::kMoviePictureWidth));

    Child program;
    // The program plays without its leak check: GStreamer's start-up leaks are excused only
    // when the slow unwinder finds them, which llvmpipe's compiled code deadlocks, and softpipe
    // draws a playing card too slowly to follow it. The same movie code runs leak-checked in the
    // media tests; every other error of the sanitizers still ends the program and fails here.
    ASSERT_TRUE(
        startProgram(program, { stack.string(), "--audio-sink=fakesink" }, {}, { "ASAN_OPTIONS=detect_leaks=0" }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(window)) << "the window is not in front";

    // M plays on arrival: its picture moves on to its second frame by itself.
    const auto pictureDifference
        = [&](int frame) { return quortest::largestDifference(cropped(cardShown(window), kPicture), frames[frame]); };
    const auto shownFrame = [&] {
        const Pixels shown = cropped(cardShown(window), kPicture);
        for (int frame = 0; frame < 4; ++frame)
            if (quortest::largestDifference(shown, frames[frame]) <= kTolerance) return frame;
        return -1;
    };
    // (The second frame, snow, is the first that cannot be mistaken for the black of a window
    // not yet drawn.)
    EXPECT_TRUE(quortest::runUntil([&] { return shownFrame() == 1; }, 30))
        << "M does not come to its second frame: " << pictureDifference(1) << "\n"
        << readFile(output());

    // Play/stop stops it there, and it stays. The movie's clock runs from the card's arrival,
    // while the new window draws for the first time: where that takes most of a frame's time,
    // the second frame shows only briefly and the click comes as a later one shows; the
    // go-to-beginning button then steps back to the second frame.
    clickCard(window, kBar.x + 8, kBar.y + 8);
    int stopped = shownFrame();
    for (int settling = 0; settling < 3; ++settling) {
        const int seen = stopped;
        if (!quortest::runUntil([&] { return (stopped = shownFrame()) != seen; }, kFrameSeconds + 0.5)) break;
    }
    EXPECT_GE(stopped, 1) << "M stopped on no frame of its movie";
    EXPECT_FALSE(quortest::runUntil([&] { return shownFrame() != stopped; }, kFrameSeconds + 0.5))
        << "M went on after its play/stop button was clicked ";
    for (int step = 0; step < 4 && shownFrame() > 1; ++step) {
        const int before = shownFrame();
        clickCard(window, kBar.x + kBar.width - 24, kBar.y + 8);
        EXPECT_TRUE(quortest::runUntil([&] { return shownFrame() != before; }, 10))
            << "a step back does not leave frame " << before;
    }
    EXPECT_EQ(shownFrame(), 1) << "M does not stand on its second frame";

    // The go-to-end button steps one frame: the third; the bar's slider stands half way.
    clickCard(window, kBar.x + kBar.width - 8, kBar.y + 8);
    EXPECT_TRUE(quortest::runUntil([&] { return shownFrame() == 2; }, 10))
        << "a step forward does not show the third frame: " << pictureDifference(2);
    const Pixels expectedBar = expectedBarAt(0.5);
    ASSERT_EQ(expectedBar.width, int(kBar.width));
    int barDifference = 256;
    EXPECT_TRUE(quortest::runUntil(
        [&] {
            barDifference = quortest::largestDifference(cropped(cardShown(window), kBar), expectedBar);
            return barDifference <= kTolerance;
        },
        10))
        << "the bar differs from its images and the theme's scale at 0.5 by " << barDifference;

    // The slider dragged to 7/8 of its track: the last frame, M still stopped.
    const SliderTrack track = sliderTrack();
    dragOnCard(window, track.start + (track.end - track.start) * 0.5, kBar.y + 8,
        track.start + (track.end - track.start) * 7 / 8, kBar.y + 8);
    EXPECT_TRUE(quortest::runUntil([&] { return shownFrame() == 3; }, 10))
        << "the slider at 7/8 does not show the last frame: " << pictureDifference(3);
    EXPECT_FALSE(quortest::runUntil([&] { return shownFrame() != 3; }, 1.5)) << "M plays after the slide";

    // B plays N over its own range; done, N is hidden: its place shows the card without it.
    const demostack::Frame n = demostack::kSecondMovieFrame;
    const Pixels without = cropped(cardWithoutN, n);
    EXPECT_GT(quortest::largestDifference(cropped(cardShown(window), n), without), kTolerance)
        << "N does not show before it plays";
    clickCard(window, demostack::kMovieButtonFrame.midX(), demostack::kMovieButtonFrame.midY());
    EXPECT_TRUE(quortest::runUntil(
        [&] { return quortest::largestDifference(cropped(cardShown(window), n), secondAtOneSecond) <= kTolerance; },
        10))
        << "N does not play from 1 s";
    EXPECT_TRUE(quortest::runUntil(
        [&] { return quortest::largestDifference(cropped(cardShown(window), n), without) <= kTolerance; }, 20))
        << "N is not hidden when its range has played";

    closeWindow(window);
    const std::optional<int> status = program.waitExit(kEndSeconds);
    ASSERT_TRUE(status) << "the program did not end after its window closed";
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
