/*
 * Runs a capture session as one GStreamer pipeline that is thrown away and built again whenever
 * the inputs, outputs or usable devices change. Building picks a camera and a microphone, puts a
 * tee behind each source and lets the outputs attach their branches to the tees. Errors on the bus
 * and news about devices meet in a set of failed devices, which building skips; they queue a
 * rebuild on the main run loop and are reported through the error handler and a notification. A
 * generation number ties queued bus errors to the run that posted them.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/CaptureInternal.h"
#include "platform/media/GStreamerSupport.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace plat {

QUOR_DEFINE_CLASS(CaptureSession, "QuorCaptureSession")
QUOR_DEFINE_CLASS(CaptureDeviceInput, "QuorCaptureDeviceInput")
QUOR_DEFINE_CLASS(CaptureConnection, "QuorCaptureConnection")

Ref<CaptureDeviceInput> CaptureDeviceInput::make(CaptureDevice* device)
{
    return device ? adopt(new CaptureDeviceInput(device)) : Ref<CaptureDeviceInput>();
}

CaptureDeviceInput::CaptureDeviceInput(CaptureDevice* device)
    : device_(device)
{
}

Ref<CaptureConnection> CaptureConnection::make(CaptureOutput* output, std::string mediaType)
{
    return adopt(new CaptureConnection(output, std::move(mediaType)));
}

CaptureConnection::CaptureConnection(CaptureOutput* output, std::string mediaType)
    : output_(output)
    , mediaType_(std::move(mediaType))
{
}

bool CaptureConnection::isEnabled() const { return enabled_.load(); }
void CaptureConnection::setEnabled(bool enabled) { enabled_ = enabled; }

namespace {

Error sessionError(int64_t code, std::string text) { return Error(CaptureErrorDomain, code, std::move(text)); }

// A source element may be a bin whose inner elements post the error, so ancestors count as well as
// the element itself. A null element matches nothing, which covers a run that lacks a camera or a
// microphone.
bool messageFrom(GstMessage* message, GstElement* element)
{
    return element && GST_MESSAGE_SRC(message)
        && (GST_MESSAGE_SRC(message) == GST_OBJECT(element)
            || gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(element)));
}

} // namespace

// The session's state beside its inputs and outputs: the pipeline of the present run, and the
// devices that failed and wait for news before they are tried again.
struct CaptureSession::Pipeline {
    CaptureSession* owner = nullptr;
    NotificationCenter::Token connectedToken = 0;
    NotificationCenter::Token disconnectedToken = 0;
    NotificationCenter::Token attributeToken = 0;
    // Entries outlast teardown and stopRunning. They go when news says the device is available
    // again, or when the last input using it is removed.
    std::set<std::string> failed; // unique identifiers
    bool rebuildQueued = false;

    // The run (null while stopped or without devices).
    GstElement* pipeline = nullptr;
    GSource* watch = nullptr;
    // The two sources are borrowed: the pipeline owns them once they are added, so teardown clears
    // these pointers without releasing them.
    GstElement* videoSource = nullptr;
    GstElement* soundSource = nullptr;
    Ref<CaptureDevice> videoDevice;
    Ref<CaptureDevice> soundDevice;
    // Holds the outputs whose attach succeeded in this run. Teardown walks this list and not
    // outputs_, so an output already erased from the session is still finished and detached.
    std::vector<Ref<CaptureOutput>> attached;
    unsigned generation = 0;

    bool uses(const CaptureDevice* device) const
    {
        for (auto& input : owner->inputs_)
            if (input->device() == device) return true;
        return false;
    }
};

struct CaptureSessionAccess {
    static void build(CaptureSession& session);
    static void teardown(CaptureSession& session);
    static void queueRebuild(CaptureSession& session);
    static void report(CaptureSession& session, const Error& error);
    static gboolean busMessage(GstBus*, GstMessage* message, gpointer data);
    static void runError(CaptureSession& session, GstMessage* message);
    static void deviceNews(CaptureSession& session, CaptureDevice* device, bool connected);
};

// The handler or an observer may drop the last outside reference to the session, so one is held
// until both have been told.
void CaptureSessionAccess::report(CaptureSession& session, const Error& error)
{
    Ref<CaptureSession> keep(&session);
    if (session.errorHandler_) session.errorHandler_(session, error);
    Dictionary info;
    info.set(CaptureSessionErrorKey, Value(CaptureError::make(error)));
    NotificationCenter::defaultCenter().postNotificationName(
        CaptureSessionRuntimeErrorNotification, &session, Value(std::move(info)));
}

// Several failures before the block runs share one rebuild: if camera and microphone both fail,
// the second call finds the flag set and returns. The flag is cleared before rebuilding so that a
// failure during the rebuild can queue another. The weak reference lets the session go away in the
// meantime.
void CaptureSessionAccess::queueRebuild(CaptureSession& session)
{
    CaptureSession::Pipeline& p = *session.pipeline_;
    if (p.rebuildQueued) return;
    p.rebuildQueued = true;
    RunLoop::main()->performBlock([weak = WeakRef<CaptureSession>(&session)] {
        Ref<CaptureSession> s = weak.lock();
        if (!s) return;
        s->pipeline_->rebuildQueued = false;
        s->rebuild();
    });
}

void CaptureSessionAccess::build(CaptureSession& session)
{
    CaptureSession::Pipeline& p = *session.pipeline_;
    if (p.pipeline) return;
    // Raised before devices are chosen, so errors still queued from an earlier run stop matching
    // even if this build finds nothing to use.
    ++p.generation;
    // One camera and one microphone: the first usable device of each kind among the inputs.
    Ref<CaptureDevice> video, sound;
    for (auto& input : session.inputs_) {
        CaptureDevice* d = input->device();
        if (!d->isConnected() || p.failed.count(d->uniqueID())) continue;
        // A device that offers both kinds can be taken for video but not for sound. With such a
        // camera and a plain microphone as inputs, the microphone supplies the sound in either
        // order.
        if (!video && d->hasMediaType(CaptureMediaTypeVideo))
            video = d;
        else if (!sound && d->hasMediaType(CaptureMediaTypeSound) && !d->hasMediaType(CaptureMediaTypeVideo))
            sound = d;
    }
    // Having no usable device is not an error: running_ is left as it was, so a started session
    // counts as running without a pipeline.
    if (!video && !sound) return;
    if (!media::startGStreamer(nullptr)) {
        report(session, sessionError(CaptureErrorNoGStreamer, "GStreamer could not be started."));
        return;
    }

    p.pipeline = gst_pipeline_new("capture");
    // Turns the floating reference of the new pipeline into one owned here, which teardown gives
    // back.
    gst_object_ref_sink(p.pipeline);
    // Host times are the monotonic clock's, whatever the sources could offer.
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(p.pipeline), clock);
    gst_object_unref(clock);

    capture::BranchContext context;
    context.pipeline = GST_PIPELINE(p.pipeline);
    // Opens one device and puts its source and tee into the pipeline. On failure it marks the
    // device as failed, reports it and leaves both out-pointers untouched, so the build can go on
    // with the other kind.
    auto addSource = [&](CaptureDevice* device, GstElement** source, GstElement** tee) {
        GstDevice* gst = capture::gstDevice(*device);
        GstElement* made = gst ? gst_device_create_element(gst, nullptr) : nullptr;
        if (gst) gst_object_unref(gst);
        GstElement* split = made ? gst_element_factory_make("tee", nullptr) : nullptr;
        if (!made || !split) {
            // Reached with an element when the tee could not be made. The element is still
            // floating and in no bin, so it is sunk first and then released.
            if (made) gst_object_unref(gst_object_ref_sink(made));
            p.failed.insert(device->uniqueID());
            report(session,
                sessionError(CaptureErrorDeviceFailed,
                    "The device \"" + device->localizedDisplayName() + "\" could not be opened."));
            return false;
        }
        // Without this a tee with no linked branch returns a not-linked error upstream, and a
        // session that has a device but no output yet would fail.
        g_object_set(split, "allow-not-linked", TRUE, nullptr);
        gst_bin_add_many(GST_BIN(p.pipeline), made, split, nullptr);
        gst_element_link(made, split);
        *source = made;
        *tee = split;
        return true;
    };
    // The device is recorded only together with its source, because runError uses the pair to get
    // from the element that posted a message to the device to blame.
    if (video && addSource(video.get(), &p.videoSource, &context.videoTee)) p.videoDevice = video;
    if (sound && addSource(sound.get(), &p.soundSource, &context.soundTee)) p.soundDevice = sound;
    // A null pipeline is how the other methods know there is no run, so an empty one must not be
    // left behind.
    if (!p.videoSource && !p.soundSource) {
        gst_object_unref(p.pipeline);
        p.pipeline = nullptr;
        return;
    }

    // An output that cannot attach is reported and left out while the others carry on. It stays in
    // outputs_, so the next build tries it again.
    for (auto& output : session.outputs_) {
        Error error;
        if (CaptureOutputAccess::attach(*output, context, &error))
            p.attached.push_back(output);
        else
            report(session, error);
    }

    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(p.pipeline));
    p.watch = gst_bus_create_watch(bus);
    // The callback receives a plain session pointer that keeps nothing alive. This relies on
    // teardown, which the destructor also calls, destroying the watch before the session is gone.
    g_source_set_callback(p.watch, G_SOURCE_FUNC(busMessage), &session, nullptr);
    g_source_attach(p.watch, g_main_context_default());
    gst_object_unref(bus);

    if (gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The bus holds why (a source that refused); it is read on the main run loop. A
        // failure without any message still must not leave the session silent.
        GstBus* failedBus = gst_pipeline_get_bus(GST_PIPELINE(p.pipeline));
        bool explained = gst_bus_have_pending(failedBus);
        gst_object_unref(failedBus);
        if (!explained) {
            if (p.videoDevice) p.failed.insert(p.videoDevice->uniqueID());
            if (p.soundDevice) p.failed.insert(p.soundDevice->uniqueID());
            report(session, sessionError(CaptureErrorSessionFailed, "The capture pipeline could not start."));
        }
    }
    // This also runs after a failed state change, so an output cannot take the call as proof that
    // data is flowing.
    for (auto& output : p.attached) CaptureOutputAccess::pipelineDidStart(*output, context);
}

// Ends the run in a fixed order: outputs finish while the pipeline can still carry data, the
// change to NULL stops the streaming threads, and then the outputs detach. Does nothing without a
// pipeline, so calling it twice is harmless.
void CaptureSessionAccess::teardown(CaptureSession& session)
{
    CaptureSession::Pipeline& p = *session.pipeline_;
    if (!p.pipeline) return;
    for (auto& output : p.attached) CaptureOutputAccess::finishBeforeStop(*output);
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    for (auto& output : p.attached) CaptureOutputAccess::detach(*output);
    p.attached.clear();
    // Destroying the source stops further callbacks, and the unref gives back the reference that
    // build kept. Errors already handed to the run loop are dropped later by the checks in
    // busMessage.
    if (p.watch) {
        g_source_destroy(p.watch);
        g_source_unref(p.watch);
        p.watch = nullptr;
    }
    // GStreamer requires an element to be in the NULL state before its last reference goes, so
    // this must stay after the state change.
    gst_object_unref(p.pipeline);
    p.pipeline = nullptr;
    p.videoSource = p.soundSource = nullptr;
    p.videoDevice = nullptr;
    p.soundDevice = nullptr;
}

gboolean CaptureSessionAccess::busMessage(GstBus*, GstMessage* message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return G_SOURCE_CONTINUE;
    // Handled as work of the main run loop (its turns, its waiters), for the run that posted it.
    auto& session = *static_cast<CaptureSession*>(data);
    // The bus drops its own reference once this callback returns, while the block runs later. The
    // block gives this one back even when the session is gone or the run is over.
    gst_message_ref(message);
    RunLoop::main()->performBlock(
        [weak = WeakRef<CaptureSession>(&session), generation = session.pipeline_->generation, message] {
            Ref<CaptureSession> s = weak.lock();
            // An error posted in generation 3 is ignored if a rebuild has reached generation 4.
            // The pipeline test covers a session stopped since then, because teardown leaves the
            // generation unchanged.
            if (s && s->pipeline_->generation == generation && s->pipeline_->pipeline) runError(*s, message);
            gst_message_unref(message);
        });
    return G_SOURCE_CONTINUE;
}

// Finds who is to blame, in this order: a device whose source posted the error, then an output
// that claims it, then the run as a whole. The first and last cases mark devices as failed and
// queue a rebuild; a claimed error does neither.
void CaptureSessionAccess::runError(CaptureSession& session, GstMessage* message)
{
    CaptureSession::Pipeline& p = *session.pipeline_;
    GError* gerror = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &gerror, &debug);
    std::string text = gerror && gerror->message ? gerror->message : "Capture failed.";
    bool busy = gerror && gerror->domain == GST_RESOURCE_ERROR && gerror->code == GST_RESOURCE_ERROR_BUSY;
    bool gone = gerror && gerror->domain == GST_RESOURCE_ERROR && gerror->code == GST_RESOURCE_ERROR_NOT_FOUND;
    if (gerror) g_error_free(gerror);
    g_free(debug);

    Ref<CaptureSession> keep(&session);
    CaptureDevice* culprit = nullptr;
    if (messageFrom(message, p.videoSource))
        culprit = p.videoDevice.get();
    else if (messageFrom(message, p.soundSource))
        culprit = p.soundDevice.get();
    if (culprit) {
        Ref<CaptureDevice> device(culprit);
        if (p.failed.count(device->uniqueID())) return; // reported when its disconnection came
        int64_t code = CaptureErrorDeviceFailed;
        if (busy) {
            capture::noteDeviceBusy(*device);
            code = CaptureErrorDeviceInUseByAnotherApplication;
        } else if (gone || !device->isConnected()) {
            code = CaptureErrorDeviceWasDisconnected;
        }
        // The mark must be set before the rebuild runs, or build would pick the same device again.
        p.failed.insert(device->uniqueID());
        // The pipeline goes on without the device: built again on the main run loop (not inside
        // the bus's own dispatch, which the teardown removes).
        queueRebuild(session);
        report(session, sessionError(code, "\"" + device->localizedDisplayName() + "\": " + text));
        return;
    }
    Error error = sessionError(CaptureErrorSessionFailed, text);
    for (auto& output : p.attached)
        if (CaptureOutputAccess::takeError(*output, GST_MESSAGE_SRC(message), error)) return;
    // Anything else stops this run; the session stays running and tries again when a device
    // comes back.
    if (p.videoDevice) p.failed.insert(p.videoDevice->uniqueID());
    // With its devices marked, the queued rebuild turns to other usable inputs or ends up without
    // a pipeline. Unmarked, the same run would start again and could fail in a loop.
    if (p.soundDevice) p.failed.insert(p.soundDevice->uniqueID());
    queueRebuild(session);
    report(session, error);
}

// Handles both directions of device news and ignores devices that no input uses. Good news matters
// for a device marked as failed, bad news for one that feeds the present run.
void CaptureSessionAccess::deviceNews(CaptureSession& session, CaptureDevice* device, bool available)
{
    CaptureSession::Pipeline& p = *session.pipeline_;
    if (!device || !p.uses(device)) return;
    if (available) {
        // A device that comes back, or is no longer held elsewhere, is tried again.
        if (p.failed.erase(device->uniqueID()) && session.running_) queueRebuild(session);
        return;
    }
    // Already known to have failed (its source said so first): one report is enough.
    bool running = p.videoDevice.get() == device || p.soundDevice.get() == device;
    if (!running || p.failed.count(device->uniqueID())) return;
    p.failed.insert(device->uniqueID());
    queueRebuild(session);
    report(session,
        sessionError(CaptureErrorDeviceWasDisconnected,
            "The device \"" + device->localizedDisplayName() + "\" was disconnected."));
}

Ref<CaptureSession> CaptureSession::make() { return adopt(new CaptureSession()); }

CaptureSession::CaptureSession()
    : pipeline_(std::make_unique<Pipeline>())
{
    pipeline_->owner = this;
    capture::startDeviceMonitor();
    auto& center = NotificationCenter::defaultCenter();
    // The observers capture a weak reference, so being registered with the notification center
    // does not keep the session alive.
    WeakRef<CaptureSession> weak(this);
    pipeline_->connectedToken = center.addObserver(
        this,
        [weak](const Notification& n) {
            if (Ref<CaptureSession> s = weak.lock())
                CaptureSessionAccess::deviceNews(*s, objectCast<CaptureDevice>(n.object()), true);
        },
        CaptureDeviceWasConnectedNotification);
    pipeline_->disconnectedToken = center.addObserver(
        this,
        [weak](const Notification& n) {
            if (Ref<CaptureSession> s = weak.lock())
                CaptureSessionAccess::deviceNews(*s, objectCast<CaptureDevice>(n.object()), false);
        },
        CaptureDeviceWasDisconnectedNotification);
    pipeline_->attributeToken = center.addObserver(
        this,
        [weak](const Notification& n) {
            Ref<CaptureSession> s = weak.lock();
            auto* device = objectCast<CaptureDevice>(n.object());
            if (!s || !device) return;
            // No longer held by another program: worth another try.
            if (device->isConnected() && !device->isInUseByAnotherApplication())
                CaptureSessionAccess::deviceNews(*s, device, true);
        },
        CaptureDeviceAttributeDidChangeNotification);
}

// Observers go first so that no device news arrives during the teardown. Inputs and outputs may be
// held elsewhere and outlive the session, so their back pointers are cleared, which also lets
// another session accept them.
CaptureSession::~CaptureSession()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    CaptureSessionAccess::teardown(*this);
    for (auto& input : inputs_) input->session_ = nullptr;
    for (auto& output : outputs_) CaptureOutputAccess::setSession(*output, nullptr);
}

// Adding an input that is already here succeeds without a rebuild. True means the input was
// accepted, not that its device works: a device that cannot be opened is reported through the
// error handler and notification.
bool CaptureSession::addInput(CaptureDeviceInput* input, Error* error)
{
    if (!input || (input->session_ && input->session_ != this)) {
        setError(error,
            sessionError(CaptureErrorInvalidArgument,
                input ? "The input belongs to another capture session." : "No input to add."));
        return false;
    }
    if (input->session_ == this) return true;
    input->session_ = this;
    inputs_.emplace_back(input);
    rebuild();
    return true;
}

void CaptureSession::removeInput(CaptureDeviceInput* input)
{
    auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](auto& i) { return i.get() == input; });
    if (it == inputs_.end()) return;
    // Erasing may drop the last reference, and the input is still used below.
    Ref<CaptureDeviceInput> keep = *it;
    inputs_.erase(it);
    input->session_ = nullptr;
    // Two inputs may share one device, so the mark stays while another input uses it. The input
    // must already be erased from inputs_, because uses searches that list.
    if (!pipeline_->uses(input->device())) pipeline_->failed.erase(input->device()->uniqueID());
    rebuild();
}

bool CaptureSession::addOutput(CaptureOutput* output, Error* error)
{
    if (!output || (output->session() && output->session() != this)) {
        setError(error,
            sessionError(CaptureErrorInvalidArgument,
                output ? "The output belongs to another capture session." : "No output to add."));
        return false;
    }
    if (output->session() == this) return true;
    // Set before the rebuild, so the output already knows its session when it is attached.
    CaptureOutputAccess::setSession(*output, this);
    outputs_.emplace_back(output);
    rebuild();
    return true;
}

void CaptureSession::removeOutput(CaptureOutput* output)
{
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](auto& o) { return o.get() == output; });
    if (it == outputs_.end()) return;
    Ref<CaptureOutput> keep = *it;
    outputs_.erase(it);
    rebuild(); // the output leaves the pipeline before it leaves the session
    CaptureOutputAccess::setSession(*output, nullptr);
}

// The session counts as running, and the notification is posted, even if build found no device or
// reported an error. The flag is set before build so that a handler called from there sees a
// running session.
void CaptureSession::startRunning()
{
    if (running_) return;
    running_ = true;
    Ref<CaptureSession> keep(this);
    CaptureSessionAccess::build(*this);
    NotificationCenter::defaultCenter().postNotificationName(CaptureSessionDidStartRunningNotification, this);
}

void CaptureSession::stopRunning()
{
    if (!running_) return;
    Ref<CaptureSession> keep(this);
    // Outputs finish their work while running_ is still true; the flag and the notification follow
    // once the pipeline is gone.
    CaptureSessionAccess::teardown(*this);
    running_ = false;
    NotificationCenter::defaultCenter().postNotificationName(CaptureSessionDidStopRunningNotification, this);
}

// Restarts the whole pipeline, so a change to one input or output interrupts the others too. No
// start or stop notification is posted, and a stopped session leaves the change for its next
// start.
void CaptureSession::rebuild()
{
    if (!running_) return;
    Ref<CaptureSession> keep(this);
    CaptureSessionAccess::teardown(*this);
    CaptureSessionAccess::build(*this);
}

// Looks the elements up in the registry without creating them, and one missing name makes the
// answer false. The list covers conversion and WebM writing as well as plain capture. A found
// factory comes with a reference that must be given back.
bool captureElementsAvailable()
{
    if (!media::startGStreamer(nullptr)) return false;
    for (const char* name : { "appsink", "tee", "queue", "videoconvert", "videoscale", "audioconvert", "audioresample",
             "volume", "vp8enc", "vorbisenc", "webmmux", "filesink" }) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) return false;
        gst_object_unref(factory);
    }
    return true;
}

} // namespace plat
