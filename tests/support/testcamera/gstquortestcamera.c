/* The test camera: a GStreamer plugin with a device provider that offers GStreamer's test sources
 * as cameras and microphones, so that capture runs in tests without any real device.
 *
 * The devices offered are kept in one table for the process (the provider is a singleton, but
 * the table does not depend on it). A test changes the table through the provider's action
 * signals (tests/support/TestCamera.cpp):
 *   "add-device"     (gchararray spec)           adds or replaces a device
 *   "remove-device"  (gchararray name)           removes it: its running sources fail
 *   "set-in-use"     (gchararray name, gboolean) another program holds it: sources refuse to start
 *   "set-suspended"  (gchararray name, gboolean) it is switched off: its sources drop their frames
 *   "reset"          ()                          the devices of the environment (or the standard)
 * A spec is "name,kind[,format,width,height,rate,live,pattern,still]", kind "video", "audio" or
 * "muxed" (a camera that also counts as a sound device; its source gives pictures only); a still
 * camera (the default) repeats the pattern's first picture, a moving one (still 0) makes each.
 * QUOR_TEST_CAMERA_DEVICES (specs separated by ';') names the devices offered at start; without
 * it the standard three are; with QUOR_TEST_CAMERA_ONLY set, the device monitor shows no other
 * provider's devices. Each device carries the boolean properties "in-use" and
 * "suspended", which the capture layer reads and watches.
 *
 * Built without the sanitizers: GStreamer's plugin scanner, a plain program, loads it too. */
#include <gst/gst.h>
#include <stdlib.h>
#include <string.h>

/* Makes capture devices out of GStreamer's test sources and lets signals change them while
   pipelines run. A text spec is parsed into a QuorTestSpec, which becomes a device; the device
   makes source bins that keep a reference to it and consult its atomic flags when they start and
   as buffers pass. A global table owns the devices offered, and a list of weak references finds
   the providers to notify. Functions ending in _locked expect table_lock to be held. Unplugging,
   announcing and setting properties happen after it is released, since they run handlers that may
   need the lock again. */
#define QUOR_TEST_CAMERA_STANDARD                                                                                      \
    "Test Camera A,video,BGRA,320,240,30,1,smpte;Test Camera B,video,UYVY,320,240,30,1,smpte;"                         \
    "Test Microphone,audio,F32LE,0,0,48000,1,sine"

/* MARK: Specs */

typedef struct {
    /* The spec owns its three strings. The name is also the key by which the table is searched. */
    gchar* name;
    gboolean video;
    gboolean muxed; /* offered as a camera with sound: classes Video and Audio */
    gchar* format;
    /* The rate is frames per second for video and samples per second for audio. Width and height
       play no part in audio caps. */
    gint width, height, rate;
    gboolean live;
    /* The nickname of a videotestsrc pattern or of an audiotestsrc wave, depending on the kind. */
    gchar* pattern;
    gboolean still; /* video: the first picture of the pattern, repeated (every frame the same) */
} QuorTestSpec;

/* Zeroing the struct after freeing means that clearing it a second time does nothing. */
static void quor_test_spec_clear(QuorTestSpec* spec)
{
    g_free(spec->name);
    g_free(spec->format);
    g_free(spec->pattern);
    memset(spec, 0, sizeof *spec);
}

/* Fills the spec from text and returns TRUE, after which the caller must clear it. With fewer than
   two fields or an empty name it returns FALSE and the spec owns nothing. For example
   "Cam,video,,640" gives a BGRA camera of 640 by 240 at 30 frames per second, live, showing a
   still "smpte" pattern. */
static gboolean quor_test_spec_parse(const gchar* text, QuorTestSpec* spec)
{
    memset(spec, 0, sizeof *spec);
    /* The split stops at nine fields, so any further commas stay inside the last one. */
    gchar** parts = g_strsplit(text, ",", 9);
    guint count = g_strv_length(parts);
    if (count < 2 || !parts[0][0]) {
        g_strfreev(parts);
        return FALSE;
    }
    spec->name = g_strdup(parts[0]);
    /* Any kind other than "audio" counts as video, so a "muxed" device has both flags set. */
    spec->video = g_strcmp0(parts[1], "audio") != 0;
    spec->muxed = g_strcmp0(parts[1], "muxed") == 0;
    spec->format = g_strdup(count > 2 && parts[2][0] ? parts[2] : (spec->video ? "BGRA" : "F32LE"));
    spec->width = count > 3 ? atoi(parts[3]) : 0;
    spec->height = count > 4 ? atoi(parts[4]) : 0;
    spec->rate = count > 5 ? atoi(parts[5]) : 0;
    /* A field left off the end means live, but a field that is present and empty reads as 0 and
       means not live. */
    spec->live = count > 6 ? atoi(parts[6]) != 0 : TRUE;
    spec->pattern = g_strdup(count > 7 && parts[7][0] ? parts[7] : (spec->video ? "smpte" : "sine"));
    spec->still = spec->video && (count > 8 ? atoi(parts[8]) != 0 : TRUE);
    if (spec->video) {
        /* A value out of range is replaced by the default, not clamped: a width of 9000 becomes
           320, not 8192. */
        if (spec->width <= 0 || spec->width > 8192) spec->width = 320;
        if (spec->height <= 0 || spec->height > 8192) spec->height = 240;
        if (spec->rate <= 0 || spec->rate > 1000) spec->rate = 30;
    } else if (spec->rate <= 0 || spec->rate > 384000) {
        spec->rate = 48000;
    }
    g_strfreev(parts);
    return TRUE;
}

/* Returns new caps that the caller must unref. The device advertises them and its capsfilter
   enforces them, so what is offered and what is delivered agree. Audio is always a single channel. */
static GstCaps* quor_test_spec_caps(const QuorTestSpec* spec)
{
    if (spec->video)
        return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, spec->format, "width", G_TYPE_INT,
            spec->width, "height", G_TYPE_INT, spec->height, "framerate", GST_TYPE_FRACTION, spec->rate, 1,
            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, "interlace-mode", G_TYPE_STRING, "progressive", NULL);
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, spec->format, "rate", G_TYPE_INT, spec->rate,
        "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", NULL);
}

/* MARK: The device */

#define QUOR_TYPE_TEST_CAMERA_DEVICE (quor_test_camera_device_get_type())
G_DECLARE_FINAL_TYPE(QuorTestCameraDevice, quor_test_camera_device, QUOR, TEST_CAMERA_DEVICE, GstDevice)

struct _QuorTestCameraDevice {
    /* GObject casts between the instance and its parent, so the parent must stay the first member. */
    GstDevice parent;
    /* The device's own copy, filled in before the device is shared and only read afterwards, which
       is why it needs no lock. */
    QuorTestSpec spec;
    /* The flags are set from the thread that emits the signals and read on streaming threads,
       hence the atomic access. */
    gint in_use; /* atomic */
    gint suspended; /* atomic */
    /* Goes from 0 to 1 once and is never cleared. A device added again after its removal is a new
       object. */
    gint gone; /* atomic */
    GMutex lock;
    /* The references are weak because each source owns a reference to its device, and strong ones
       would form a cycle. The lock guards this list. Entries of sources that have died stay until
       the device is finalized. */
    GSList* sources; /* GWeakRef* of the sources made */
};

/* GObject reserves property id 0, so the real ids start at 1. */
enum { DEVICE_PROP_0, DEVICE_PROP_IN_USE, DEVICE_PROP_SUSPENDED };

G_DEFINE_TYPE(QuorTestCameraDevice, quor_test_camera_device, GST_TYPE_DEVICE)

static GstElement* quor_test_camera_device_create_element(GstDevice* device, const gchar* name);

static void quor_test_camera_device_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    QuorTestCameraDevice* self = QUOR_TEST_CAMERA_DEVICE(object);
    switch (id) {
    case DEVICE_PROP_IN_USE:
        g_value_set_boolean(value, g_atomic_int_get(&self->in_use));
        break;
    case DEVICE_PROP_SUSPENDED:
        g_value_set_boolean(value, g_atomic_int_get(&self->suspended));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

/* Stores the flag only. GObject emits the notify signal itself after this returns, even if the
   value is the same as before. */
static void quor_test_camera_device_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    QuorTestCameraDevice* self = QUOR_TEST_CAMERA_DEVICE(object);
    switch (id) {
    case DEVICE_PROP_IN_USE:
        g_atomic_int_set(&self->in_use, g_value_get_boolean(value));
        break;
    case DEVICE_PROP_SUSPENDED:
        g_atomic_int_set(&self->suspended, g_value_get_boolean(value));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

/* Runs when no reference is left, so the list can be walked without the lock. Each weak reference
   is cleared before its memory is freed, because GLib keeps track of its address. */
static void quor_test_camera_device_finalize(GObject* object)
{
    QuorTestCameraDevice* self = QUOR_TEST_CAMERA_DEVICE(object);
    for (GSList* l = self->sources; l; l = l->next) {
        g_weak_ref_clear(l->data);
        g_free(l->data);
    }
    g_slist_free(self->sources);
    g_mutex_clear(&self->lock);
    quor_test_spec_clear(&self->spec);
    G_OBJECT_CLASS(quor_test_camera_device_parent_class)->finalize(object);
}

static void quor_test_camera_device_class_init(QuorTestCameraDeviceClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->get_property = quor_test_camera_device_get_property;
    object_class->set_property = quor_test_camera_device_set_property;
    object_class->finalize = quor_test_camera_device_finalize;
    GST_DEVICE_CLASS(klass)->create_element = quor_test_camera_device_create_element;
    g_object_class_install_property(object_class, DEVICE_PROP_IN_USE,
        g_param_spec_boolean(
            "in-use", "In use", "Another program holds the device", FALSE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(object_class, DEVICE_PROP_SUSPENDED,
        g_param_spec_boolean(
            "suspended", "Suspended", "The device is switched off", FALSE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

/* GObject zeroes new instances, so the flags and the list already start empty and only the mutex
   needs setting up. */
static void quor_test_camera_device_init(QuorTestCameraDevice* self) { g_mutex_init(&self->lock); }

/* Builds a device from a spec and leaves the spec with the caller, whose strings are copied. The
   result carries a floating reference, which callers must sink. */
static QuorTestCameraDevice* quor_test_camera_device_new(const QuorTestSpec* spec)
{
    GstCaps* caps = quor_test_spec_caps(spec);
    gchar* serial = g_strdup(spec->name);
    GstStructure* properties = gst_structure_new("quortest-properties", "device.api", G_TYPE_STRING, "quortest",
        "device.serial", G_TYPE_STRING, serial, "device.product.name", G_TYPE_STRING,
        spec->video ? "Quorvane Test Camera" : "Quorvane Test Microphone", NULL);
    /* These properties can only be given at construction. The class of a muxed device names both
       Audio and Video, so a filter for either kind finds it. */
    QuorTestCameraDevice* device = g_object_new(QUOR_TYPE_TEST_CAMERA_DEVICE, "display-name", spec->name, "caps", caps,
        "device-class", spec->muxed ? "Audio/Video/Source" : (spec->video ? "Video/Source" : "Audio/Source"),
        "properties", properties, NULL);
    device->spec.name = g_strdup(spec->name);
    device->spec.video = spec->video;
    device->spec.muxed = spec->muxed;
    device->spec.format = g_strdup(spec->format);
    device->spec.width = spec->width;
    device->spec.height = spec->height;
    device->spec.rate = spec->rate;
    device->spec.live = spec->live;
    device->spec.pattern = g_strdup(spec->pattern);
    device->spec.still = spec->still;
    gst_structure_free(properties);
    gst_caps_unref(caps);
    g_free(serial);
    return device;
}

/* MARK: The source: a bin of the test source and its caps, refusing to start while the device is in
 * use and dropping its output while it is off or gone. */

#define QUOR_TYPE_TEST_CAMERA_SRC (quor_test_camera_src_get_type())
G_DECLARE_FINAL_TYPE(QuorTestCameraSrc, quor_test_camera_src, QUOR, TEST_CAMERA_SRC, GstBin)

struct _QuorTestCameraSrc {
    GstBin parent;
    /* Set by create_element right after construction, so it may still be null in a bin made in any
       other way. */
    QuorTestCameraDevice* device; /* owned */
};

G_DEFINE_TYPE(QuorTestCameraSrc, quor_test_camera_src, GST_TYPE_BIN)

static GstStateChangeReturn quor_test_camera_src_change_state(GstElement* element, GstStateChange transition)
{
    QuorTestCameraSrc* self = QUOR_TEST_CAMERA_SRC(element);
    /* The flags are checked only on the way from NULL to READY, the step in which a source usually
       opens its hardware. Setting "in-use" later does not disturb a source that is already
       running. */
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && self->device) {
        /* A busy device is reported as busy even if it is also gone. The error goes to the
           pipeline's bus, and the failure returned here keeps the inner elements from starting. */
        if (g_atomic_int_get(&self->device->in_use)) {
            GST_ELEMENT_ERROR(element, RESOURCE, BUSY, ("Device '%s' is busy", self->device->spec.name),
                ("another program holds the device"));
            return GST_STATE_CHANGE_FAILURE;
        }
        if (g_atomic_int_get(&self->device->gone)) {
            GST_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, ("Device '%s' is gone", self->device->spec.name),
                ("the device was removed"));
            return GST_STATE_CHANGE_FAILURE;
        }
    }
    /* The bin's own handler moves the inner elements through the transition. */
    return GST_ELEMENT_CLASS(quor_test_camera_src_parent_class)->change_state(element, transition);
}

static void quor_test_camera_src_finalize(GObject* object)
{
    QuorTestCameraSrc* self = QUOR_TEST_CAMERA_SRC(object);
    if (self->device) gst_object_unref(self->device);
    G_OBJECT_CLASS(quor_test_camera_src_parent_class)->finalize(object);
}

static void quor_test_camera_src_class_init(QuorTestCameraSrcClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = quor_test_camera_src_finalize;
    GST_ELEMENT_CLASS(klass)->change_state = quor_test_camera_src_change_state;
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Quorvane test camera source", "Source/Video",
        "A test source standing in for a camera", "Quorvane");
}

static void quor_test_camera_src_init(QuorTestCameraSrc* self) { (void)self; }

/* Runs on the streaming thread for each buffer or buffer list leaving the bin. A dropped buffer is
   no error to the elements upstream, so the source keeps running and pictures come through again
   as soon as "suspended" is cleared. */
static GstPadProbeReturn quor_test_camera_src_gate(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    QuorTestCameraDevice* device = data;
    if (g_atomic_int_get(&device->gone) || g_atomic_int_get(&device->suspended)) return GST_PAD_PROBE_DROP;
    return GST_PAD_PROBE_OK;
}

/* Assembles a source bin: test source, then imagefreeze for a still camera, then the caps filter,
   whose output the bin exposes as "src". Returns NULL when an element is not available, after
   releasing whatever was made. */
static GstElement* quor_test_camera_device_create_element(GstDevice* gst_device, const gchar* name)
{
    QuorTestCameraDevice* device = QUOR_TEST_CAMERA_DEVICE(gst_device);
    QuorTestCameraSrc* bin = g_object_new(QUOR_TYPE_TEST_CAMERA_SRC, "name", name, NULL);
    /* The bin keeps its device alive, even after the device has left the table. The reference is
       dropped in the bin's finalize. */
    bin->device = gst_object_ref(device);
    GstElement* source = gst_element_factory_make(device->spec.video ? "videotestsrc" : "audiotestsrc", NULL);
    GstElement* filter = gst_element_factory_make("capsfilter", NULL);
    /* A still camera shows the pattern's first picture over and over: videotestsrc's SMPTE bars hold
     * a patch of noise that changes from frame to frame, and tests compare whole pictures. */
    GstElement* freeze = device->spec.still ? gst_element_factory_make("imagefreeze", NULL) : NULL;
    if (!source || !filter || (device->spec.still && !freeze)) {
        if (source) gst_object_unref(source);
        if (filter) gst_object_unref(filter);
        if (freeze) gst_object_unref(freeze);
        /* Releasing the bin also gives back the device reference it took above. */
        gst_object_unref(bin);
        return NULL;
    }
    /* Sets an enum property from its text form, so the pattern in the spec can be a nickname such
       as "smpte". */
    gst_util_set_object_arg(G_OBJECT(source), device->spec.video ? "pattern" : "wave", device->spec.pattern);
    /* The test source makes one picture and ends, and imagefreeze repeats it. The pacing of a live
       camera must therefore come from imagefreeze. Without it the test source is the live element. */
    if (freeze) {
        g_object_set(source, "num-buffers", 1, NULL);
        g_object_set(freeze, "is-live", device->spec.live, NULL);
    } else {
        g_object_set(source, "is-live", device->spec.live, NULL);
    }
    if (!device->spec.video) g_object_set(source, "freq", 440.0, "volume", 0.5, NULL);
    GstCaps* caps = quor_test_spec_caps(&device->spec);
    g_object_set(filter, "caps", caps, NULL);
    gst_caps_unref(caps);
    /* The caps come after the freezing, which would otherwise choose its own frame rate. */
    gst_bin_add_many(GST_BIN(bin), source, filter, freeze, NULL);
    /* When freeze is NULL it has already ended the argument list of gst_bin_add_many above, so
       only the source and the filter are in the bin. */
    if (freeze)
        gst_element_link_many(source, freeze, filter, NULL);
    else
        gst_element_link(source, filter);
    GstPad* target = gst_element_get_static_pad(filter, "src");
    /* The probe sits behind the caps filter and holds its own reference to the device, which is
       released when the probe is removed. */
    gst_pad_add_probe(target, GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST, quor_test_camera_src_gate,
        gst_object_ref(device), gst_object_unref);
    /* The ghost pad makes the filter's output visible on the bin and keeps the inner pad alive, so
       the local reference can go. */
    GstPad* ghost = gst_ghost_pad_new("src", target);
    gst_object_unref(target);
    gst_element_add_pad(GST_ELEMENT(bin), ghost);

    /* Lets quor_test_camera_device_unplug find this source later. The weak reference is allocated
       on its own because it must not move while in use. */
    GWeakRef* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, bin);
    g_mutex_lock(&device->lock);
    device->sources = g_slist_prepend(device->sources, weak);
    g_mutex_unlock(&device->lock);
    return GST_ELEMENT(bin);
}

/* A removed device's sources fail as an unplugged camera's do. */
static void quor_test_camera_device_unplug(QuorTestCameraDevice* device)
{
    /* Set before the list is read, so a source that is made or started from here on refuses to
       leave NULL, even if the walk below misses it. */
    g_atomic_int_set(&device->gone, TRUE);
    g_mutex_lock(&device->lock);
    GSList* sources = NULL;
    /* Strong references are collected under the lock, and the errors are posted after it is
       released. A handler that reacts by making a new source would otherwise block on the same
       lock. */
    for (GSList* l = device->sources; l; l = l->next) {
        GstElement* source = g_weak_ref_get(l->data);
        if (source) sources = g_slist_prepend(sources, source);
    }
    g_mutex_unlock(&device->lock);
    for (GSList* l = sources; l; l = l->next) {
        GstElement* source = l->data;
        /* A source still in NULL gets no error now. It will fail with "gone" when someone tries to
           start it. */
        if (GST_STATE(source) >= GST_STATE_READY)
            GST_ELEMENT_ERROR(source, RESOURCE, NOT_FOUND, ("Device '%s' was disconnected", device->spec.name),
                ("the device was removed while it ran"));
        gst_object_unref(source);
    }
    g_slist_free(sources);
}

/* MARK: The provider */

#define QUOR_TYPE_TEST_CAMERA_PROVIDER (quor_test_camera_provider_get_type())
G_DECLARE_FINAL_TYPE(QuorTestCameraProvider, quor_test_camera_provider, QUOR, TEST_CAMERA_PROVIDER, GstDeviceProvider)

struct _QuorTestCameraProvider {
    GstDeviceProvider parent;
};

G_DEFINE_TYPE(QuorTestCameraProvider, quor_test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

/* The devices offered (QuorTestCameraDevice*, owned), in order; the providers made (weak). */
static GMutex table_lock;
/* Stays NULL until first needed and is reached through quor_test_table_locked, which fills it. */
static GPtrArray* table;
static GSList* providers;

enum { SIGNAL_ADD, SIGNAL_REMOVE, SIGNAL_SET_IN_USE, SIGNAL_SET_SUSPENDED, SIGNAL_RESET, SIGNAL_COUNT };
static guint signals[SIGNAL_COUNT];

static void quor_test_table_fill_locked(void);

/* Creates the table on first use. It is assigned before it is filled because the filling function
   appends to the global directly. The free function drops the table's reference to a device when
   its entry is freed. */
static GPtrArray* quor_test_table_locked(void)
{
    if (!table) {
        table = g_ptr_array_new_with_free_func(gst_object_unref);
        quor_test_table_fill_locked();
    }
    return table;
}

/* Returns the providers that are alive and started, each with a reference that the caller must
   drop. One that has not started is left out, since it reads the whole table when it starts. */
static GSList* quor_test_providers_locked(void)
{
    GSList* started = NULL;
    for (GSList* l = providers; l; l = l->next) {
        GstDeviceProvider* provider = g_weak_ref_get(l->data);
        if (provider && gst_device_provider_is_started(provider))
            started = g_slist_prepend(started, provider);
        else if (provider)
            gst_object_unref(provider);
    }
    return started;
}

/* Tells the started providers that a device has come or gone. Only the collecting is done under
   table_lock; adding and removing post messages to whoever watches the monitor. */
static void quor_test_announce(QuorTestCameraDevice* device, gboolean added)
{
    g_mutex_lock(&table_lock);
    GSList* started = quor_test_providers_locked();
    g_mutex_unlock(&table_lock);
    for (GSList* l = started; l; l = l->next) {
        GstDeviceProvider* provider = l->data;
        if (added)
            gst_device_provider_device_add(provider, gst_object_ref(GST_DEVICE(device)));
        else
            gst_device_provider_device_remove(provider, GST_DEVICE(device));
        gst_object_unref(provider);
    }
    g_slist_free(started);
}

/* Takes the named device out of the table and passes the table's reference to the caller. Stealing
   the entry skips the free function and keeps the order of the others. Returns NULL when no name
   matches. */
static QuorTestCameraDevice* quor_test_take_locked(const gchar* name)
{
    GPtrArray* devices = quor_test_table_locked();
    for (guint i = 0; i < devices->len; ++i) {
        QuorTestCameraDevice* device = g_ptr_array_index(devices, i);
        if (g_strcmp0(device->spec.name, name) == 0) return g_ptr_array_steal_index(devices, i);
    }
    return NULL;
}

/* Takes the device out of the table first, so a new probe no longer offers it, then fails its
   sources, then tells the providers. The reference taken from the table keeps the device alive
   until the last line. An unknown name does nothing. */
static void quor_test_remove(QuorTestCameraProvider* provider, const gchar* name)
{
    g_mutex_lock(&table_lock);
    QuorTestCameraDevice* device = quor_test_take_locked(name);
    g_mutex_unlock(&table_lock);
    if (!device) return;
    quor_test_camera_device_unplug(device);
    quor_test_announce(device, FALSE);
    gst_object_unref(device);
}

/* Compares parsed specs, not texts, so "Cam,video" equals "Cam,video,BGRA,320,240": the defaults
   have been filled in on both sides. */
static gboolean quor_test_spec_equal(const QuorTestSpec* a, const QuorTestSpec* b)
{
    return g_strcmp0(a->name, b->name) == 0 && a->video == b->video && a->muxed == b->muxed
        && g_strcmp0(a->format, b->format) == 0 && a->width == b->width && a->height == b->height && a->rate == b->rate
        && a->live == b->live && g_strcmp0(a->pattern, b->pattern) == 0;
}

static void quor_test_set_flag(const gchar* name, const gchar* property, gboolean on);

/* Has three outcomes: text that cannot be parsed is ignored, an equal device has its flags
   cleared, and anything else becomes a new device that replaces one of the same name. */
static void quor_test_add(QuorTestCameraProvider* provider, const gchar* text)
{
    QuorTestSpec spec;
    if (!text || !quor_test_spec_parse(text, &spec)) return;
    /* The same device offered again stays (no unplugging): it is only made free and on again. */
    gboolean same = FALSE;
    /* The table is only searched under the lock. The functions called below take table_lock
       themselves, and a GMutex cannot be locked twice by one thread. */
    g_mutex_lock(&table_lock);
    GPtrArray* devices = quor_test_table_locked();
    for (guint i = 0; i < devices->len; ++i)
        if (quor_test_spec_equal(&((QuorTestCameraDevice*)g_ptr_array_index(devices, i))->spec, &spec)) same = TRUE;
    g_mutex_unlock(&table_lock);
    if (same) {
        quor_test_set_flag(spec.name, "in-use", FALSE);
        quor_test_set_flag(spec.name, "suspended", FALSE);
        quor_test_spec_clear(&spec);
        return;
    }
    /* Does nothing for a new name. For a known name with another spec, the running sources of the
       old device fail before the new one appears. */
    quor_test_remove(provider, spec.name);
    QuorTestCameraDevice* device = quor_test_camera_device_new(&spec);
    quor_test_spec_clear(&spec);
    /* Turns the floating reference into this function's own, and the table takes a second one. The
       device thus stays valid during the announcement even if another thread removes it from the
       table. */
    gst_object_ref_sink(device);
    g_mutex_lock(&table_lock);
    g_ptr_array_add(quor_test_table_locked(), gst_object_ref(device));
    g_mutex_unlock(&table_lock);
    quor_test_announce(device, TRUE);
    gst_object_unref(device);
}

/* Finds the device under the lock and keeps a reference, then sets the property without the lock,
   since notify handlers run inside g_object_set. An unknown name is ignored. */
static void quor_test_set_flag(const gchar* name, const gchar* property, gboolean on)
{
    QuorTestCameraDevice* found = NULL;
    g_mutex_lock(&table_lock);
    GPtrArray* devices = quor_test_table_locked();
    for (guint i = 0; i < devices->len; ++i) {
        QuorTestCameraDevice* device = g_ptr_array_index(devices, i);
        if (g_strcmp0(device->spec.name, name) == 0) found = gst_object_ref(device);
    }
    g_mutex_unlock(&table_lock);
    if (!found) return;
    gboolean was = FALSE;
    g_object_get(found, property, &was, NULL);
    /* The negations compare truth values, so 1 and 5 count as equal. Setting an unchanged value
       would still notify, so it is skipped. */
    if (!was != !on) g_object_set(found, property, on, NULL); /* notifies the watchers */
    gst_object_unref(found);
}

/* The provider argument is there because a signal's class handler receives the emitting object
   first. The table is global, so it is not needed. */
static void quor_test_set_in_use(QuorTestCameraProvider* provider, const gchar* name, gboolean on)
{
    quor_test_set_flag(name, "in-use", on);
}

static void quor_test_set_suspended(QuorTestCameraProvider* provider, const gchar* name, gboolean on)
{
    quor_test_set_flag(name, "suspended", on);
}

/* The devices of the environment, without announcing them (the table is being made). */
static void quor_test_table_fill_locked(void)
{
    /* A variable that is set but empty offers no devices, because splitting it yields no specs.
       The standard set applies only when the variable is unset. */
    const gchar* wanted = g_getenv("QUOR_TEST_CAMERA_DEVICES");
    gchar** specs = g_strsplit(wanted ? wanted : QUOR_TEST_CAMERA_STANDARD, ";", 64);
    for (gchar** s = specs; *s; ++s) {
        QuorTestSpec spec;
        /* Pieces that cannot be parsed are passed over, such as the empty one after a trailing
           semicolon. */
        if (!quor_test_spec_parse(*s, &spec)) continue;
        QuorTestCameraDevice* device = quor_test_camera_device_new(&spec);
        quor_test_spec_clear(&spec);
        /* The table takes over the floating reference, so nothing is left to release here. */
        g_ptr_array_add(table, gst_object_ref_sink(device));
    }
    g_strfreev(specs);
}

/* Returns to the starting devices with as little disturbance as possible. Devices that match no
   wanted spec are removed, then each wanted spec is added, which only clears the flags of one
   already present. If a test added "Extra" and marked "Test Camera A" as in use, "Extra" is
   unplugged while "Test Camera A" stays and becomes free. */
static void quor_test_reset(QuorTestCameraProvider* provider)
{
    const gchar* wanted = g_getenv("QUOR_TEST_CAMERA_DEVICES");
    gchar** specs = g_strsplit(wanted ? wanted : QUOR_TEST_CAMERA_STANDARD, ";", 64);
    g_mutex_lock(&table_lock);
    GPtrArray* devices = quor_test_table_locked();
    /* Names are copied because removal takes table_lock and so must wait until the lock is
       released, when the devices may no longer exist. */
    GPtrArray* unwanted = g_ptr_array_new_with_free_func(g_free);
    for (guint i = 0; i < devices->len; ++i) {
        QuorTestCameraDevice* device = g_ptr_array_index(devices, i);
        gboolean keep = FALSE;
        for (gchar** s = specs; *s && !keep; ++s) {
            QuorTestSpec spec;
            if (!quor_test_spec_parse(*s, &spec)) continue;
            keep = quor_test_spec_equal(&spec, &device->spec);
            quor_test_spec_clear(&spec);
        }
        if (!keep) g_ptr_array_add(unwanted, g_strdup(device->spec.name));
    }
    g_mutex_unlock(&table_lock);
    for (guint i = 0; i < unwanted->len; ++i) quor_test_remove(provider, g_ptr_array_index(unwanted, i));
    g_ptr_array_unref(unwanted);
    for (gchar** s = specs; *s; ++s) quor_test_add(provider, *s);
    g_strfreev(specs);
}

/* Returns the devices in table order, each with a reference for the caller. It walks backwards
   because prepending reverses the order, and it counts from len down to 1 so that the unsigned
   index never passes below zero. */
static GList* quor_test_camera_provider_probe(GstDeviceProvider* provider)
{
    GList* found = NULL;
    g_mutex_lock(&table_lock);
    GPtrArray* devices = quor_test_table_locked();
    for (guint i = devices->len; i > 0; --i)
        found = g_list_prepend(found, gst_object_ref(g_ptr_array_index(devices, i - 1)));
    g_mutex_unlock(&table_lock);
    return found;
}

/* Offers what the table holds at this moment. Later changes reach a started provider through
   quor_test_announce. */
static gboolean quor_test_camera_provider_start(GstDeviceProvider* provider)
{
    GList* found = quor_test_camera_provider_probe(provider);
    for (GList* l = found; l; l = l->next) gst_device_provider_device_add(provider, l->data); /* takes the reference */
    g_list_free(found);
    return TRUE;
}

/* Withdraws the devices from this provider but leaves the table alone, so they are offered again
   at the next start. The list is a copy with its own references, so removing devices while walking
   it is fine. */
static void quor_test_camera_provider_stop(GstDeviceProvider* provider)
{
    GList* devices = gst_device_provider_get_devices(provider);
    for (GList* l = devices; l; l = l->next) gst_device_provider_device_remove(provider, l->data);
    g_list_free_full(devices, gst_object_unref);
}

/* Drops the list entry of this provider along with those whose provider is already dead. GObject
   may run dispose more than once; a later run finds no entry left to remove. */
static void quor_test_camera_provider_dispose(GObject* object)
{
    g_mutex_lock(&table_lock);
    for (GSList* l = providers; l;) {
        /* Read before the link is deleted, since the deletion frees it. */
        GSList* next = l->next;
        GObject* provider = g_weak_ref_get(l->data);
        if (!provider || provider == object) {
            g_weak_ref_clear(l->data);
            g_free(l->data);
            providers = g_slist_delete_link(providers, l);
        }
        if (provider) g_object_unref(provider);
        l = next;
    }
    g_mutex_unlock(&table_lock);
    G_OBJECT_CLASS(quor_test_camera_provider_parent_class)->dispose(object);
}

static void quor_test_camera_provider_class_init(QuorTestCameraProviderClass* klass)
{
    GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    G_OBJECT_CLASS(klass)->dispose = quor_test_camera_provider_dispose;
    provider_class->probe = quor_test_camera_provider_probe;
    provider_class->start = quor_test_camera_provider_start;
    provider_class->stop = quor_test_camera_provider_stop;
    gst_device_provider_class_set_static_metadata(provider_class, "Quorvane test camera provider", "Source/Video/Audio",
        "Offers GStreamer's test sources as cameras and microphones", "Quorvane");
    GType type = G_TYPE_FROM_CLASS(klass);
    /* These are action signals, so a test can emit them by name on the provider. The class handler
       does the work during the emission, so the change has been made when the emit call returns. */
    signals[SIGNAL_ADD] = g_signal_new_class_handler("add-device", type, G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
        G_CALLBACK(quor_test_add), NULL, NULL, NULL, G_TYPE_NONE, 1, G_TYPE_STRING);
    signals[SIGNAL_REMOVE] = g_signal_new_class_handler("remove-device", type, G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
        G_CALLBACK(quor_test_remove), NULL, NULL, NULL, G_TYPE_NONE, 1, G_TYPE_STRING);
    signals[SIGNAL_SET_IN_USE] = g_signal_new_class_handler("set-in-use", type, G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
        G_CALLBACK(quor_test_set_in_use), NULL, NULL, NULL, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_BOOLEAN);
    signals[SIGNAL_SET_SUSPENDED]
        = g_signal_new_class_handler("set-suspended", type, G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
            G_CALLBACK(quor_test_set_suspended), NULL, NULL, NULL, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_BOOLEAN);
    signals[SIGNAL_RESET] = g_signal_new_class_handler("reset", type, G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
        G_CALLBACK(quor_test_reset), NULL, NULL, NULL, G_TYPE_NONE, 0);
}

static void quor_test_camera_provider_init(QuorTestCameraProvider* self)
{
    /* With QUOR_TEST_CAMERA_ONLY set, the device monitor shows this provider's devices alone: the
     * providers of real hardware are hidden (GStreamer's own mechanism, by which one provider
     * stands in for others), so a test never meets a real camera or sound source. */
    if (g_getenv("QUOR_TEST_CAMERA_ONLY")) {
        /* The lowest rank is asked for so that the list holds all registered providers, including
           those not normally chosen. */
        GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_NONE);
        for (GList* l = factories; l; l = l->next) {
            const gchar* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(l->data));
            /* The comparison keeps the provider from hiding itself. The text must match the name
               registered in plugin_init. */
            if (g_strcmp0(name, "quortestcameraprovider") != 0)
                gst_device_provider_hide_provider(GST_DEVICE_PROVIDER(self), name);
        }
        gst_plugin_feature_list_free(factories);
    }
    /* The entry is weak so that the global list does not keep the provider alive. */
    GWeakRef* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, self);
    g_mutex_lock(&table_lock);
    providers = g_slist_prepend(providers, weak);
    g_mutex_unlock(&table_lock);
}

static gboolean plugin_init(GstPlugin* plugin)
{
    return gst_device_provider_register(
        plugin, "quortestcameraprovider", GST_RANK_PRIMARY, QUOR_TYPE_TEST_CAMERA_PROVIDER);
}

/* GST_PLUGIN_DEFINE uses PACKAGE, so it must be defined before that macro. */
#define PACKAGE "quorvane"
/* GStreamer derives the entry symbol from the library's file name, so the plugin name here and the
   name of the built library must change together. */
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quortestcamera, "Test cameras and microphones for Quorvane",
    plugin_init, "1.0", "LGPL", "Quorvane", "https://quorvane.invalid/")
