#include "platform/audio/AudioSourceRecording.h"

#include "platform/foundation/Thread.h"
#include "platform/media/GStreamerSupport.h"
#include "platform/runtime/Format.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gst/gst.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

QUOR_DEFINE_CLASS(AudioSourceRecording, "AudioSourceRecording")

namespace {

// How long a start may take to get the source running, and a stop to drain the encoder and
// write the container's index, before the capture is torn down regardless.
constexpr GstClockTime StartTimeout = 10 * GST_SECOND;
constexpr GstClockTime DrainTimeout = 10 * GST_SECOND;

Error recordingError(int64_t code, std::string description)
{
    return Error(AudioSourceRecordingErrorDomain, code, std::move(description));
}

enum : int64_t { MissingElementError = 1, StartError = 2, RunningError = 3, NoFileError = 4 };

std::string messageText(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error ? error->message : "unknown failure";
    if (debug) text += std::string(" (") + debug + ")";
    if (error) g_error_free(error);
    g_free(debug);
    return text;
}

} // namespace

// What a failure handed over to the main thread finds there: the recording, unless it stopped
// or closed meanwhile (the owner is cleared on the main thread, where the hand-over runs).
struct FailureLink {
    AudioSourceRecording* owner = nullptr;
    std::atomic<bool> reporting { false };
    std::atomic<bool> reported { false };
};

struct AudioSourceRecording::Pipeline {
    GstElement* pipeline = nullptr;
    GstBus* bus = nullptr;
    std::shared_ptr<FailureLink> link = std::make_shared<FailureLink>();

    ~Pipeline()
    {
        link->reporting = false;
        link->owner = nullptr;
        // Stopping joins the streaming threads, so no handler runs once it is removed.
        if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
        if (bus) {
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        if (pipeline) gst_object_unref(pipeline);
    }
};

AudioSourceRecording::AudioSourceRecording(std::string path, int fd)
    : path_(std::move(path))
    , fd_(fd)
{
}

AudioSourceRecording::~AudioSourceRecording() { closeFile(); }

Ref<AudioSourceRecording> AudioSourceRecording::createFile(const std::string& path, Error* error)
{
    if (path.empty()) {
        setError(error, Error(POSIXErrorDomain, ENOENT, "No file to record into"));
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int code = errno;
        setError(error, Error(POSIXErrorDomain, code, path + ": " + std::strerror(code)));
        return nullptr;
    }
    return adopt(new AudioSourceRecording(path, fd));
}

bool AudioSourceRecording::isFileOpen() const { return fd_ >= 0; }

void AudioSourceRecording::teardownPipeline() { pipeline_.reset(); }

void AudioSourceRecording::closeFile()
{
    teardownPipeline();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void AudioSourceRecording::setFileFormat(const FileFormat& format)
{
    format_ = format;
    if (format_.sampleRate <= 0) format_.sampleRate = SampleRate;
    if (format_.channels <= 0) format_.channels = Channels;
}

bool AudioSourceRecording::configureSource(const std::string& sourceName, Error* error)
{
    teardownPipeline();
    if (fd_ < 0) {
        setError(error, recordingError(NoFileError, "The recording has no open file"));
        return false;
    }
    std::string failure;
    if (!media::startGStreamer(&failure)) {
        setError(error, recordingError(MissingElementError, failure));
        return false;
    }
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->pipeline = gst_pipeline_new("audio-source-recording");
    const bool aiff = format_.container == FileFormat::AIFF16;
    // AIFF needs no encoder: a pass-through stands in its place, so the chain keeps its shape.
    const char* factories[] = { "pulsesrc", "audioconvert", "audioresample", "capsfilter",
        aiff ? "identity" : "avenc_aac", aiff ? "aiffmux" : "mp4mux", "fdsink" };
    GstElement* elements[std::size(factories)] = {};
    for (size_t index = 0; index < std::size(factories); ++index) {
        elements[index] = gst_element_factory_make(factories[index], nullptr);
        if (!elements[index]) {
            for (size_t made = 0; made < index; ++made) gst_object_unref(elements[made]);
            setError(error,
                recordingError(MissingElementError, std::string("GStreamer has no ") + factories[index] + " element"));
            return false;
        }
    }
    GstElement* source = elements[0];
    if (!sourceName.empty()) g_object_set(source, "device", sourceName.c_str(), nullptr);
    // Sources that deliver in large blocks (the server's own generators, network sources) would
    // overrun a short capture ring between two reads and lose most of what they deliver.
    g_object_set(source, "buffer-time", gint64(2000000), nullptr);
    g_object_set(source, "client-name", "Quorvane recorder", nullptr);
    GstCaps* caps = gst_caps_new_simple(
        "audio/x-raw", "rate", G_TYPE_INT, format_.sampleRate, "channels", G_TYPE_INT, format_.channels, nullptr);
    // The AIFF muxer takes big-endian integer samples; 16 bits is the file's sample size.
    if (aiff)
        gst_caps_set_simple(caps, "format", G_TYPE_STRING, "S16BE", "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(elements[3], "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(elements[6], "fd", fd_, nullptr);
    for (GstElement* element : elements) gst_bin_add(GST_BIN(pipeline->pipeline), element);
    for (size_t index = 0; index + 1 < std::size(elements); ++index)
        if (!gst_element_link(elements[index], elements[index + 1])) {
            setError(error,
                recordingError(
                    MissingElementError, std::string(factories[index]) + " cannot feed " + factories[index + 1]));
            return false;
        }

    // Failures of the streaming threads are handed to the main thread, never handled on them.
    pipeline->link->owner = this;
    pipeline->bus = gst_element_get_bus(pipeline->pipeline);
    gst_bus_set_sync_handler(
        pipeline->bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            auto* running = static_cast<Pipeline*>(data);
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && running->link->reporting
                && !running->link->reported.exchange(true)) {
                Error failure = recordingError(RunningError, messageText(message));
                Thread::performOnMainThread(
                    [link = running->link, failure]() {
                        if (link->owner && link->reporting) link->owner->reportFailure(failure);
                    },
                    false);
            }
            return GST_BUS_PASS;
        },
        pipeline.get(), nullptr);
    pipeline_ = std::move(pipeline);
    return true;
}

bool AudioSourceRecording::start(Error* error)
{
    if (!pipeline_) {
        setError(error, recordingError(StartError, "The recording has no capture"));
        return false;
    }
    GstElement* pipeline = pipeline_->pipeline;
    // Failures while starting are the start's answer; those after it go to the handler.
    GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    if (change == GST_STATE_CHANGE_ASYNC) change = gst_element_get_state(pipeline, nullptr, nullptr, StartTimeout);
    std::string failure;
    if (GstMessage* message = gst_bus_pop_filtered(pipeline_->bus, GST_MESSAGE_ERROR)) {
        failure = messageText(message);
        gst_message_unref(message);
    }
    if (change == GST_STATE_CHANGE_FAILURE || !failure.empty()) {
        teardownPipeline();
        setError(error, recordingError(StartError, failure.empty() ? "The capture did not start" : failure));
        return false;
    }
    pipeline_->link->reporting = true;
    return true;
}

bool AudioSourceRecording::isRunning() const { return pipeline_ && pipeline_->link->reporting; }

void AudioSourceRecording::stop()
{
    if (pipeline_) {
        pipeline_->link->reporting = false;
        // The end of stream flows through the encoder and the muxer, which then writes the index
        // (MPEG-4) or goes back to the header to write the sizes (AIFF).
        GstElement* pipeline = pipeline_->pipeline;
        GstState state = GST_STATE_NULL;
        gst_element_get_state(pipeline, &state, nullptr, 0);
        if (state == GST_STATE_PLAYING && gst_element_send_event(pipeline, gst_event_new_eos())) {
            if (GstMessage* message = gst_bus_timed_pop_filtered(
                    pipeline_->bus, DrainTimeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
                if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                    log("The recording of " + path_ + " ended with a failure: " + messageText(message));
                gst_message_unref(message);
            } else {
                log("The recording of " + path_ + " did not finish in time; its file may lack its index");
            }
        }
    }
    closeFile();
}

void AudioSourceRecording::setFailureHandler(std::function<void(const Error&)> handler)
{
    failureHandler_ = std::move(handler);
}

void AudioSourceRecording::reportFailure(Error error)
{
    // A failure that arrives after a stop or a close has nobody left to tell.
    if (!isRunning()) return;
    pipeline_->link->reporting = false;
    // The handler may release the recording: it runs on a reference of its own.
    Ref<AudioSourceRecording> keep(this);
    if (failureHandler_) failureHandler_(error);
}

} // namespace plat
