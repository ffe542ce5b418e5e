// The audio library's device side over a sound server of the test's own: the device wrapper and
// manager, the default-device monitors and their notifications, the device objects and the device
// that follows the default input.
#include "deckcore/audio/AUDefaultInputDevice.h"
#include "deckcore/audio/AUDevice.h"
#include "deckcore/audio/AUDeviceMonitors.h"
#include "deckcore/audio/CAException.h"
#include "deckcore/audio/CANotificationCenter.h"
#include "deckcore/audio/SHCDevice.h"
#include "deckcore/audio/SHCDeviceManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/PulseServer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

using namespace plat;
using quortest::PulseServer;
using quortest::waitUntil;

namespace {

AudioDeviceID deviceSideAwaitDevice(const std::string& uid)
{
    AudioDeviceID id = 0;
    waitUntil([&] { return AudioHardware::deviceForUID(uid, id) == 0 && id != 0; });
    return id;
}

int32_t deviceSideStatusOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CAException& exception) {
        return exception.GetError();
    }
    return 1;
}

// A device that counts what it is told: input buffers, property changes, deaths and revivals.
struct CountingDevice : SHCDevice {
    using SHCDevice::SHCDevice;
    std::atomic<int> inputCalls { 0 };
    std::mutex mutex;
    std::vector<std::pair<uint32_t, AudioPropertyID>> changes;
    void IOProc(const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*, AudioBufferList*,
        const AudioTimeStamp*) override
    {
        if (input && input->mNumberBuffers) ++inputCalls;
    }
    void PropertyChanged(uint32_t channel, bool, AudioPropertyID property) override
    {
        std::lock_guard lock(mutex);
        changes.emplace_back(channel, property);
    }
    bool heard(uint32_t channel, AudioPropertyID property)
    {
        std::lock_guard lock(mutex);
        return std::count(changes.begin(), changes.end(), std::make_pair(channel, property)) > 0;
    }
};

// What a CANotificationCenter observer received, in order.
struct Posts {
    std::mutex mutex;
    std::vector<std::tuple<std::string, const void*, bool>> seen; // name, object, has user info
    static void record(void* data, const CANotification& notification)
    {
        auto* self = static_cast<Posts*>(data);
        std::lock_guard lock(self->mutex);
        self->seen.emplace_back(
            notification.GetName().value_or(""), notification.GetObject(), notification.GetUserInfo() != nullptr);
    }
    bool has(const std::string& name, const void* object)
    {
        std::lock_guard lock(mutex);
        for (const auto& [n, o, info] : seen)
            if (n == name && o == object) return true;
        return false;
    }
    bool anyUserInfo()
    {
        std::lock_guard lock(mutex);
        for (const auto& entry : seen)
            if (std::get<2>(entry)) return true;
        return false;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
};

// Observes the default centre for the test's span.
struct Observing {
    explicit Observing(Posts& posts, const void* object)
        : posts(posts)
    {
        CANotificationCenter::GetDefaultCenter().AddObserver(
            &posts, &Posts::record, CANotificationCenter::EveryName, object);
    }
    ~Observing()
    {
        CANotificationCenter::GetDefaultCenter().RemoveObserver(
            &posts, CANotificationCenter::EveryName, CANotificationCenter::EveryObject);
    }
    Posts& posts;
};

} // namespace

TEST(SHCDevice, PropertiesOfASinkAndASource)
{
    PulseServer server({ { "quor_out", "Quor Output", 2, 44100 } }, { { "quor_mic", "Quor Mic", 1, 16000 } });
    ASSERT_TRUE(server.running()) << server.log();
    SHCDevice sink(deviceSideAwaitDevice("quor_out")), mic(deviceSideAwaitDevice("quor_mic"));

    EXPECT_EQ(sink.CopyName(), "Quor Output");
    EXPECT_EQ(sink.CopyUID(), "quor_out");
    EXPECT_TRUE(sink.IsAlive());
    EXPECT_TRUE(sink.HasOutput());
    EXPECT_TRUE(sink.HasInput()); // its monitor
    EXPECT_FALSE(mic.HasOutput());
    EXPECT_TRUE(mic.HasInput());
    EXPECT_EQ(mic.GetNumberOutputStreams(), 0u);

    AudioStreamBasicDescription format {};
    mic.GetInputFormat(format);
    EXPECT_EQ(format.mSampleRate, 16000);
    EXPECT_EQ(format.mChannelsPerFrame, 1u);

    // The stream configuration as a buffer list, and too little room for it.
    alignas(AudioBufferList) unsigned char room[64];
    auto* list = reinterpret_cast<AudioBufferList*>(room);
    uint32_t size = sizeof room;
    sink.GetOutputStreamConfiguration(list, size);
    EXPECT_EQ(list->mNumberBuffers, 1u);
    EXPECT_EQ(list->mBuffers[0].mNumberChannels, 2u);
    EXPECT_EQ(size, audioBufferListSize(1));
    size = 4;
    EXPECT_EQ(
        deviceSideStatusOf([&] { sink.GetOutputStreamConfiguration(list, size); }), AudioHardwareBadPropertySizeError);

    // Questions about what a device lacks answer false instead of raising; reads raise.
    EXPECT_TRUE(sink.HasOutputVolume(0));
    EXPECT_TRUE(sink.HasOutputVolume(2));
    EXPECT_FALSE(sink.HasOutputVolume(3));
    EXPECT_FALSE(mic.HasOutputMute(0));
    EXPECT_FALSE(sink.HasPlayThru(0));
    EXPECT_EQ(deviceSideStatusOf([&] { (void)mic.GetOutputVolume(1); }), AudioHardwareUnknownPropertyError);
    sink.SetOutputVolume(1, -6.0f);
    EXPECT_NEAR(sink.GetOutputVolume(1), -6.0, 0.1);
    EXPECT_NEAR(server.sinkVolumes("quor_out").at(0), 0.5, 0.01);

    // Formats: an index past the end leaves the result alone; a large count is cut to theirs.
    const uint32_t count = sink.GetNumberOutputFormatsAvailable();
    ASSERT_GT(count, 0u);
    AudioStreamBasicDescription untouched {};
    untouched.mSampleRate = 1234;
    sink.GetAvailableOutputFormat(count, untouched);
    EXPECT_EQ(untouched.mSampleRate, 1234);
    std::vector<AudioStreamBasicDescription> formats(count + 5);
    uint32_t asked = count + 5;
    sink.GetAvailableOutputFormats(formats.data(), asked);
    EXPECT_EQ(asked, count);

    // Hog mode is this process's for the taking.
    EXPECT_EQ(sink.GetHogModeOwner(), -1);
    sink.TakeHogMode();
    EXPECT_EQ(sink.GetHogModeOwner(), ::getpid());
    sink.ReleaseHogMode();
    EXPECT_EQ(sink.GetHogModeOwner(), -1);
    EXPECT_TRUE(sink.GetIsMixable());

    // A device that is gone raises for what it can no longer answer.
    SHCDevice ghost(9999);
    EXPECT_EQ(deviceSideStatusOf([&] { (void)ghost.CopyName(); }), AudioHardwareBadDeviceError);
    EXPECT_EQ(deviceSideStatusOf([&] { ghost.Initialize(); }), AudioHardwareBadDeviceError);
    EXPECT_FALSE(ghost.IsIOProcInstalled());
}

TEST(SHCDevice, EachObjectRunsAndListensThroughItsOwnRegistrations)
{
    PulseServer server({ { "quor_out", "Quor Output", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    const AudioDeviceID id = deviceSideAwaitDevice("quor_out");
    CountingDevice first(id), second(id);
    // A procedure that fails with something else than the library's exception: the entry keeps
    // it from the sound layer, call after call.
    struct Failing : CountingDevice {
        using CountingDevice::CountingDevice;
        void IOProc(const AudioTimeStamp* now, const AudioBufferList* input, const AudioTimeStamp* inputTime,
            AudioBufferList* output, const AudioTimeStamp* outputTime) override
        {
            CountingDevice::IOProc(now, input, inputTime, output, outputTime);
            throw std::runtime_error("procedure failed");
        }
    } failing(id);
    first.Initialize();
    second.Initialize();
    failing.Initialize();
    first.SetOutputStreamUsage({ false }); // records the monitor only
    second.SetOutputStreamUsage({ false });
    failing.SetOutputStreamUsage({ false });
    first.Start();
    second.Start();
    failing.Start();
    ASSERT_TRUE(waitUntil([&] { return first.inputCalls > 2 && second.inputCalls > 2 && failing.inputCalls > 2; }));
    failing.Stop();
    failing.TearDown();
    EXPECT_TRUE(first.IsRunning());

    // One goes; the other runs and listens on.
    first.Stop();
    first.TearDown();
    EXPECT_FALSE(first.IsIOProcInstalled());
    const int stoppedAt = first.inputCalls;
    const int secondAt = second.inputCalls;
    ASSERT_TRUE(waitUntil([&] { return second.inputCalls > secondAt + 2; }));
    EXPECT_EQ(first.inputCalls, stoppedAt);

    ASSERT_TRUE(server.setSinkVolumes("quor_out", { 0.5, 1.0 }));
    ASSERT_TRUE(waitUntil([&] { return second.heard(1, AudioDevicePropertyVolumeDecibels); }));
    AudioHardware::waitForNotifications();
    EXPECT_FALSE(first.heard(1, AudioDevicePropertyVolumeDecibels));

    second.Stop();
    second.TearDown();
}

TEST(SHCDeviceManager, DevicesDefaultsAndTheHardwareListener)
{
    PulseServer server({ { "quor_a", "Quor A", 2, 44100 }, { "quor_b", "Quor B", 2, 48000 } });
    ASSERT_TRUE(server.running()) << server.log();
    const AudioDeviceID a = deviceSideAwaitDevice("quor_a"), b = deviceSideAwaitDevice("quor_b");

    struct Manager : SHCDeviceManager {
        std::mutex mutex;
        std::vector<AudioPropertyID> heard;
        void PropertyChanged(AudioPropertyID property) override
        {
            std::lock_guard lock(mutex);
            heard.push_back(property);
        }
        bool has(AudioPropertyID property)
        {
            std::lock_guard lock(mutex);
            return std::count(heard.begin(), heard.end(), property) > 0;
        }
    } manager;

    ASSERT_EQ(manager.GetNumberDevices(), 2u);
    EXPECT_EQ(manager.GetDevice(2u), AudioDeviceUnknown);
    AudioDeviceID devices[4] = { 7, 7, 7, 7 };
    uint32_t count = 0;
    manager.GetDevices(devices, count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(devices[0], 7u);
    count = 4;
    manager.GetDevices(devices, count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(manager.GetDevice(std::string("quor_b")), b);
    EXPECT_EQ(manager.GetDevice(std::string("quor_none")), AudioDeviceUnknown);
    EXPECT_EQ(SHCDeviceManager::GetDefaultOutputDevice(), a);
    EXPECT_EQ(SHCDeviceManager::GetDefaultSystemOutputDevice(), a);
    EXPECT_EQ(SHCDeviceManager::GetDefaultInputDevice(), a); // its monitor
    EXPECT_EQ(
        deviceSideStatusOf([&] { manager.SetRunLoop(plat::RunLoop::main()); }), AudioHardwareIllegalOperationError);

    AudioHardware::waitForNotifications(); // the server's arrival told
    manager.Initialize();
    ASSERT_TRUE(server.setDefaultSink("quor_b"));
    ASSERT_TRUE(waitUntil([&] { return manager.has(AudioHardwarePropertyDefaultOutputDevice); }));
    EXPECT_EQ(SHCDeviceManager::GetDefaultOutputDevice(), b);
    manager.TearDown();
}

TEST(AUDeviceMonitors, DefaultOutputChangesAndTheDefaultInputDyingAndComingBack)
{
    // No sinks: once its source goes the server has no input at all.
    PulseServer server({ { "quor_a", "Quor A", 2, 44100 }, { "quor_b", "Quor B", 2, 44100 } },
        { { "quor_mic", "Quor Mic", 1, 16000 } });
    ASSERT_TRUE(server.running()) << server.log();
    AUOutputDeviceMonitor* output = AUOutputDeviceMonitor::GetSharedInstance();
    AUInputDeviceMonitor* input = AUInputDeviceMonitor::GetSharedInstance();
    const AudioDeviceID b = deviceSideAwaitDevice("quor_b");
    ASSERT_TRUE(waitUntil([&] { return output->IsAlive() && input->IsAlive(); }));
    EXPECT_FALSE(output->IsInHogMode());
    EXPECT_FALSE(output->CopyHogProcessName().has_value());

    AudioHardware::waitForNotifications(); // the server's arrival told
    Posts outputPosts, inputPosts;
    Observing watchOutput(outputPosts, AUAudioOutputDeviceObject);
    Observing watchInput(inputPosts, AUAudioInputDeviceObject);
    // Another listener of the same default (a default device object an earlier test made) posts
    // under the same object, and may post before the monitor has heard: each wait is for the
    // post and the monitor's own state together.
    ASSERT_TRUE(server.setDefaultSink("quor_b"));
    EXPECT_TRUE(waitUntil([&] {
        return outputPosts.has(AUAudioDidChangeNotification, AUAudioOutputDeviceObject) && output->GetDeviceID() == b;
    }));
    EXPECT_FALSE(outputPosts.anyUserInfo());
    EXPECT_FALSE(inputPosts.has(AUAudioDidChangeNotification, AUAudioInputDeviceObject));

    // The input side falls back to a sink's monitor while sinks remain: remove them all first.
    ASSERT_TRUE(server.removeSink("quor_a"));
    ASSERT_TRUE(server.removeSink("quor_b"));
    EXPECT_TRUE(waitUntil(
        [&] { return outputPosts.has(AUAudioDidDieNotification, AUAudioOutputDeviceObject) && !output->IsAlive(); }));
    ASSERT_TRUE(server.removeSource("quor_mic"));
    EXPECT_TRUE(waitUntil(
        [&] { return inputPosts.has(AUAudioDidDieNotification, AUAudioInputDeviceObject) && !input->IsAlive(); }));

    ASSERT_TRUE(server.addSource({ "quor_mic2", "Quor Mic 2", 1, 16000 }));
    EXPECT_TRUE(waitUntil(
        [&] { return inputPosts.has(AUAudioDidReviveNotification, AUAudioInputDeviceObject) && input->IsAlive(); }));
    EXPECT_EQ(input->GetDeviceID(), deviceSideAwaitDevice("quor_mic2"));
}

TEST(AUDevice, TheDefaultDevicesRepostTheirSidesChanges)
{
    PulseServer server({ { "quor_a", "Quor A", 2, 44100 }, { "quor_b", "Quor B", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    AUInputDevice* in = AUDevice::defaultInputDevice();
    EXPECT_EQ(AUDevice::defaultInputDevice(), in);
    EXPECT_EQ(AUInputDevice::defaultInputDevice(), in);
    EXPECT_EQ(in->deviceIdentifier(), static_cast<const char*>(AUAudioInputDeviceObject));
    AUOutputDevice* out = AUDevice::defaultOutputDevice();
    EXPECT_EQ(out->deviceIdentifier(), static_cast<const char*>(AUAudioOutputDeviceObject));
    ASSERT_TRUE(waitUntil([&] { return out->isAlive(); }));
    EXPECT_TRUE(out->isAccessible());
    EXPECT_FALSE(out->isInHogMode());
    EXPECT_FALSE(out->hogProcessName().has_value());

    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> heard; // name, with user info
    int token = 0;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(
        &token,
        [&](const Notification& n) {
            std::lock_guard lock(mutex);
            heard.emplace_back(n.name(), !n.userInfo().isNull());
        },
        {}, out);
    auto heardChange = [&] {
        std::lock_guard lock(mutex);
        for (const auto& [name, info] : heard)
            if (name == AUDeviceDidChangeNotification) return !info;
        return false;
    };

    AudioHardware::waitForNotifications(); // the server's arrival told
    out->enableNotifications();
    out->enableNotifications(); // nothing new
    // Every monitor of the output side posts its changes (the combined monitor, once a
    // default-following input device made it, as well as the output's own): the device reposts
    // each post once.
    struct PostCounter {
        std::atomic<int> count { 0 };
        PostCounter()
        {
            CANotificationCenter::GetDefaultCenter().AddObserver(
                this, [](void* self, const CANotification&) { ++static_cast<PostCounter*>(self)->count; },
                std::string(AUAudioDidChangeNotification), AUAudioOutputDeviceObject);
        }
        ~PostCounter()
        {
            CANotificationCenter::GetDefaultCenter().RemoveObserver(
                this, std::string(AUAudioDidChangeNotification), AUAudioOutputDeviceObject);
        }
    } posted;
    ASSERT_TRUE(server.setDefaultSink("quor_b"));
    ASSERT_TRUE(waitUntil(heardChange));
    AudioHardware::waitForNotifications();
    {
        std::lock_guard lock(mutex);
        EXPECT_GE(posted.count.load(), 1);
        EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                      [](const auto& entry) { return entry.first == AUDeviceDidChangeNotification; }),
            posted.count.load());
        heard.clear();
    }

    // Disabled: changes are no longer posted again.
    out->disableNotifications();
    ASSERT_TRUE(server.setDefaultSink("quor_a"));
    ASSERT_TRUE(
        waitUntil([&] { return SHCDeviceManager::GetDefaultOutputDevice() == deviceSideAwaitDevice("quor_a"); }));
    AudioHardware::waitForNotifications();
    center.removeObserver(&token);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(heard.empty());
}

namespace {

// Follows the default input and counts its input buffers and what happened to it.
struct FollowingInput : AUDefaultInputDevice {
    std::atomic<int> inputCalls { 0 }, deaths { 0 }, revivals { 0 };
    void IOProc(const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*, AudioBufferList*,
        const AudioTimeStamp*) override
    {
        if (input && input->mNumberBuffers) ++inputCalls;
    }
    void DeviceDidDie() override { ++deaths; }
    void DeviceDidRevive() override { ++revivals; }
};

} // namespace

TEST(AUDefaultDevice, FollowsTheDefaultInputAsFarAsItWasRunning)
{
    PulseServer server({}, { { "quor_one", "Quor One", 2, 44100 }, { "quor_two", "Quor Two", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    const AudioDeviceID one = deviceSideAwaitDevice("quor_one"), two = deviceSideAwaitDevice("quor_two");
    ASSERT_TRUE(waitUntil([&] { return SHCDeviceManager::GetDefaultInputDevice() == one; }));
    AudioHardware::waitForNotifications();

    // Initialised, not started: it moves to the new default and stays unstarted.
    {
        FollowingInput device;
        EXPECT_EQ(device.GetDeviceID(), one);
        device.Initialize();
        ASSERT_TRUE(server.setDefaultSource("quor_two"));
        ASSERT_TRUE(waitUntil([&] { return device.GetDeviceID() == two; }));
        AudioHardware::waitForNotifications();
        EXPECT_TRUE(device.IsInitialized());
        EXPECT_FALSE(device.IsStarted());
        EXPECT_TRUE(device.IsIOProcInstalled());
        EXPECT_GE(device.deaths, 1);
        EXPECT_EQ(device.inputCalls, 0);
        device.TearDown();
    }

    // Started: it records from each default in turn, and after the last source went, from the
    // one that comes back.
    FollowingInput device;
    EXPECT_EQ(device.GetDeviceID(), two);
    device.Initialize();
    device.Start();
    ASSERT_TRUE(waitUntil([&] { return device.inputCalls > 2; }));
    ASSERT_TRUE(server.setDefaultSource("quor_one"));
    ASSERT_TRUE(waitUntil([&] { return device.GetDeviceID() == one; }));
    AudioHardware::waitForNotifications();
    EXPECT_TRUE(device.IsStarted());
    int calls = device.inputCalls;
    ASSERT_TRUE(waitUntil([&] { return device.inputCalls > calls + 2; }));

    ASSERT_TRUE(server.removeSource("quor_two"));
    ASSERT_TRUE(server.removeSource("quor_one"));
    ASSERT_TRUE(waitUntil([&] { return device.GetDeviceID() == 0; }));
    AudioHardware::waitForNotifications();
    EXPECT_FALSE(device.IsStarted());
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_TRUE(device.WillRestartOnRevival());
    EXPECT_TRUE(device.WillInitializeOnRevival());

    ASSERT_TRUE(server.addSource({ "quor_three", "Quor Three", 2, 44100 }));
    const AudioDeviceID three = deviceSideAwaitDevice("quor_three");
    ASSERT_TRUE(waitUntil([&] { return device.GetDeviceID() == three; }));
    AudioHardware::waitForNotifications();
    EXPECT_TRUE(device.IsStarted());
    EXPECT_FALSE(device.WillRestartOnRevival());
    calls = device.inputCalls;
    ASSERT_TRUE(waitUntil([&] { return device.inputCalls > calls + 2; }));

    device.Stop();
    device.TearDown();
}

TEST(AUDefaultDevice, ARunningDeviceOutlivesItsServerAndRecordsFromTheNextOne)
{
    const std::initializer_list<quortest::PulseDeviceSpec> noSinks {};
    const std::initializer_list<quortest::PulseDeviceSpec> mic { { "quor_mic", "Quor Mic", 2, 44100 } };
    auto server = std::make_unique<PulseServer>(noSinks, mic);
    ASSERT_TRUE(server->running()) << server->log();
    ASSERT_TRUE(
        waitUntil([&] { return SHCDeviceManager::GetDefaultInputDevice() == deviceSideAwaitDevice("quor_mic"); }));
    // The server's arrival is still being told: a device set up meanwhile would be re-evaluated
    // under its owner's feet (the owner and the notification thread do not take turns).
    AudioHardware::waitForNotifications();
    FollowingInput device;
    device.Initialize();
    device.Start();
    ASSERT_TRUE(waitUntil([&] { return device.inputCalls > 2; }));

    // The server dies under the running stream: no crash, no hang; the stream ends.
    server->crash();
    ASSERT_TRUE(waitUntil([&] { return !AudioHardware::isConnected(); }));
    AudioHardware::waitForNotifications();
    int calls = device.inputCalls;
    server.reset();

    // A server comes back with the device: it records again.
    server = std::make_unique<PulseServer>(noSinks, mic);
    ASSERT_TRUE(server->running()) << server->log();
    ASSERT_TRUE(waitUntil(
        [&] { return device.GetDeviceID() == deviceSideAwaitDevice("quor_mic") && device.inputCalls > calls + 2; }));
    AudioHardware::waitForNotifications(); // each monitor of the side has had its say
    EXPECT_TRUE(device.IsStarted());
    device.Stop();
    device.TearDown();
}
