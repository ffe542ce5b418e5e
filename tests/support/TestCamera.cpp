/*
 * Controls the test camera plugin by emitting named signals on its device provider, so nothing
 * here needs the plugin's own header. Calls that change devices fetch the provider through
 * required() and do nothing more when it is null. A device travels as one line of text built by
 * spec(), both in the add signal and in the environment value for a child process.
 */
#include "tests/support/TestCamera.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace quortest {

namespace {

GstDeviceProvider* provider()
{
    // Looked up once per process, and a null result is kept too: a plugin path set after the first
    // call has no effect. The reference is held until exit.
    static GstDeviceProvider* found = [] {
        if (!gst_init_check(nullptr, nullptr, nullptr)) return static_cast<GstDeviceProvider*>(nullptr);
        return gst_device_provider_factory_get_by_name("quortestcameraprovider");
    }();
    return found;
}

GstDeviceProvider* required()
{
    // EXPECT records the failure but lets the test run on, so callers must still check for null.
    GstDeviceProvider* p = provider();
    EXPECT_NE(p, nullptr) << "the test camera plugin is not loaded: GST_PLUGIN_PATH must name the folder of "
                             "libgstquortestcamera.so (the tests' environment sets it)";
    return p;
}

std::string spec(const TestCameraDevice& d)
{
    // Muxed wins over video. A default device named "Test Camera A" gives "Test Camera
    // A,video,BGRA,320,240,30,1,smpte,1". Text goes in unescaped, so a comma or semicolon in a
    // name would shift the fields.
    return d.name + ","
        + (d.muxed        ? "muxed"
                : d.video ? "video"
                          : "audio")
        + "," + d.format + "," + std::to_string(d.width) + "," + std::to_string(d.height) + ","
        + std::to_string(d.framesPerSecond) + "," + (d.live ? "1" : "0") + "," + d.pattern + ","
        + (d.still ? "1" : "0");
}

} // namespace

// Unlike the calls below, this does not fail the test when the provider is missing.
bool TestCamera::available() { return provider() != nullptr; }

std::vector<TestCameraDevice> TestCamera::standardDevices()
{
    TestCameraDevice a;
    a.name = CameraA;
    TestCameraDevice b;
    b.name = CameraB;
    b.format = "UYVY";
    TestCameraDevice microphone;
    microphone.name = Microphone;
    microphone.video = false;
    microphone.format = "F32LE";
    microphone.width = microphone.height = 0;
    microphone.framesPerSecond = 48000;
    microphone.pattern = "sine";
    return { a, b, microphone };
}

void TestCamera::reset() { offer(standardDevices()); }

void TestCamera::offer(const std::vector<TestCameraDevice>& devices)
{
    GstDeviceProvider* p = required();
    if (!p) return;
    GList* present = gst_device_provider_get_devices(p);
    // Matched by display name alone: with A, B and the microphone present, offering only A
    // collects the other two. Changed facts under a kept name are left to add().
    std::vector<std::string> unwanted;
    for (GList* l = present; l; l = l->next) {
        gchar* name = gst_device_get_display_name(GST_DEVICE(l->data));
        std::string offered = name ? name : "";
        g_free(name);
        bool wanted = false;
        for (const TestCameraDevice& device : devices) wanted = wanted || device.name == offered;
        if (!wanted) unwanted.push_back(offered);
    }
    g_list_free_full(present, gst_object_unref);
    for (const std::string& name : unwanted) g_signal_emit_by_name(p, "remove-device", name.c_str());
    // A device offered already with the same facts stays plugged in (only made free and on).
    for (const TestCameraDevice& device : devices) add(device);
}

void TestCamera::add(const TestCameraDevice& device)
{
    if (GstDeviceProvider* p = required()) g_signal_emit_by_name(p, "add-device", spec(device).c_str());
}

void TestCamera::remove(const std::string& name)
{
    if (GstDeviceProvider* p = required()) g_signal_emit_by_name(p, "remove-device", name.c_str());
}

void TestCamera::setInUse(const std::string& name, bool inUse)
{
    if (GstDeviceProvider* p = required()) g_signal_emit_by_name(p, "set-in-use", name.c_str(), gboolean(inUse));
}

void TestCamera::setSuspended(const std::string& name, bool suspended)
{
    if (GstDeviceProvider* p = required()) g_signal_emit_by_name(p, "set-suspended", name.c_str(), gboolean(suspended));
}

std::string TestCamera::environmentValue(const std::vector<TestCameraDevice>& devices)
{
    std::string value;
    // The separator goes before every entry but the first; an empty list gives an empty string.
    for (const TestCameraDevice& device : devices) value += (value.empty() ? "" : ";") + spec(device);
    return value;
}

} // namespace quortest
