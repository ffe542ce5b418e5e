/*
 * Registers a GStreamer sink element that appends the samples of every buffer it renders to one
 * process-wide vector and counts end-of-stream events beside it. Pipeline threads write and the
 * test reads copies, both under gMutex, so several sinks share one buffer and one count. The
 * scoped object registers the element and empties the capture before it becomes the default
 * output, and puts the previous output back before it empties the capture again.
 */
#include "CapturingAudioSink.h"

#include "platform/media/Movie.h"

#include <atomic>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <mutex>

namespace {

std::mutex gMutex;
std::vector<int16_t> gSamples;
int gEnds = 0;
std::atomic<bool> gRealTime { false };

struct QuorCaptureSink {
    GstBaseSink parent;
};
struct QuorCaptureSinkClass {
    GstBaseSinkClass parent;
};

G_DEFINE_TYPE(QuorCaptureSink, quor_capture_sink, GST_TYPE_BASE_SINK)

GstFlowReturn captureRender(GstBaseSink*, GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    const auto* samples = reinterpret_cast<const int16_t*>(map.data);
    {
        std::lock_guard lock(gMutex);
        // The mapped size is in bytes: 4096 bytes append 2048 samples, and an odd last byte would
        // be dropped by the division.
        gSamples.insert(gSamples.end(), samples, samples + map.size / sizeof(int16_t));
    }
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

gboolean captureEvent(GstBaseSink* sink, GstEvent* event)
{
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        std::lock_guard lock(gMutex);
        ++gEnds;
    }
    // The base class must still get the event: it posts the end-of-stream message and takes over
    // the event's reference. The count goes up before that.
    return GST_BASE_SINK_CLASS(quor_capture_sink_parent_class)->event(sink, event);
}

// Runs as the sink leaves the ready state, so a later change of gRealTime reaches only sinks
// started after it.
gboolean captureStart(GstBaseSink* sink)
{
    // Whoever made the sink may have asked for the clock; the test decides.
    gst_base_sink_set_sync(sink, gRealTime.load());
    return TRUE;
}

void quor_capture_sink_class_init(QuorCaptureSinkClass* klass)
{
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, "Capturing sound output", "Sink/Audio", "Keeps the samples it is given for tests", "Quorvane");
    // With the format fixed here, captureRender can read the bytes as int16_t without looking at
    // the caps.
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=22050,channels=1");
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    GstBaseSinkClass* base = GST_BASE_SINK_CLASS(klass);
    base->render = captureRender;
    base->event = captureEvent;
    base->start = captureStart;
}

void quor_capture_sink_init(QuorCaptureSink*) { }

} // namespace

namespace testsupport {

void registerCapturingAudioSink()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // Rank none keeps automatic element selection from picking this sink; it has to be asked
        // for by name.
        gst_element_register(nullptr, kCapturingAudioSink, GST_RANK_NONE, quor_capture_sink_get_type());
    });
}

std::vector<int16_t> capturedSamples()
{
    std::lock_guard lock(gMutex);
    return gSamples;
}

int capturedStreamEnds()
{
    std::lock_guard lock(gMutex);
    return gEnds;
}

void clearCapturedSamples()
{
    std::lock_guard lock(gMutex);
    gSamples.clear();
    gEnds = 0;
}

void setCapturingAudioSinkRealTime(bool realTime) { gRealTime = realTime; }

ScopedCapturingAudioSink::ScopedCapturingAudioSink()
{
    registerCapturingAudioSink();
    clearCapturedSamples();
    previous_ = plat::Movie::setDefaultAudioSink(kCapturingAudioSink);
}

ScopedCapturingAudioSink::~ScopedCapturingAudioSink()
{
    plat::Movie::setDefaultAudioSink(previous_);
    setCapturingAudioSinkRealTime(false);
    clearCapturedSamples();
}

} // namespace testsupport
