// The outputs of a capture session: the app-sink branches that hand frames and sound to their
// handlers. Recordings are in CaptureMovieFileOutput.cpp.
#include "platform/media/CaptureInternal.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace plat {

// Builds the app-sink branches that carry video frames and sound from a capture pipeline's tees to
// handlers set by the client. On attach, a chain of elements is made and linked to a tee; after
// that GStreamer's streaming threads call the sample functions, which wrap the sample and pass it
// to the current handler. The output and its app sink share one delivery record, holding the
// handler, the connection and the branch. Changing a video setting asks the session for a rebuild,
// because the settings are read only on attach. Detach takes the branch apart and must come before
// the output goes away, as the record points back to it.
QUOR_DEFINE_CLASS(CaptureOutput, "QuorCaptureOutput")
QUOR_DEFINE_CLASS(CaptureVideoDataOutput, "QuorCaptureVideoDataOutput")
QUOR_DEFINE_CLASS(CaptureAudioDataOutput, "QuorCaptureAudioDataOutput")

namespace capture {

// A handler the streaming thread calls while the main thread may replace it: copied out under a
// lock (a reference count, not the function), called without it.
template <class F> class HandlerSlot {
public:
    void set(F f)
    {
        // An empty function is stored as a null pointer, so callers of get() need only test the
        // pointer. The allocation is done before taking the lock.
        auto made = f ? std::make_shared<F>(std::move(f)) : nullptr;
        std::lock_guard lock(mutex_);
        handler_ = std::move(made);
    }
    std::shared_ptr<F> get() const
    {
        // The returned reference keeps the function alive for the whole call, even if set()
        // replaces it meanwhile. The old handler can therefore still be running for a moment after
        // set() has returned.
        std::lock_guard lock(mutex_);
        return handler_;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<F> handler_;
};

// One branch from a tee: a request pad of the tee and the elements after it, first to last.
struct Leg {
    // A counted reference, held so that the tee is still there when drop() gives its pad back.
    // Null means that nothing is hung.
    GstElement* tee = nullptr;
    GstPad* teePad = nullptr;
    // Borrowed: the pipeline's bin owns the elements, so these pointers are good only until drop()
    // removes them.
    std::vector<GstElement*> elements;

    // Adds and links the elements and hangs them from the tee. False (nothing left behind) when
    // an element is missing or a link fails.
    bool hang(GstPipeline* pipeline, GstElement* from, std::vector<GstElement*> chain, bool running)
    {
        // Checked before anything is added to the pipeline, so a missing element needs no
        // unlinking.
        for (GstElement* e : chain)
            if (!e) {
                for (GstElement* other : chain)
                    if (other) gst_object_unref(gst_object_ref_sink(other));
                return false;
            }
        // The bin takes over the floating references. Elements must share a bin before they can be
        // linked.
        for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline), e);
        bool linked = true;
        // Links neighbours in order, so a chain of four needs three links; the first failure ends
        // the loop.
        for (size_t i = 1; i < chain.size() && linked; ++i) linked = gst_element_link(chain[i - 1], chain[i]);
        GstPad* sink = gst_element_get_static_pad(chain.front(), "sink");
        // The tee makes a new source pad on each request. None is asked for when the chain itself
        // did not link.
        GstPad* pad = linked ? gst_element_request_pad_simple(from, "src_%u") : nullptr;
        linked = pad && gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
        gst_object_unref(sink);
        if (!linked) {
            // A requested pad needs both steps: the release takes it off the tee, the unref gives
            // back the caller's reference.
            if (pad) {
                gst_element_release_request_pad(from, pad);
                gst_object_unref(pad);
            }
            for (GstElement* e : chain) {
                // An element must be in the NULL state before it is freed, and the removal from
                // the bin drops the bin's reference.
                gst_element_set_state(e, GST_STATE_NULL);
                gst_bin_remove(GST_BIN(pipeline), e);
            }
            return false;
        }
        tee = GST_ELEMENT(gst_object_ref(from));
        teePad = pad;
        elements = std::move(chain);
        // Started from the last element to the first, so that each one is ready before the element
        // ahead of it can push data into it.
        if (running)
            for (auto it = elements.rbegin(); it != elements.rend(); ++it) gst_element_sync_state_with_parent(*it);
        return true;
    }

    // Takes the elements out of a stopped pipeline.
    void drop(GstPipeline* pipeline)
    {
        // Makes a second call, or a call for a branch that was never hung, do nothing.
        if (!tee) return;
        for (GstElement* e : elements) {
            gst_element_set_state(e, GST_STATE_NULL);
            if (pipeline) gst_bin_remove(GST_BIN(pipeline), e);
        }
        elements.clear();
        // Comes after the elements are stopped and removed, and before the tee's reference is
        // dropped, since the release needs the tee.
        gst_element_release_request_pad(tee, teePad);
        gst_object_unref(teePad);
        gst_object_unref(tee);
        tee = nullptr;
        teePad = nullptr;
    }

    bool holds(GstObject* object) const
    {
        // Objects nested inside an element count too, such as one of its pads or a child of a bin.
        for (GstElement* e : elements)
            if (object == GST_OBJECT(e) || gst_object_has_as_ancestor(object, GST_OBJECT(e))) return true;
        return false;
    }
};

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

GstElement* queue(guint maxBuffers)
{
    // Only the buffer count limits the queue; zero switches the other two limits off. Left at
    // their defaults they could take effect first: a 1920x1080 frame at four bytes a pixel is
    // 8,294,400 bytes, so two would already pass the default of 10 MB.
    GstElement* q = make("queue");
    // Leaky downstream: a slow client loses old frames rather than holding the camera up.
    if (q)
        g_object_set(
            q, "max-size-buffers", maxBuffers, "max-size-bytes", 0u, "max-size-time", guint64(0), "leaky", 2, nullptr);
    return q;
}

GstElement* appSink(GstCaps* caps, bool sync, GstAppSinkCallbacks* callbacks, gpointer data, GDestroyNotify done)
{
    // Takes ownership of the caps and the data on both paths. If the sink can't be made, done runs
    // at once; otherwise the sink runs it when it lets go of the callbacks, so the caller must not
    // free either.
    GstElement* sink = make("appsink");
    if (!sink) {
        if (caps) gst_caps_unref(caps);
        done(data);
        return nullptr;
    }
    // By default the sink holds two samples and discards the oldest when a third comes. It keeps
    // no last sample, which would hold a buffer longer than needed, and emits no signals, as the
    // callbacks do that work.
    g_object_set(sink, "sync", sync, "enable-last-sample", FALSE, "max-buffers", 2u, "drop", TRUE, "emit-signals",
        FALSE, nullptr);
    if (caps) {
        gst_app_sink_set_caps(GST_APP_SINK(sink), caps);
        gst_caps_unref(caps);
    }
    // The sink copies the callbacks structure, so callers may pass one from their stack.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), callbacks, data, done);
    return sink;
}

// The caps of the tee feeding an output (the camera's, once negotiated).
bool sourceVideoFormat(GstElement* tee, GstVideoFormat* format, int* width, int* height)
{
    GstPad* pad = tee ? gst_element_get_static_pad(tee, "sink") : nullptr;
    // Null until the caps are negotiated. The function then returns false and leaves the three
    // results untouched.
    GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    if (pad) gst_object_unref(pad);
    GstVideoInfo info;
    bool known = caps && gst_video_info_from_caps(&info, caps);
    if (caps) gst_caps_unref(caps);
    if (known) {
        *format = GST_VIDEO_INFO_FORMAT(&info);
        *width = GST_VIDEO_INFO_WIDTH(&info);
        *height = GST_VIDEO_INFO_HEIGHT(&info);
    }
    return known;
}

} // namespace capture

using capture::HandlerSlot;
using capture::Leg;

// MARK: Outputs in general

struct CaptureOutput::Branch { };

CaptureOutput::~CaptureOutput() = default;

CaptureConnection* CaptureOutput::connection(const std::string& mediaType) const
{
    // The first connection of that media type wins. The pointer is borrowed from the output; null
    // means there is no such connection.
    for (auto& c : connections_)
        if (c->mediaType() == mediaType) return c.get();
    return nullptr;
}

void CaptureOutput::sessionNeedsRebuild()
{
    // Without a session the changed setting just stays stored, and the next attach reads it.
    if (session_) session_->rebuild();
}

// MARK: Video frames

struct CaptureVideoDataOutput::Delivery {
    HandlerSlot<FrameHandler> handler;
    CaptureVideoDataOutput* output = nullptr; // valid while the branch exists (the session holds it)
    Ref<CaptureConnection> connection;
    // The pixel format of the latest wrapped frame, or 0 before the first. Atomic because the
    // streaming thread writes it while other threads may read it.
    std::atomic<uint32_t> delivered { 0 };
    Leg leg;
    GstPipeline* pipeline = nullptr;
    // Whether the frames are converted on the way (each counts a pixel copy); -1 until known.
    std::atomic<int> converting { -1 };
};

namespace {

GstFlowReturn videoSample(GstAppSink* sink, gpointer data)
{
    // The data is a heap copy of the shared pointer, hence the two dereferences.
    auto& delivery = **static_cast<std::shared_ptr<CaptureVideoDataOutput::Delivery>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // There is no sample at end of stream or once the sink is stopping. Reporting OK here, as for
    // a sample that can't be wrapped, keeps one branch from raising a flow error for the pipeline.
    if (!sample) return GST_FLOW_OK;
    if (delivery.converting.load() < 0) {
        GstVideoFormat format = GST_VIDEO_FORMAT_UNKNOWN;
        int width = 0, height = 0;
        GstVideoInfo info;
        // Worked out once per attach, on the first sample, by comparing the tee's caps with those
        // that reached the sink. A 640x480 YUY2 camera delivered as 640x480 BGRA gives 1; the same
        // format and size on both sides gives 0. Unknown tee caps count as converted.
        bool same = capture::sourceVideoFormat(delivery.leg.tee, &format, &width, &height)
            && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && GST_VIDEO_INFO_FORMAT(&info) == format
            && GST_VIDEO_INFO_WIDTH(&info) == width && GST_VIDEO_INFO_HEIGHT(&info) == height;
        delivery.converting = same ? 0 : 1;
    }
    if (delivery.converting.load() == 1) CaptureStatistics::notePixelCopy();
    Ref<CaptureSample> frame
        = capture::wrapSample(sample, gst_element_get_base_time(GST_ELEMENT(sink)), CaptureMediaTypeVideo);
    // The pull handed over a reference, which is given back whether or not the wrapping worked.
    gst_sample_unref(sample);
    if (!frame) return GST_FLOW_OK;
    // Stored before the connection is checked, so the delivered format is known even while the
    // connection is disabled.
    delivery.delivered = frame->pixelFormat();
    if (!delivery.connection->isEnabled()) return GST_FLOW_OK;
    if (auto handler = delivery.handler.get()) (*handler)(*delivery.output, *frame, *delivery.connection);
    frame->decrementSampleUseCount();
    return GST_FLOW_OK;
}

template <class D> gpointer shareWithSink(const std::shared_ptr<D>& delivery)
{
    // Gives the sink a share of its own, so the record lasts until both the output and the sink
    // have let go of it. releaseFromSink must be paired with it for the same type.
    return new std::shared_ptr<D>(delivery);
}
template <class D> void releaseFromSink(gpointer data) { delete static_cast<std::shared_ptr<D>*>(data); }

} // namespace

Ref<CaptureVideoDataOutput> CaptureVideoDataOutput::make() { return adopt(new CaptureVideoDataOutput()); }

CaptureVideoDataOutput::CaptureVideoDataOutput()
    : delivery_(std::make_shared<Delivery>())
{
    connections_.push_back(CaptureConnection::make(this, CaptureMediaTypeVideo));
    delivery_->output = this;
    // The same connection that the output lists, so disabling it there stops delivery without a
    // rebuild.
    delivery_->connection = connections_.front();
}

// Done here and not in the base class, whose destructor runs after delivery_ is gone. Stopping the
// sink ends the callbacks that use the raw output pointer.
CaptureVideoDataOutput::~CaptureVideoDataOutput() { CaptureOutputAccess::detach(*this); }

void CaptureVideoDataOutput::setPixelFormatTypes(std::vector<uint32_t> types)
{
    // An unchanged value returns early, since a rebuild is costly. The order of the list counts:
    // attaching takes the first type that GStreamer has a name for.
    if (types == pixelFormatTypes_) return;
    pixelFormatTypes_ = std::move(types);
    sessionNeedsRebuild();
}

uint32_t CaptureVideoDataOutput::deliveredPixelFormat() const { return delivery_->delivered.load(); }

void CaptureVideoDataOutput::setPixelSize(int width, int height)
{
    // Negative sizes become 0, and the size is applied only if both sides are above 0. So -5 by
    // 480 is stored as 0 by 480 and frames keep the source's size.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    sessionNeedsRebuild();
}

void CaptureVideoDataOutput::setDeliversSynchronised(bool synchronised)
{
    if (synchronised == synchronised_) return;
    synchronised_ = synchronised;
    sessionNeedsRebuild();
}

void CaptureVideoDataOutput::setAutomaticallyDropsLateFrames(bool drops)
{
    if (drops == dropsLateFrames_) return;
    dropsLateFrames_ = drops;
    sessionNeedsRebuild();
}

// Takes effect from the next frame, with no rebuild; an empty handler stops the calls.
void CaptureVideoDataOutput::setFrameHandler(FrameHandler handler) { delivery_->handler.set(std::move(handler)); }

// MARK: Sound

struct CaptureAudioDataOutput::Delivery {
    HandlerSlot<SampleHandler> handler;
    CaptureAudioDataOutput* output = nullptr;
    Ref<CaptureConnection> connection;
    Leg leg;
    GstPipeline* pipeline = nullptr;
};

namespace {

GstFlowReturn soundSample(GstAppSink* sink, gpointer data)
{
    auto& delivery = **static_cast<std::shared_ptr<CaptureAudioDataOutput::Delivery>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    Ref<CaptureSample> samples
        = capture::wrapSample(sample, gst_element_get_base_time(GST_ELEMENT(sink)), CaptureMediaTypeSound);
    gst_sample_unref(sample);
    // A disabled connection still has its samples pulled, so the sink doesn't fill up and block
    // the branch.
    if (!samples || !delivery.connection->isEnabled()) return GST_FLOW_OK;
    if (auto handler = delivery.handler.get()) (*handler)(*delivery.output, *samples, *delivery.connection);
    samples->decrementSampleUseCount();
    return GST_FLOW_OK;
}

} // namespace

Ref<CaptureAudioDataOutput> CaptureAudioDataOutput::make() { return adopt(new CaptureAudioDataOutput()); }

CaptureAudioDataOutput::CaptureAudioDataOutput()
    : delivery_(std::make_shared<Delivery>())
{
    connections_.push_back(CaptureConnection::make(this, CaptureMediaTypeSound));
    delivery_->output = this;
    delivery_->connection = connections_.front();
}

CaptureAudioDataOutput::~CaptureAudioDataOutput() { CaptureOutputAccess::detach(*this); }

void CaptureAudioDataOutput::setSampleHandler(SampleHandler handler) { delivery_->handler.set(std::move(handler)); }

// MARK: Branches

namespace capture {

bool attachVideoData(CaptureVideoDataOutput& output, const std::shared_ptr<CaptureVideoDataOutput::Delivery>& d,
    const BranchContext& context, Error* error)
{
    if (!context.videoTee) return true; // no camera: nothing to deliver, not an error
    // Used when the list is empty or none of its types has a GStreamer name.
    uint32_t format = CapturePixelFormat32BGRA;
    for (uint32_t wanted : output.pixelFormatTypes())
        if (gstFormatName(wanted)) {
            format = wanted;
            break;
        }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, gstFormatName(format), nullptr);
    // Square pixels are fixed along with the size, or the scaler could meet the size by changing
    // the pixel shape instead.
    if (output.pixelWidth() > 0 && output.pixelHeight() > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, output.pixelWidth(), "height", G_TYPE_INT, output.pixelHeight(),
            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = videoSample;
    // Reset because the camera's format or the settings may differ from those of the last attach.
    d->converting = -1;
    GstElement* sink = appSink(caps, output.deliversSynchronised(), &callbacks, shareWithSink(d),
        releaseFromSink<CaptureVideoDataOutput::Delivery>);
    if (!output.automaticallyDropsLateFrames()) g_object_set(sink, "max-buffers", 8u, "drop", FALSE, nullptr);
    // Frames handed on as they come and never dropped go straight from the camera's thread (no
    // hand-off to a queue's thread); the others wait in a queue of their own, so that a clock wait
    // or a slow client never holds the camera up.
    std::vector<GstElement*> chain;
    if (output.deliversSynchronised() || output.automaticallyDropsLateFrames())
        chain.push_back(queue(output.automaticallyDropsLateFrames() ? 1 : 8));
    // Passes frames through untouched when the format already matches, so it can stay in the chain
    // in both cases.
    chain.push_back(make("videoconvert"));
    if (output.pixelWidth() > 0 && output.pixelHeight() > 0) chain.push_back(make("videoscale"));
    chain.push_back(sink);
    if (!d->leg.hang(context.pipeline, context.videoTee, std::move(chain), false)) {
        setError(error,
            Error(CaptureErrorDomain, CaptureErrorNoGStreamer,
                "GStreamer's app sink, queue or video converter is not installed."));
        return false;
    }
    // Set only once the branch hangs; detach needs it to remove the elements from the right
    // pipeline.
    d->pipeline = context.pipeline;
    return true;
}

bool attachAudioData(
    const std::shared_ptr<CaptureAudioDataOutput::Delivery>& d, const BranchContext& context, Error* error)
{
    if (!context.soundTee) return true;
    // Sample rate and channel count are left open, so they follow the source; only the sample type
    // and layout are fixed.
    GstCaps* caps = gst_caps_new_simple(
        "audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING, "interleaved", nullptr);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = soundSample;
    GstElement* sink
        = appSink(caps, false, &callbacks, shareWithSink(d), releaseFromSink<CaptureAudioDataOutput::Delivery>);
    // Unlike the default, a full sink makes the queue's thread wait instead of discarding sound.
    if (sink) g_object_set(sink, "max-buffers", 32u, "drop", FALSE, nullptr);
    if (!d->leg.hang(context.pipeline, context.soundTee,
            { queue(32), make("audioconvert"), make("audioresample"), sink }, false)) {
        setError(error,
            Error(CaptureErrorDomain, CaptureErrorNoGStreamer,
                "GStreamer's app sink, queue or audio converter is not installed."));
        return false;
    }
    d->pipeline = context.pipeline;
    return true;
}

} // namespace capture

// Declared in CaptureMovieFileOutput.cpp.
namespace capture {
bool attachMovieFile(CaptureMovieFileOutput& output, const BranchContext& context, Error* error);
void detachMovieFile(CaptureMovieFileOutput& output);
void finishMovieFileBeforeStop(CaptureMovieFileOutput& output);
bool movieFileTakesError(CaptureMovieFileOutput& output, GstObject* source, const Error& error);
} // namespace capture

bool CaptureOutputAccess::attach(CaptureOutput& output, const capture::BranchContext& context, Error* error)
{
    if (auto* video = objectCast<CaptureVideoDataOutput>(&output))
        return capture::attachVideoData(*video, video->delivery_, context, error);
    if (auto* sound = objectCast<CaptureAudioDataOutput>(&output))
        return capture::attachAudioData(sound->delivery_, context, error);
    if (auto* movie = objectCast<CaptureMovieFileOutput>(&output))
        return capture::attachMovieFile(*movie, context, error);
    // Other kinds of output need no branch, which counts as success.
    return true;
}

void CaptureOutputAccess::detach(CaptureOutput& output)
{
    if (auto* video = objectCast<CaptureVideoDataOutput>(&output)) {
        video->delivery_->leg.drop(video->delivery_->pipeline);
        // The pointer holds no reference, so it is cleared once the branch is gone and can't be
        // used after the pipeline is freed.
        video->delivery_->pipeline = nullptr;
    } else if (auto* sound = objectCast<CaptureAudioDataOutput>(&output)) {
        sound->delivery_->leg.drop(sound->delivery_->pipeline);
        sound->delivery_->pipeline = nullptr;
    } else if (auto* movie = objectCast<CaptureMovieFileOutput>(&output)) {
        capture::detachMovieFile(*movie);
    }
}

void CaptureOutputAccess::finishBeforeStop(CaptureOutput& output)
{
    // Only movie files have something to finish while the pipeline still runs; data outputs are
    // left alone.
    if (auto* movie = objectCast<CaptureMovieFileOutput>(&output)) capture::finishMovieFileBeforeStop(*movie);
}

void CaptureOutputAccess::pipelineDidStart(CaptureOutput&, const capture::BranchContext&) { }

bool CaptureOutputAccess::takeError(CaptureOutput& output, GstObject* source, const Error& error)
{
    if (auto* movie = objectCast<CaptureMovieFileOutput>(&output))
        return capture::movieFileTakesError(*movie, source, error);
    // False tells the caller that no output claimed the error; data outputs never claim one.
    return false;
}

// Null cuts the output off from its session, after which changed settings no longer start a
// rebuild.
void CaptureOutputAccess::setSession(CaptureOutput& output, CaptureSession* session) { output.session_ = session; }

} // namespace plat
