/*
 * Finds the machine's cameras and microphones through a GStreamer device monitor and keeps one
 * lasting CaptureDevice for each identifier seen. The monitor starts at the first request for
 * devices; from then on its bus messages are passed to the main run loop, where they update the
 * shared registry and post notifications. A device's State is filled again whenever a GstDevice is
 * attached to it, and survives unplugging, so a returning device is the same object as before.
 * Opening a device only checks and counts: no stream starts here.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/CaptureInternal.h"
#include "platform/media/GStreamerSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>

namespace plat {

QUOR_DEFINE_CLASS(CaptureDevice, "QuorCaptureDevice")
QUOR_DEFINE_CLASS(CaptureError, "QuorCaptureError")

Ref<CaptureError> CaptureError::make(Error error) { return adopt(new CaptureError(std::move(error))); }

// What a device knows about itself. Names, formats and media types stay readable after unplugging,
// because only the GstDevice and its signal handlers are dropped then.
struct CaptureDevice::State {
    GstDevice* device = nullptr; // while connected
    std::string name;
    std::string model;
    std::string api; // the provider's kind ("v4l2", "pipewire", "pulse", ...)
    std::vector<std::string> mediaTypes;
    std::vector<CaptureDeviceFormat> formats;
    bool marksDefault = false;
    bool connected = false;
    // Atomic because flagChanged writes these two flags on whatever thread the provider notifies
    // from, while the main thread reads them.
    std::atomic<bool> inUse { false };
    std::atomic<bool> suspended { false };
    // Set once by noteDeviceBusy and cleared only by attach, so a busy answer lasts as long as the
    // attached GstDevice.
    bool busyAnswered = false; // a source of ours was refused with "busy"
    bool hasInUseProperty = false;
    bool hasSuspendedProperty = false;
    gulong inUseWatch = 0;
    gulong suspendedWatch = 0;
    int openCount = 0;

    ~State() { forget(); }
    // Lets go of the GstDevice. The handlers are disconnected first, while the object is certainly
    // alive, and a zero id means that no handler was connected. A second call finds no device and
    // does nothing, so the destructor may follow a removal.
    void forget()
    {
        if (!device) return;
        if (inUseWatch) g_signal_handler_disconnect(device, inUseWatch);
        if (suspendedWatch) g_signal_handler_disconnect(device, suspendedWatch);
        inUseWatch = suspendedWatch = 0;
        gst_object_unref(device);
        device = nullptr;
    }
};

namespace {

// A device list is bounded: a hostile or broken provider cannot make it grow without end.
constexpr size_t kMaxDevices = 256;
// Caps structures beyond this many are left out of a device's format list.
constexpr size_t kMaxFormats = 64;

// The process-wide list of devices. The bare pointers in connected stay valid because known holds
// a reference to each device and never drops one; anything added to connected must therefore be in
// known first.
struct Registry {
    GstDeviceMonitor* monitor = nullptr;
    GSource* watch = nullptr;
    bool started = false;
    bool available = false;
    std::vector<Ref<CaptureDevice>> known; // every device seen, for the life of the process
    std::vector<CaptureDevice*> connected; // in the order they came
};

Registry& registry()
{
    static Registry* r = new Registry(); // never freed: devices live as long as the process
    return *r;
}

// An absent structure, an absent field and a field that is not a string all give the empty string,
// which callers take as "try the next one".
std::string stringProperty(const GstStructure* s, const char* key)
{
    if (!s) return {};
    if (const gchar* v = gst_structure_get_string(s, key)) return v;
    return {};
}

std::string identify(GstDevice* device)
{
    GstStructure* properties = gst_device_get_properties(device);
    std::string api = stringProperty(properties, "device.api");
    std::string key;
    for (const char* name : { "device.serial", "device.bus_path", "api.v4l2.path", "device.path", "object.path",
             "node.name", "udev-probed", "device.string" }) {
        key = stringProperty(properties, name);
        if (!key.empty()) break;
    }
    if (properties) gst_structure_free(properties);
    if (key.empty()) {
        gchar* name = gst_device_get_display_name(device);
        key = name ? name : "";
        g_free(name);
    }
    return (api.empty() ? std::string("gst") : api) + ":" + key;
}

void postAttributeChange(CaptureDevice* device, const char* attribute)
{
    Dictionary info;
    info.set(CaptureDeviceChangedAttributeKey, Value(std::string(attribute)));
    NotificationCenter::defaultCenter().postNotificationName(
        CaptureDeviceAttributeDidChangeNotification, device, Value(std::move(info)));
}

// A provider's flag changed (any thread): read it again and tell the main run loop.
void flagChanged(GObject* object, GParamSpec* spec, gpointer data)
{
    // The handler holds the device weakly, so a late signal finds null and is ignored.
    auto* weak = static_cast<WeakRef<CaptureDevice>*>(data);
    Ref<CaptureDevice> device = weak->lock();
    if (!device) return;
    gboolean on = FALSE;
    g_object_get(object, spec->name, &on, nullptr);
    bool inUse = std::string(spec->name) == "in-use";
    std::atomic<bool>& flag = inUse ? device->state().inUse : device->state().suspended;
    // The exchange gives the old value: when it equals the new one nothing changed and nothing is
    // posted. A flag going from false to true passes, a repeated true stops here.
    if (flag.exchange(on != FALSE) == (on != FALSE)) return;
    RunLoop::main()->performBlock([weakDevice = WeakRef<CaptureDevice>(device.get()), inUse] {
        if (Ref<CaptureDevice> d = weakDevice.lock())
            postAttributeChange(
                d.get(), inUse ? CaptureDeviceInUseByAnotherApplicationAttribute : CaptureDeviceSuspendedAttribute);
    });
}

bool hasBooleanProperty(GstDevice* device, const char* name)
{
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(device), name);
    return spec && spec->value_type == G_TYPE_BOOLEAN && (spec->flags & G_PARAM_READABLE);
}

// Fills the state from the GstDevice, replacing the earlier lists. The model falls back from the
// product name to the V4L2 card name and then to the display name, so it is empty only when the
// display name is too.
void readFacts(CaptureDevice& device, GstDevice* gst)
{
    CaptureDevice::State& s = device.state();
    gchar* name = gst_device_get_display_name(gst);
    s.name = name ? name : "";
    g_free(name);
    GstStructure* properties = gst_device_get_properties(gst);
    s.api = stringProperty(properties, "device.api");
    s.model = stringProperty(properties, "device.product.name");
    if (s.model.empty()) s.model = stringProperty(properties, "v4l2.device.card");
    if (s.model.empty()) s.model = s.name;
    gboolean isDefault = FALSE;
    s.marksDefault = properties && gst_structure_get_boolean(properties, "is-default", &isDefault) && isDefault;
    if (properties) gst_structure_free(properties);

    s.mediaTypes.clear();
    bool video = gst_device_has_classes(gst, "Video/Source");
    bool sound = gst_device_has_classes(gst, "Audio/Source");
    if (video) s.mediaTypes.push_back(CaptureMediaTypeVideo);
    if (sound) s.mediaTypes.push_back(CaptureMediaTypeSound);

    s.formats.clear();
    if (GstCaps* caps = gst_device_get_caps(gst)) {
        // One format is made for each caps structure. "video/x-raw" with format "YUY2" gets the
        // encoding "YUY2"; "image/jpeg" without a format field keeps "image/jpeg" as its encoding
        // and counts as video, since only names beginning with "audio/" count as sound.
        for (guint i = 0; i < gst_caps_get_size(caps) && s.formats.size() < kMaxFormats; ++i) {
            const GstStructure* st = gst_caps_get_structure(caps, i);
            CaptureDeviceFormat f;
            std::string kind = gst_structure_get_name(st);
            f.mediaType = kind.rfind("audio/", 0) == 0 ? CaptureMediaTypeSound : CaptureMediaTypeVideo;
            const gchar* format = gst_structure_get_string(st, "format");
            f.encoding = format ? format : kind;
            if (format && f.mediaType == CaptureMediaTypeVideo) f.pixelFormat = capture::pixelFormatForGstName(format);
            // These calls write only when the field is a single integer. For a range or a missing
            // field the member keeps its initial value.
            gst_structure_get_int(st, "width", &f.width);
            gst_structure_get_int(st, "height", &f.height);
            gst_structure_get_int(st, "rate", &f.sampleRate);
            gst_structure_get_int(st, "channels", &f.channelCount);
            s.formats.push_back(std::move(f));
        }
        gst_caps_unref(caps);
    }
}

// Binds a GstDevice to a capture device, for a new device as well as for a changed one. The old
// object is released first, because the handler ids belong to it and mean nothing on the new one.
// It posts nothing; announcing is left to the callers.
void attach(CaptureDevice& device, GstDevice* gst)
{
    CaptureDevice::State& s = device.state();
    s.forget();
    s.device = GST_DEVICE(gst_object_ref(gst));
    readFacts(device, gst);
    s.busyAnswered = false;
    s.hasInUseProperty = hasBooleanProperty(gst, "in-use");
    s.hasSuspendedProperty = hasBooleanProperty(gst, "suspended");
    // Takes the present value and then follows the changes. Each handler owns its own weak
    // reference on the heap, which GLib deletes through the destroy callback when the handler is
    // disconnected.
    auto watch = [&](const char* property, gulong* id, std::atomic<bool>& flag) {
        gboolean on = FALSE;
        g_object_get(gst, property, &on, nullptr);
        flag = on != FALSE;
        std::string signal = std::string("notify::") + property;
        *id = g_signal_connect_data(
            gst, signal.c_str(), G_CALLBACK(flagChanged), new WeakRef<CaptureDevice>(&device),
            +[](gpointer data, GClosure*) { delete static_cast<WeakRef<CaptureDevice>*>(data); }, GConnectFlags(0));
    };
    if (s.hasInUseProperty)
        watch("in-use", &s.inUseWatch, s.inUse);
    else
        s.inUse = false;
    if (s.hasSuspendedProperty)
        watch("suspended", &s.suspendedWatch, s.suspended);
    else
        s.suspended = false;
}

} // namespace

struct CaptureDeviceFactory {
    static Ref<CaptureDevice> make(std::string id) { return adopt(new CaptureDevice(std::move(id))); }
};

namespace {

// Also finds devices that are unplugged now. Identifiers are unique in known, since deviceAdded
// makes a device only when this search finds none.
CaptureDevice* findKnown(const std::string& id)
{
    for (auto& d : registry().known)
        if (d->uniqueID() == id) return d.get();
    return nullptr;
}

// Compares the GstDevice pointers, not identifiers, so a message is matched to the very object
// attached last.
CaptureDevice* findConnected(GstDevice* gst)
{
    for (CaptureDevice* d : registry().connected)
        if (d->state().device == gst) return d;
    return nullptr;
}

// Adds a device the monitor found; answers it when it is new or came back (to be announced).
CaptureDevice* deviceAdded(GstDevice* gst)
{
    Registry& r = registry();
    // The same GstDevice can be listed at start and also arrive in a message; the second time it
    // is ignored.
    if (findConnected(gst)) return nullptr;
    std::string id = identify(gst);
    CaptureDevice* device = findKnown(id);
    if (device && device->state().connected) {
        // Another device under an identifier already connected (two identical cameras without
        // serial numbers): keep both, the second under a numbered identifier.
        const std::string base = id;
        // Stops at the first numbered identifier that is unknown or belongs to an unplugged
        // device. With "v4l2:Cam" connected, the next one becomes "v4l2:Cam#2", and a third
        // "v4l2:Cam#3"; if "#2" is unplugged, its object is used again.
        for (int n = 2; device && device->state().connected; ++n) {
            id = base + "#" + std::to_string(n);
            device = findKnown(id);
        }
    }
    if (!device) {
        // The bound counts devices ever seen, not those connected now. Once it is reached, known
        // devices can still come back but new ones are ignored.
        if (r.known.size() >= kMaxDevices) return nullptr;
        r.known.push_back(CaptureDeviceFactory::make(id));
        device = r.known.back().get();
    }
    attach(*device, gst);
    device->state().connected = true;
    r.connected.push_back(device);
    return device;
}

// Called after deviceAdded has finished, so observers of both notifications find the device
// complete and in the list.
void announceConnected(CaptureDevice* device)
{
    postAttributeChange(device, CaptureDeviceConnectedAttribute);
    NotificationCenter::defaultCenter().postNotificationName(CaptureDeviceWasConnectedNotification, device);
}

void deviceRemoved(GstDevice* gst)
{
    Registry& r = registry();
    CaptureDevice* device = findConnected(gst);
    if (!device) return;
    Ref<CaptureDevice> keep(device);
    // The device leaves the list and turns disconnected before anything is posted, so an observer
    // that asks for the input devices no longer gets it.
    r.connected.erase(std::find(r.connected.begin(), r.connected.end(), device));
    device->state().connected = false;
    device->state().forget();
    postAttributeChange(device, CaptureDeviceConnectedAttribute);
    NotificationCenter::defaultCenter().postNotificationName(CaptureDeviceWasDisconnectedNotification, device);
}

// The provider replaced its object for a device that stays connected. The capture device keeps its
// identifier and its place in the list; only the facts and the watches are taken from the new
// object.
void deviceChanged(GstDevice* updated, GstDevice* old)
{
    CaptureDevice* device = findConnected(old);
    if (!device) return;
    attach(*device, updated);
}

// The parse calls hand over new references, so each branch releases what it received once the
// device's state has taken its own.
void handleMonitorMessage(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_DEVICE_ADDED: {
        GstDevice* gst = nullptr;
        gst_message_parse_device_added(message, &gst);
        if (CaptureDevice* device = gst ? deviceAdded(gst) : nullptr) announceConnected(device);
        if (gst) gst_object_unref(gst);
        break;
    }
    case GST_MESSAGE_DEVICE_REMOVED: {
        GstDevice* gst = nullptr;
        gst_message_parse_device_removed(message, &gst);
        if (gst) {
            deviceRemoved(gst);
            gst_object_unref(gst);
        }
        break;
    }
    case GST_MESSAGE_DEVICE_CHANGED: {
        GstDevice* updated = nullptr;
        GstDevice* old = nullptr;
        gst_message_parse_device_changed(message, &updated, &old);
        if (updated && old) deviceChanged(updated, old);
        if (updated) gst_object_unref(updated);
        if (old) gst_object_unref(old);
        break;
    }
    default:
        break;
    }
}

// The monitor's bus is watched from the main GLib context; what it says is handled as work of the
// main run loop, so that the notifications come in the loop's own turns (and wake its waiters).
gboolean monitorMessage(GstBus*, GstMessage* message, gpointer)
{
    // The bus releases the message when this callback returns, but the block runs later, so it
    // needs a reference of its own.
    gst_message_ref(message);
    RunLoop::main()->performBlock([message] {
        handleMonitorMessage(message);
        gst_message_unref(message);
    });
    return G_SOURCE_CONTINUE;
}

// Equal names are decided by the unique identifier, so two cameras of the same model still have a
// fixed order.
bool byName(const Ref<CaptureDevice>& a, const Ref<CaptureDevice>& b)
{
    std::string na = a->localizedDisplayName(), nb = b->localizedDisplayName();
    return na != nb ? na < nb : a->uniqueID() < b->uniqueID();
}

} // namespace

namespace capture {

bool startDeviceMonitor()
{
    Registry& r = registry();
    if (r.started) return r.available;
    // Set before the attempt, so a failure is remembered: later calls answer false without trying
    // again.
    r.started = true;
    if (!media::startGStreamer(nullptr)) return false;
    r.monitor = gst_device_monitor_new();
    // Two filters widen the search: a device that matches either one is reported.
    gst_device_monitor_add_filter(r.monitor, "Video/Source", nullptr);
    gst_device_monitor_add_filter(r.monitor, "Audio/Source", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(r.monitor);
    r.watch = gst_bus_create_watch(bus);
    g_source_set_callback(r.watch, G_SOURCE_FUNC(monitorMessage), nullptr, nullptr);
    g_source_attach(r.watch, g_main_context_default());
    gst_object_unref(bus);
    if (!gst_device_monitor_start(r.monitor)) {
        // No provider could start: no devices, but nothing fails.
        r.available = true;
        return true;
    }
    r.available = true;
    // The devices present at start, in a stable order (by name); later ones come at the end.
    GList* devices = gst_device_monitor_get_devices(r.monitor);
    std::vector<Ref<CaptureDevice>> found;
    for (GList* l = devices; l; l = l->next)
        if (CaptureDevice* d = deviceAdded(GST_DEVICE(l->data))) found.emplace_back(d);
    g_list_free_full(devices, gst_object_unref);
    std::stable_sort(found.begin(), found.end(), byName);
    // deviceAdded appended the devices in the provider's order, so the list is written again in
    // sorted order. Nothing is announced for these devices.
    r.connected.clear();
    for (auto& d : found) r.connected.push_back(d.get());
    return true;
}

GstDevice* gstDevice(const CaptureDevice& device)
{
    GstDevice* d = device.state().device;
    return d ? GST_DEVICE(gst_object_ref(d)) : nullptr;
}

void noteDeviceBusy(CaptureDevice& device)
{
    CaptureDevice::State& s = device.state();
    // A device with its own in-use property is left to its provider, whose signal also tells when
    // it becomes free. For the others the flag is raised once and posted only if it was not
    // already up.
    if (s.hasInUseProperty || s.busyAnswered) return;
    s.busyAnswered = true;
    if (!s.inUse.exchange(true)) postAttributeChange(&device, CaptureDeviceInUseByAnotherApplicationAttribute);
}

} // namespace capture

CaptureDevice::CaptureDevice(std::string uniqueID)
    : uniqueID_(std::move(uniqueID))
    , state_(std::make_unique<State>())
{
}

CaptureDevice::~CaptureDevice() = default;

// Starts the monitor on first use and answers a copy of the list, so devices coming or going later
// do not disturb a caller's loop.
std::vector<Ref<CaptureDevice>> CaptureDevice::inputDevices()
{
    capture::startDeviceMonitor();
    std::vector<Ref<CaptureDevice>> devices;
    for (CaptureDevice* d : registry().connected) devices.emplace_back(d);
    return devices;
}

std::vector<Ref<CaptureDevice>> CaptureDevice::inputDevices(const std::string& mediaType)
{
    std::vector<Ref<CaptureDevice>> devices;
    for (auto& d : inputDevices())
        if (d->hasMediaType(mediaType)) devices.push_back(d);
    return devices;
}

// Prefers a device that its provider marks as default. Otherwise the first connected one of that
// type is taken, and null when there is none.
Ref<CaptureDevice> CaptureDevice::defaultInputDevice(const std::string& mediaType)
{
    auto devices = inputDevices(mediaType);
    for (auto& d : devices)
        if (d->state().marksDefault) return d;
    return devices.empty() ? Ref<CaptureDevice>() : devices.front();
}

// Answers unplugged devices too, as long as they were seen in this process; check isConnected
// before use.
Ref<CaptureDevice> CaptureDevice::deviceWithUniqueID(const std::string& uniqueID)
{
    capture::startDeviceMonitor();
    return Ref<CaptureDevice>(findKnown(uniqueID));
}

std::string CaptureDevice::localizedDisplayName() const { return state_->name; }
std::string CaptureDevice::modelUniqueID() const { return state_->model; }
std::vector<std::string> CaptureDevice::mediaTypes() const { return state_->mediaTypes; }

bool CaptureDevice::hasMediaType(const std::string& mediaType) const
{
    const auto& types = state_->mediaTypes;
    return std::find(types.begin(), types.end(), mediaType) != types.end();
}

std::vector<CaptureDeviceFormat> CaptureDevice::formats() const { return state_->formats; }
bool CaptureDevice::isConnected() const { return state_->connected; }
// Unplugging leaves the flag at its last value, hence the test for connected; the same holds for
// isSuspended.
bool CaptureDevice::isInUseByAnotherApplication() const { return state_->connected && state_->inUse.load(); }
bool CaptureDevice::isSuspended() const { return state_->connected && state_->suspended.load(); }

Value CaptureDevice::attribute(const std::string& name) const
{
    if (name == CaptureDeviceConnectedAttribute) return Value(isConnected());
    if (name == CaptureDeviceInUseByAnotherApplicationAttribute) return Value(isInUseByAnotherApplication());
    if (name == CaptureDeviceSuspendedAttribute) return Value(isSuspended());
    return {};
}

// Each successful open needs one close. A refusal sets the error and leaves the count as it was.
bool CaptureDevice::open(Error* error)
{
    State& s = *state_;
    if (!s.connected || !s.device) {
        setError(error,
            Error(
                CaptureErrorDomain, CaptureErrorDeviceNotConnected, "The device \"" + s.name + "\" is not connected."));
        return false;
    }
    // Tried only at the first open: later our own stream could hold the camera, and the trial
    // would take us for another program.
    if (s.openCount == 0 && !s.hasInUseProperty && s.api == "v4l2") {
        // Devices without an in-use flag (V4L2 cameras) answer "busy" when their source starts
        // while another program streams from them: try it.
        if (GstElement* source = gst_device_create_element(s.device, nullptr)) {
            gst_object_ref_sink(source);
            // The trial element is in no pipeline, so it gets a bus of its own on which its errors
            // can be read.
            GstBus* bus = gst_bus_new();
            gst_element_set_bus(source, bus);
            GstStateChangeReturn result = gst_element_set_state(source, GST_STATE_READY);
            bool busy = false;
            while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
                GError* e = nullptr;
                gst_message_parse_error(m, &e, nullptr);
                if (e && e->domain == GST_RESOURCE_ERROR && e->code == GST_RESOURCE_ERROR_BUSY) busy = true;
                if (e) g_error_free(e);
                gst_message_unref(m);
            }
            // The element must be back in the NULL state before its last reference goes; this also
            // gives the camera back before the real source opens it.
            gst_element_set_state(source, GST_STATE_NULL);
            gst_element_set_bus(source, nullptr);
            gst_object_unref(bus);
            gst_object_unref(source);
            if (result == GST_STATE_CHANGE_FAILURE && busy) capture::noteDeviceBusy(*this);
        }
    }
    if (s.inUse.load()) {
        setError(error,
            Error(CaptureErrorDomain, CaptureErrorDeviceInUseByAnotherApplication,
                "The device \"" + s.name + "\" is in use by another application."));
        return false;
    }
    ++s.openCount;
    return true;
}

void CaptureDevice::close()
{
    // Surplus calls are ignored, so the count never goes below zero.
    if (state_->openCount > 0) --state_->openCount;
}

bool CaptureDevice::isOpen() const { return state_->openCount > 0; }

std::string CaptureDevice::description() const
{
    return "<CaptureDevice " + uniqueID_ + " \"" + state_->name + "\"" + (state_->connected ? "" : " disconnected")
        + ">";
}

} // namespace plat
