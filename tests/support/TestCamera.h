// The test camera: GStreamer's test sources offered as capture devices by a device provider of
// our own (tests/support/testcamera, loaded through GST_PLUGIN_PATH, which the test environment
// sets). No real camera is ever used.
//
// The standard devices, offered when the provider starts:
//   "Test Camera A"     videotestsrc, SMPTE bars, BGRA 320 × 240, 30 frames/s, live; every frame
//                       the first picture a fresh videotestsrc makes (no moving noise)
//   "Test Camera B"     videotestsrc, SMPTE bars, UYVY 320 × 240, 30 frames/s, live
//   "Test Microphone"   audiotestsrc, a 440 Hz sine, 32-bit float, 48000 Hz, one channel, live
// QUOR_TEST_CAMERA_DEVICES chooses others for a child process (Stackrunner under test): device
// entries separated by ";", each "name,kind[,format,width,height,fps,live,pattern,still]"
// with kind "video", "audio" or "muxed" (for example "Test Camera A,video,BGRA,320,240,30,1,smpte").
// An empty value offers no device.
//
// In a test, on the main thread:
//   quortest::TestCamera::reset();                // the standard devices, none busy or off
//   quortest::TestCamera::setInUse("Test Camera A", true);
//   quortest::TestCamera::remove("Test Camera B");
//   ...
//   quortest::TestCamera::reset();                // leave nothing behind
// Changes reach plat::CaptureDevice through the device monitor, on the main run loop: wait for
// them with quortest::runMainUntil.
#pragma once

#include <string>
#include <vector>

namespace quortest {

struct TestCameraDevice {
    std::string name;
    bool video = true; // false: a microphone
    bool muxed = false; // a camera that counts as a sound device too (media types video and sound)
    std::string format = "BGRA"; // GStreamer's format name (video: BGRA, UYVY, ...; sound: F32LE)
    int width = 320;
    int height = 240;
    int framesPerSecond = 30; // sound: the sample rate when video is false (0 gives 48000)
    bool live = true; // false: frames as fast as they are taken (no clock)
    std::string pattern = "smpte"; // videotestsrc's pattern (audiotestsrc's wave for sound: "sine")
    // Every frame the pattern's first picture (videotestsrc's SMPTE bars hold a patch of noise
    // that changes each frame); false: videotestsrc makes each frame.
    bool still = true;
};

class TestCamera {
public:
    static constexpr const char* CameraA = "Test Camera A";
    static constexpr const char* CameraB = "Test Camera B";
    static constexpr const char* Microphone = "Test Microphone";

    // Whether the provider is loaded (GStreamer started, the plugin found); every call below
    // needs it and fails the calling test when it is missing.
    static bool available();
    // The standard devices, all connected, none in use or suspended.
    static std::vector<TestCameraDevice> standardDevices();
    // Offers the standard devices and nothing else, none busy or suspended.
    static void reset();
    // Offers exactly these devices: others are removed, and one offered already with the same
    // facts stays plugged in (made free and switched on).
    static void offer(const std::vector<TestCameraDevice>& devices);
    // Adds one device (replacing one of that name and other facts; the same again only makes it
    // free and on); removes one (its running sources fail as an unplugged camera does).
    static void add(const TestCameraDevice& device);
    static void remove(const std::string& name);
    // Another program holds the device (opening fails); the device is switched off (it
    // delivers no frames while off).
    static void setInUse(const std::string& name, bool inUse);
    static void setSuspended(const std::string& name, bool suspended);
    // The value of QUOR_TEST_CAMERA_DEVICES that offers these devices in a child process.
    static std::string environmentValue(const std::vector<TestCameraDevice>& devices);
};

} // namespace quortest
