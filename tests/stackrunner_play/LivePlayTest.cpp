// Live video as a user meets it in the built program: a card whose live video object (camera 0)
// plays on arrival shows the test camera's picture where the object stands, upright, within five
// seconds; with no camera the object shows the "No Camera" placeholder on its panel colour. What
// the window shows is measured against videotestsrc's own frame drawn with Cairo over the card,
// and against render_cards' drawing of the card without a camera.
#include "PlayTestSupport.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace {

using namespace playtest;

class LivePlay : public PlayFixture { };

constexpr demostack::Frame kVideo = demostack::kLiveVideoFrame;

// The test camera offered to the child (tests/support/TestCamera.h): Test Camera A alone.
const char* const kCameraA = "QUOR_TEST_CAMERA_DEVICES=Test Camera A,video,BGRA,320,240,30,1,smpte";
const char* const kNoCamera = "QUOR_TEST_CAMERA_DEVICES=";

// videotestsrc's first SMPTE frame in BGRA at the object's size, as GStreamer makes it; empty
// when it cannot be had.
std::vector<uint32_t> testCameraFrame()
{
    gst_init(nullptr, nullptr);
    const std::string description = "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=BGRA,width="
        + std::to_string(int(kVideo.width)) + ",height=" + std::to_string(int(kVideo.height))
        + " ! appsink name=sink sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline) return {};
    std::vector<uint32_t> bgra;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND)) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const int width = int(kVideo.width), height = int(kVideo.height);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const size_t stride = map.size / size_t(height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    bgra.push_back(reinterpret_cast<const uint32_t*>(map.data + size_t(y) * stride)[x]);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return bgra;
}

// The card with the frame drawn over it at the object's place with Cairo, upright.
Pixels cardWithFrame(const Pixels& card, const std::vector<uint32_t>& frame)
{
    const int width = int(kVideo.width), height = int(kVideo.height);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, card.width, card.height);
    unsigned char* data = cairo_image_surface_get_data(target);
    const int rowBytes = cairo_image_surface_get_stride(target);
    for (int y = 0; y < card.height; ++y)
        for (int x = 0; x < card.width; ++x) reinterpret_cast<uint32_t*>(data + y * rowBytes)[x] = card.at(x, y);
    cairo_surface_mark_dirty(target);
    std::vector<uint32_t> pixels = frame;
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, source, kVideo.x, kVideo.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(target);
    Pixels out { card.width, card.height, {} };
    for (int y = 0; y < card.height; ++y)
        for (int x = 0; x < card.width; ++x)
            out.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * rowBytes)[x] & 0xFFFFFF);
    cairo_surface_destroy(target);
    return out;
}

TEST_F(LivePlay, TheCameraPlaysOnArrivalAndNoCameraShowsThePlaceholder)
{
    const fs::path stack = folder.path / "Live.stack";
    ASSERT_TRUE(makeDemoStack({ "--live" }, stack, folder.path)) << readFile(folder.path / "make_demo_stack.txt");
    const std::vector<Pixels> withoutCamera = renderedCards(stack, folder.path, { kNoCamera });
    ASSERT_EQ(withoutCamera.size(), 1u) << readFile(folder.path / "render_cards.txt");
    const std::vector<uint32_t> frame = testCameraFrame();
    ASSERT_EQ(frame.size(), size_t(kVideo.width * kVideo.height));
    const Pixels expected = cardWithFrame(withoutCamera[0], frame);

    {
        Child program;
        // GStreamer's start-up leaks are excused only by the slow unwinder (see MoviesPlay).
        ASSERT_TRUE(startProgram(program, { stack.string() }, {}, { kCameraA, "ASAN_OPTIONS=detect_leaks=0" }));
        const ::Window window = waitForPlayerWindow(program);
        ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
        ASSERT_TRUE(bringForward(window));
        // The window is up: the camera's picture shows (a loaded machine may take seconds to
        // start the camera's pipeline and draw).
        int difference = 256;
        quortest::runUntil(
            [&] {
                difference = quortest::largestDifference(cardShown(window), expected);
                return difference <= 2;
            },
            20);
        EXPECT_LE(difference, 2) << "the program said:\n" << readFile(output());
    }
    {
        Child program;
        ASSERT_TRUE(startProgram(program, { stack.string() }, {}, { kNoCamera, "ASAN_OPTIONS=detect_leaks=0" }));
        const ::Window window = waitForPlayerWindow(program);
        ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
        ASSERT_TRUE(bringForward(window));
        EXPECT_LE(waitForCard(window, withoutCamera[0]), 2) << "the \"No Camera\" placeholder as render_cards draws it";
        // The panel's colour (0.25, 0.5, 0.75 at alpha 0.25) over the card, inside its frame.
        const Pixels shown = cardShown(window);
        const uint32_t panel = shown.at(int(kVideo.x) + 10, int(kVideo.y) + 10);
        const double* card = demostack::kLiveCardColor;
        const double fill[3] = { 0.25, 0.5, 0.75 };
        for (int channel = 0; channel < 3; ++channel) {
            const int expectedChannel = int(std::lround(255 * (0.75 * card[channel] + 0.25 * fill[channel])));
            const int shownChannel = int((panel >> (16 - 8 * channel)) & 0xFF);
            EXPECT_LE(std::abs(shownChannel - expectedChannel), 2) << "channel " << channel;
        }
    }
}

} // namespace
