// Capture devices as the test camera's provider offers them through GStreamer's device monitor:
// the lists, the notifications of plugging and unplugging, and the busy and switched-off answers.
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Capture.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TestCamera.h"

#include <gtest/gtest.h>

using quortest::TestCamera;

namespace {

// Keeps the order and any duplicates of the list it is given, so comparing the result also checks
// the position and number of devices.
std::vector<std::string> names(const std::vector<plat::Ref<plat::CaptureDevice>>& devices)
{
    std::vector<std::string> list;
    for (auto& d : devices) list.push_back(d->localizedDisplayName());
    return list;
}

// Waits until the devices of a type are exactly `expected`, by name, in order.
bool devicesBecome(const char* type, std::vector<std::string> expected)
{
    // The list is fetched afresh at each check while the main loop runs. Vector equality makes one
    // extra, missing or misplaced device count as not yet there.
    return quortest::runMainUntil([&] { return names(plat::CaptureDevice::inputDevices(type)) == expected; });
}

// Records the notifications about devices, in order, as "<name>: <event>".
struct DeviceNews {
    std::vector<std::string> events;
    DeviceNews()
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        // Builds one handler per kind of event. The inner lambda copies `what`, because the
        // parameter is gone by the time a notification arrives, and it keeps `this`, so the object
        // must stay where it is while registered.
        auto note = [this](const std::string& what) {
            return [this, what](const plat::Notification& n) {
                auto* device = plat::objectCast<plat::CaptureDevice>(n.object());
                std::string event = what;
                // The changed attribute's key is added but not its new value: losing the
                // connection gives "Test Camera B: changed connected", and a switch on and a
                // switch off read the same.
                if (what == "changed") event += " " + n.userInfo()[plat::CaptureDeviceChangedAttributeKey].asString();
                events.push_back((device ? device->localizedDisplayName() : "?") + ": " + event);
            };
        };
        center.addObserver(this, note("connected"), plat::CaptureDeviceWasConnectedNotification);
        center.addObserver(this, note("disconnected"), plat::CaptureDeviceWasDisconnectedNotification);
        center.addObserver(this, note("changed"), plat::CaptureDeviceAttributeDidChangeNotification);
    }
    // The handlers write into `events` through `this`, so the registration must end before the
    // object does.
    ~DeviceNews() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    // Compares whole strings, so "Test Camera B: connected" is not met by "Test Camera B: changed
    // connected". An event keeps matching until `events` is cleared, hence the clearing before a
    // later wait.
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

class CaptureDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
        ASSERT_TRUE(TestCamera::available());
        TestCamera::reset();
        // Changes to the test camera show up only as the main loop runs, so each test starts once
        // the two standard cameras are listed in order.
        ASSERT_TRUE(devicesBecome(plat::CaptureMediaTypeVideo, { TestCamera::CameraA, TestCamera::CameraB }));
    }
    void TearDown() override
    {
        // Undoes devices added or removed and states set by the test, then waits so that late
        // changes don't run into the next one.
        TestCamera::reset();
        devicesBecome(plat::CaptureMediaTypeVideo, { TestCamera::CameraA, TestCamera::CameraB });
    }
};

TEST_F(CaptureDevices, ListsTheTestDevicesWithTheirFacts)
{
    EXPECT_EQ(names(plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeSound)),
        std::vector<std::string> { TestCamera::Microphone });
    auto a = plat::CaptureDevice::defaultInputDevice(plat::CaptureMediaTypeVideo);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->localizedDisplayName(), TestCamera::CameraA);
    EXPECT_EQ(a->uniqueID(), "quortest:Test Camera A");
    EXPECT_EQ(a->modelUniqueID(), "Quorvane Test Camera");
    EXPECT_EQ(a->mediaTypes(), std::vector<std::string> { plat::CaptureMediaTypeVideo });
    EXPECT_TRUE(a->isConnected());
    EXPECT_FALSE(a->isInUseByAnotherApplication());
    EXPECT_FALSE(a->isSuspended());
    ASSERT_EQ(a->formats().size(), 1u);
    EXPECT_EQ(a->formats()[0].pixelFormat, plat::CapturePixelFormat32BGRA);
    EXPECT_EQ(a->formats()[0].width, 320);
    EXPECT_EQ(a->formats()[0].height, 240);
    auto b = plat::CaptureDevice::deviceWithUniqueID("quortest:Test Camera B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->formats()[0].pixelFormat, plat::CapturePixelFormat422YpCbCr8);
    auto microphone = plat::CaptureDevice::defaultInputDevice(plat::CaptureMediaTypeSound);
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone->formats()[0].sampleRate, 48000);
    EXPECT_EQ(microphone->formats()[0].channelCount, 1);
    EXPECT_FALSE(plat::CaptureDevice::deviceWithUniqueID("quortest:No Such Camera"));
}

TEST_F(CaptureDevices, UnpluggingAndPluggingInKeepTheDeviceObjectAndAreAnnounced)
{
    auto b = plat::CaptureDevice::deviceWithUniqueID("quortest:Test Camera B");
    ASSERT_TRUE(b);
    // Registered before the removal, so that the exact comparison of events below misses none.
    DeviceNews news;
    TestCamera::remove(TestCamera::CameraB);
    ASSERT_TRUE(quortest::runMainUntil([&] { return news.has("Test Camera B: disconnected"); }));
    // The attribute change comes first, so observers of "connected" see it before the list does.
    EXPECT_EQ(
        news.events, (std::vector<std::string> { "Test Camera B: changed connected", "Test Camera B: disconnected" }));
    // The reference taken before unplugging still answers, but as a disconnected device whose open
    // fails with its own error code.
    EXPECT_FALSE(b->isConnected());
    EXPECT_EQ(names(plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeVideo)),
        std::vector<std::string> { TestCamera::CameraA });
    plat::Error error;
    EXPECT_FALSE(b->open(&error));
    EXPECT_EQ(error.code, plat::CaptureErrorDeviceNotConnected);

    news.events.clear();
    auto again = TestCamera::standardDevices()[1];
    TestCamera::add(again);
    ASSERT_TRUE(quortest::runMainUntil([&] { return news.has("Test Camera B: connected"); }));
    // Compares addresses: the same object comes back to life, so references held across the
    // unplugging stay good.
    EXPECT_EQ(plat::CaptureDevice::deviceWithUniqueID("quortest:Test Camera B").get(), b.get());
    EXPECT_TRUE(b->isConnected());

    // A new device comes at the end of the list.
    news.events.clear();
    quortest::TestCameraDevice c;
    // By name this would sort before "Test Camera A", since '0' comes before 'A'; its place at the
    // end therefore shows order of arrival.
    c.name = "Test Camera 0";
    TestCamera::add(c);
    ASSERT_TRUE(
        devicesBecome(plat::CaptureMediaTypeVideo, { TestCamera::CameraA, TestCamera::CameraB, "Test Camera 0" }));
    EXPECT_TRUE(news.has("Test Camera 0: connected"));
}

TEST_F(CaptureDevices, BusyAndSwitchedOffAreTheDevicesOwnAnswers)
{
    auto a = plat::CaptureDevice::deviceWithUniqueID("quortest:Test Camera A");
    ASSERT_TRUE(a);
    DeviceNews news;
    TestCamera::setInUse(TestCamera::CameraA, true);
    ASSERT_TRUE(quortest::runMainUntil([&] { return news.has("Test Camera A: changed inUseByAnotherApplication"); }));
    EXPECT_TRUE(a->isInUseByAnotherApplication());
    EXPECT_EQ(a->attribute(plat::CaptureDeviceInUseByAnotherApplicationAttribute).asBool(), true);
    plat::Error error;
    EXPECT_FALSE(a->open(&error));
    EXPECT_EQ(error.code, plat::CaptureErrorDeviceInUseByAnotherApplication);
    EXPECT_FALSE(a->isOpen());

    TestCamera::setInUse(TestCamera::CameraA, false);
    // Waits on the state and not on the news: the event from switching it on is still recorded and
    // has the same text, so it would match at once.
    ASSERT_TRUE(quortest::runMainUntil([&] { return !a->isInUseByAnotherApplication(); }));
    // Opens nest.
    EXPECT_TRUE(a->open(&error));
    // Two opens need two closes: after the first close the device is still open, after the second
    // it is not.
    EXPECT_TRUE(a->open(&error));
    a->close();
    EXPECT_TRUE(a->isOpen());
    a->close();
    EXPECT_FALSE(a->isOpen());

    news.events.clear();
    TestCamera::setSuspended(TestCamera::CameraA, true);
    ASSERT_TRUE(quortest::runMainUntil([&] { return news.has("Test Camera A: changed suspended"); }));
    EXPECT_TRUE(a->isSuspended());
    EXPECT_FALSE(a->isInUseByAnotherApplication());
}

TEST_F(CaptureDevices, ACameraWithSoundIsListedUnderBothTypes)
{
    quortest::TestCameraDevice both;
    both.name = "Test Camcorder";
    both.muxed = true;
    TestCamera::add(both);
    // Once the sound list has the new device, the checks below expect the same single device,
    // found by one ID, at the end of the video list too.
    ASSERT_TRUE(devicesBecome(plat::CaptureMediaTypeSound, { TestCamera::Microphone, "Test Camcorder" }));
    auto camcorder = plat::CaptureDevice::deviceWithUniqueID("quortest:Test Camcorder");
    ASSERT_TRUE(camcorder);
    EXPECT_EQ(camcorder->mediaTypes(),
        (std::vector<std::string> { plat::CaptureMediaTypeVideo, plat::CaptureMediaTypeSound }));
    EXPECT_EQ(names(plat::CaptureDevice::inputDevices(plat::CaptureMediaTypeVideo)),
        (std::vector<std::string> { TestCamera::CameraA, TestCamera::CameraB, "Test Camcorder" }));
}

} // namespace
