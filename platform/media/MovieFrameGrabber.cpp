#include "platform/media/GStreamerSupport.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieFrameMapping.h"

#include <atomic>
#include <gst/app/gstappsink.h>

namespace plat {

QUOR_DEFINE_CLASS(MovieFrameGrabber, "QuorMovieFrameGrabber")

namespace {

constexpr const char* kFrameGrabberErrorDomain = "QuorMovieErrorDomain";
// The first opening of a kind of file also loads its decoders' plugins, which takes seconds on a
// loaded machine; the bound is generous for that, not for the file itself.
constexpr GstClockTime kOpenWait = 30 * GST_SECOND;
constexpr GstClockTime kFrameWait = 15 * GST_SECOND;

std::string frameGrabberErrorText(GstMessage* message)
{
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error && error->message ? error->message : "The movie could not be read.";
    if (error) g_error_free(error);
    return text;
}

} // namespace

struct MovieFrameGrabber::Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* convert = nullptr; // not owned: the pipeline holds it
    GstElement* appsink = nullptr; // not owned
    std::atomic<bool> linkedVideo = false; // written on the streaming thread
    bool answered = false; // a frame has been answered: the next is a step away
    bool ended = false;

    ~Pipeline()
    {
        if (!pipeline) return;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    // The decoder's pictures go to the app sink; everything else (sound) into a fake sink of its
    // own, so that it does not hold back the preroll.
    static void padAdded(GstElement*, GstPad* pad, gpointer data)
    {
        auto* self = static_cast<Pipeline*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const char* name
            = caps && !gst_caps_is_empty(caps) ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
        bool picture = g_str_has_prefix(name, "video/x-raw");
        if (caps) gst_caps_unref(caps);
        GstPad* target = nullptr;
        if (picture && !self->linkedVideo) {
            target = gst_element_get_static_pad(self->convert, "sink");
            self->linkedVideo = true;
        } else {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", FALSE, nullptr);
            gst_bin_add(GST_BIN(self->pipeline), sink);
            gst_element_sync_state_with_parent(sink);
            target = gst_element_get_static_pad(sink, "sink");
        }
        gst_pad_link(pad, target);
        gst_object_unref(target);
    }

    // The picture shown after an accurate seek to `seconds`, standing.
    Ref<MovieFrame> frameFrom(double seconds)
    {
        auto position = gint64(seconds * double(GST_SECOND));
        if (!gst_element_seek_simple(
                pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), position))
            return {};
        return pullPreroll();
    }
    Ref<MovieFrame> pullPreroll()
    {
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(appsink), kFrameWait);
        if (!sample) return {};
        Ref<MovieFrame> frame = media::frameFromSample(sample);
        gst_sample_unref(sample);
        return frame;
    }
};

MovieFrameGrabber::~MovieFrameGrabber() = default;

Ref<MovieFrameGrabber> MovieFrameGrabber::open(const std::string& location, Error* error)
{
    std::string failure;
    if (!media::startGStreamer(&failure)) {
        setError(error, Error(kFrameGrabberErrorDomain, 1, failure));
        return {};
    }
    std::string uri = media::uriForLocation(location);
    auto p = std::make_unique<Pipeline>();
    p->pipeline = gst_pipeline_new("frame-grabber");
    gst_object_ref_sink(p->pipeline);
    GstElement* decode = gst_element_factory_make("uridecodebin", nullptr);
    p->convert = gst_element_factory_make("videoconvert", nullptr);
    p->appsink = gst_element_factory_make("appsink", nullptr);
    if (!decode || !p->convert || !p->appsink) {
        for (GstElement* element : { decode, p->convert, p->appsink })
            if (element) gst_object_unref(gst_object_ref_sink(element));
        setError(error, Error(kFrameGrabberErrorDomain, 2, "GStreamer's decoding elements are not installed."));
        return {};
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
    g_object_set(p->appsink, "caps", caps, "sync", FALSE, "max-buffers", 1u, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    g_object_set(decode, "uri", uri.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(p->pipeline), decode, p->convert, p->appsink, nullptr);
    gst_element_link(p->convert, p->appsink);
    g_signal_connect(decode, "pad-added", G_CALLBACK(&Pipeline::padAdded), p.get());
    // A file without pictures never prerolls the app sink: once every stream is known and none
    // is a picture, the wait below is told so.
    g_signal_connect(decode, "no-more-pads", G_CALLBACK(+[](GstElement* element, gpointer data) {
        if (static_cast<Pipeline*>(data)->linkedVideo) return;
        gst_element_post_message(
            element, gst_message_new_application(GST_OBJECT(element), gst_structure_new_empty("no-pictures")));
    }),
        p.get());

    GstBus* bus = gst_element_get_bus(p->pipeline);
    std::string why;
    if (gst_element_set_state(p->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        why = message ? frameGrabberErrorText(message) : "The movie could not be opened.";
        if (message) gst_message_unref(message);
    } else {
        auto types = GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, kOpenWait, types);
        if (!message)
            why = "The movie took too long to open.";
        else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            why = frameGrabberErrorText(message);
        else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION)
            why = "The file holds no picture that can be decoded.";
        if (message) gst_message_unref(message);
    }
    if (why.empty() && !p->linkedVideo) why = "The file holds no picture that can be decoded.";
    // The grabber is driven by seeks and steps alone: nothing reads its bus.
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    if (!why.empty()) {
        setError(error, Error(kFrameGrabberErrorDomain, 3, why));
        return {};
    }
    Ref<MovieFrameGrabber> grabber = adopt(new MovieFrameGrabber());
    grabber->pipeline_ = std::move(p);
    return grabber;
}

Ref<MovieFrame> MovieFrameGrabber::frameAt(double seconds)
{
    Pipeline& p = *pipeline_;
    if (!(seconds >= 0)) seconds = 0;
    Ref<MovieFrame> frame = p.frameFrom(seconds);
    // A picture that begins before the time and comes from the decoder without a length (the long
    // pictures of an image sequence) is dropped by the accurate seek, which then answers the next
    // one. The picture that begins last at or before the time is looked for then: further back
    // until one is found, then forwards to the last such one.
    if (frame && frame->time() > seconds + 1e-6) {
        Ref<MovieFrame> found;
        for (double back = 0.04; !found && back < 7200; back *= 4) {
            const double probe = std::max(0.0, seconds - back);
            Ref<MovieFrame> candidate = p.frameFrom(probe);
            if (candidate && candidate->time() <= seconds + 1e-6) found = candidate;
            if (probe == 0) break;
        }
        // Standing at the one found, a frame at a time.
        for (int i = 0; found && i < 1000; ++i) {
            gst_element_send_event(p.pipeline, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
            Ref<MovieFrame> next = p.pullPreroll();
            if (!next || next->time() > seconds + 1e-6 || next->time() <= found->time()) break;
            found = next;
        }
        if (found) frame = p.frameFrom(found->time());
    }
    p.answered = true;
    p.ended = !frame;
    return frame;
}

Ref<MovieFrame> MovieFrameGrabber::nextFrame()
{
    Pipeline& p = *pipeline_;
    if (p.ended) return {};
    // The first answer is the prerolled picture; each later one is a step of one frame.
    if (p.answered) gst_element_send_event(p.pipeline, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
    p.answered = true;
    Ref<MovieFrame> frame = p.pullPreroll();
    p.ended = !frame;
    return frame;
}

} // namespace plat
