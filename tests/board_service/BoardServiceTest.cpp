// Pinhost's service and the core's board client across processes, on a session bus of their own:
// the client launches the server (a service over a board the test plays), a second client process
// shares the device, and the test speaks to both over the bus.
#include "deckcore/library/KXDistantArduinoDevice.h"
#include "platform/foundation/EmbeddedBundleInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Task.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/ObjectChannel.h"
#include "platform/runtime/Exception.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/FirmataBoard.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/SpawnProgram.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using plat::ChannelArguments;
using plat::ChannelObjectReference;

// The played board answers under the server's own connection name, so this reference reaches
// whichever server process owns that name now, also after one was killed and another launched.
const ChannelObjectReference kBoard { PinhostConnectionName, "/org/quorvane/test/Board" };

plat::ObjectChannel& bus() { return *plat::ObjectChannel::sessionChannel(); }

// An empty result means that the call failed, so the result is tested before a reply is read, even
// for "()", which carries no values. Reply types are D-Bus signatures: "(biq)" is a boolean, an
// int32 and a uint16. Arguments have to be of the exact integer types too, which is why callers
// write int32_t(1) or uint8_t(13).
std::optional<ChannelArguments> call(const ChannelObjectReference& target, const std::string& interfaceName,
    const std::string& member, const ChannelArguments& arguments, const std::string& replyType,
    plat::ChannelCallError* error = nullptr)
{
    return bus().call(target, interfaceName, member, arguments, replyType, 5, error);
}

// The record grows with each write to the board: "d13m1 d13v1 " is mode 1 and then value 1 on
// digital pin 13. The text for a failed call makes a comparison fail readably where reading an
// empty reply would throw.
std::string boardRecord()
{
    auto reply = call(kBoard, "org.quorvane.test.Board", "record", {}, "(s)");
    return reply ? std::get<std::string>((*reply)[0]) : "(no board)";
}

// Plays a change that starts on the board's side. The mode is sent as an int32 to fit the call's
// signature. A failed assertion here leaves only this helper, and the test that called it goes on.
void boardReports(bool digital, int mode, uint16_t value, uint8_t pin)
{
    ASSERT_TRUE(call(kBoard, "org.quorvane.test.Board", "report", { digital, int32_t(mode), value, pin }, "()"));
}

// One more client process. Its bus name is made from the same name that it gets on its command
// line, so two helpers alive together need different names.
struct Helper {
    std::string name;
    pid_t pid = 0;
    ChannelObjectReference control() const { return { "org.quorvane.test." + name, "/org/quorvane/test/Client" }; }
    // What that client was told so far, as text: "d13=1/0@" and a time is digital pin 13 with mode
    // 1 and value 0, set at that time.
    std::string heard() const
    {
        auto reply = call(control(), "org.quorvane.test.Client", "heard", {}, "(s)");
        return reply ? std::get<std::string>((*reply)[0]) : "(gone)";
    }
};

// The server lives as long as some client holds the device, so a test controls its life through
// the device and the helpers. Both must be let go at the end, or the next test would meet a server
// with an old board record.
class BoardServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(plat::ObjectChannel::sessionChannel(), nullptr) << "the board tests need a session bus";
        // This has to come before a test asks for the default device, since that request launches
        // the server.
        KXDistantArduinoDevice::setPinhostExecutablePathForTesting(QUOR_PINHOST_TEST_HOST);
    }
    void TearDown() override
    {
        // This process's hold goes as well as the helpers'; while one is left, the connection name
        // keeps its owner and the wait below fails.
        device = nullptr;
        // Each helper is told to release before it is waited for. A test that has ended a helper
        // itself must take it off the list, or it would be called and waited for a second time.
        for (Helper& helper : helpers) {
            call(helper.control(), "org.quorvane.test.Client", "release", {}, "()");
            testsupport::waitForChild(helper.pid);
        }
        // Each test starts from no server.
        EXPECT_TRUE(quortest::runMainWatching([] { return bus().ownerOfName(PinhostConnectionName).empty(); }));
        // An empty path brings back the one in the core's resources, which the PinhostProgram test
        // expects to find.
        KXDistantArduinoDevice::setPinhostExecutablePathForTesting({});
    }

    // The default device, connected to a freshly launched server.
    void connect()
    {
        device = plat::objectCast<KXDistantArduinoDevice>(KXArduinoDevice::defaultDevice());
        ASSERT_TRUE(device);
        // The start notice arrives through the main loop, so the loop has to turn for the status
        // to leave searching.
        ASSERT_TRUE(quortest::runMainWatching([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
    }

    // The result refers into the helpers vector: starting another helper or clearing the vector
    // can leave it dangling, so use it before either.
    Helper& startHelper(const std::string& name)
    {
        Helper helper { name, testsupport::spawnProgram({ QUOR_BOARD_CLIENT_HELPER, name }, {}) };
        EXPECT_GT(helper.pid, 0);
        helpers.push_back(helper);
        // Until the helper owns its name, calls to control() would find nobody there.
        EXPECT_TRUE(quortest::runMainWatching([&] { return !bus().ownerOfName("org.quorvane.test." + name).empty(); }));
        return helpers.back();
    }

    plat::Ref<KXDistantArduinoDevice> device;
    std::vector<Helper> helpers;
};

TEST_F(BoardServiceTest, FirstDeviceLaunchesTheServerAndAnswersAtOnce)
{
    device = plat::objectCast<KXDistantArduinoDevice>(KXArduinoDevice::defaultDevice());
    ASSERT_TRUE(device);
    // Answered before the server could start: searching, every pin unknown.
    EXPECT_EQ(device->connectionStatus(), KXArduinoStatusSearching);
    // Either out pointer may be null when only the answer itself matters.
    EXPECT_FALSE(device->getModeValueForDigitalPin(nullptr, nullptr, 13));
    EXPECT_TRUE(KXDistantArduinoDevice::isWaitingForPinhost());
    // A pin set meanwhile is kept with its time and posted here...
    int posted = 0;
    // The counter's address serves as the observer's key. The block holds a reference to the
    // counter, so the observer is removed before the test returns.
    plat::NotificationCenter::defaultCenter().addObserver(
        &posted, [&](const plat::Notification&) { ++posted; }, KXArduinoDevicePinStateDidChangeNotification,
        device.get());
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    EXPECT_EQ(posted, 1);
    const uint64_t time = device->digitalPinStateTime(13);
    EXPECT_GT(time, 0u);
    // ...and pushed once the start notice connects us.
    ASSERT_TRUE(quortest::runMainWatching([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
    EXPECT_FALSE(KXDistantArduinoDevice::isWaitingForPinhost());
    // The pin set while there was no server arrives as a mode followed by a value, just as one set
    // while connected does.
    EXPECT_EQ(boardRecord(), "d13m1 d13v1 ");
    plat::NotificationCenter::defaultCenter().removeObserver(&posted);
}

TEST_F(BoardServiceTest, TwoClientsShareOneProxyAndSettingsCarryTheirTime)
{
    connect();
    Helper& other = startHelper("B1");
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    EXPECT_EQ(boardRecord(), "d13m1 d13v1 ");
    const uint64_t time = device->digitalPinStateTime(13);
    // The time is the one this process gave the setting. Finding the same number in the other
    // client's log shows that it travels along and is not stamped anew on the way.
    const std::string expected = "d13=1/1@" + std::to_string(time) + " ";
    EXPECT_TRUE(quortest::runMainWatching([&] { return other.heard() == expected; })) << other.heard();

    // Straight to the proxy: an older time is dropped (nothing to the board, nothing relayed),
    // an equal one applied and relayed.
    const ChannelObjectReference proxy = *device->deviceProxyReference();
    // The call succeeds although its setting is dropped, so only the record can tell: had the
    // value 0 been applied, "d13v0 " would follow.
    ASSERT_TRUE(call(proxy, KXPinhostWire::deviceInterface, "setModeValueForDigitalPinWithChangeTime",
        { int32_t(1), uint16_t(0), uint8_t(13), time - 1 }, "()"));
    EXPECT_EQ(boardRecord(), "d13m1 d13v1 ");
    ASSERT_TRUE(call(proxy, KXPinhostWire::deviceInterface, "setModeValueForDigitalPinWithChangeTime",
        { int32_t(1), uint16_t(0), uint8_t(13), time }, "()"));
    // Only the value is written this time, as the pin is already in mode 1.
    EXPECT_EQ(boardRecord(), "d13m1 d13v1 d13v0 ");
    const std::string after = expected + "d13=1/0@" + std::to_string(time) + " ";
    EXPECT_TRUE(quortest::runMainWatching([&] { return other.heard() == after; })) << other.heard();
    // The equal-time relay reaches this client too (a change after its own setting).
    EXPECT_TRUE(quortest::runMainWatching([&] {
        // Starts at 9, neither the old value 1 nor the expected 0, so a read that leaves it
        // untouched cannot pass.
        uint16_t value = 9;
        return device->getModeValueForDigitalPin(nullptr, &value, 13) && value == 0;
    }));
}

TEST_F(BoardServiceTest, AnAnalogOnlyChangeRelaysDigitalWithoutThenAnalogWithStates)
{
    connect();
    std::vector<plat::Value> notices;
    plat::NotificationCenter::defaultCenter().addObserver(
        &notices, [&](const plat::Notification& n) { notices.push_back(n.userInfo()); },
        KXArduinoDevicePinStateDidChangeNotification, device.get());
    boardReports(false, KXArduinoPinModeAnalog, 600, 0);
    // One report gives two notices, the digital one first, so the test waits for both before it
    // looks at their order.
    ASSERT_TRUE(quortest::runMainWatching([&] { return notices.size() >= 2; }));
    // A notice without states may have no dictionary at all or an empty one.
    EXPECT_TRUE(!notices[0].isDictionary() || notices[0].asDictionary().empty());
    ASSERT_TRUE(notices[1][KXArduinoDeviceNotificationInfoAnalogPins].isArray());
    // Only the pin that changed is listed, not all analog pins.
    EXPECT_EQ(notices[1][KXArduinoDeviceNotificationInfoAnalogPins].asArray().size(), 1u);
    int mode = 0;
    uint16_t value = 0;
    EXPECT_TRUE(device->getModeValueForAnalogPin(&mode, &value, 0));
    EXPECT_EQ(mode, KXArduinoPinModeAnalog);
    EXPECT_EQ(value, 600);
    plat::NotificationCenter::defaultCenter().removeObserver(&notices);
}

TEST_F(BoardServiceTest, ARefusedSettingRaisesHereAndLeavesThePinAsItWas)
{
    connect();
    device->setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 4);
    const uint64_t time = device->digitalPinStateTime(4);
    // PWM on a pin that has none.
    try {
        // Pin 4 is already an input with a time of its own, so the checks after the refusal can
        // tell a restored state from one that was never set.
        device->setModeValueForDigitalPin(KXArduinoPinModePWM, 10, 4);
        ADD_FAILURE() << "not refused";
    } catch (const plat::Exception& refused) {
        EXPECT_EQ(refused.name(), plat::InternalInconsistencyException);
        EXPECT_EQ(refused.reason(),
            "Invalid parameter not satisfying: KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, value)");
    }
    int mode = -1;
    EXPECT_TRUE(device->getModeValueForDigitalPin(&mode, nullptr, 4));
    EXPECT_EQ(mode, KXArduinoPinModeInput);
    // The time has to stay as well: with the refused setting's later time, the pin would look
    // newer than anything the server knows of it.
    EXPECT_EQ(device->digitalPinStateTime(4), time);
    // The marker is back at rest, so the board's next report of that pin is taken.
    EXPECT_EQ(device->digitalPinBeingChanged(), 14);
    // Level 1 differs from the 0 set above, so the wait ends only when this report has come
    // through.
    boardReports(true, KXArduinoPinModeInput, 1, 4);
    EXPECT_TRUE(quortest::runMainWatching([&] {
        uint16_t value = 0;
        return device->getModeValueForDigitalPin(nullptr, &value, 4) && value == 1;
    }));
}

TEST_F(BoardServiceTest, BadCallsOverTheBusAreRefusedAndTheServerServesOn)
{
    connect();
    const ChannelObjectReference proxy = *device->deviceProxyReference();
    const std::string iface = KXPinhostWire::deviceInterface;
    // The two kinds of refusal differ in who refuses. Wrong types and unknown members fail in the
    // bus library, while the other cases reach the server's code and come back as an exception
    // with its reason.
    struct Case {
        const char* what;
        std::string member;
        ChannelArguments arguments;
        std::string replyType;
        const char* exception; // null: refused by the bus library (wrong types, unknown member)
    };
    const Case cases[] = {
        { "wrong types", "setModeValueForDigitalPinWithChangeTime", { std::string("13") }, "()", nullptr },
        { "unknown member", "format", {}, "()", nullptr },
        { "pin out of range", "setModeValueForDigitalPinWithChangeTime",
            { int32_t(1), uint16_t(1), uint8_t(200), uint64_t(1) }, "()",
            "Invalid parameter not satisfying: KXArduinoDigitalPinIsConfigurableWithModeAndValue(pin, mode, value)" },
        { "mode out of range", "setModeValueForAnalogPinWithChangeTime",
            { int32_t(7), uint16_t(1), uint8_t(0), uint64_t(1) }, "()",
            "Invalid parameter not satisfying: KXArduinoAnalogPinIsConfigurableWithModeAndValue(pin, mode, value)" },
        { "reading digital 14", "getModeValueForDigitalPin", { int32_t(0), uint16_t(0), uint8_t(14) }, "(biq)",
            "Pin is not configurable." },
    };
    for (const Case& c : cases) {
        plat::ChannelCallError error;
        EXPECT_FALSE(call(proxy, iface, c.member, c.arguments, c.replyType, &error)) << c.what;
        EXPECT_EQ(error.isException, c.exception != nullptr) << c.what;
        // The text of a refusal by the bus library is not compared, only that it is no exception.
        if (c.exception) {
            EXPECT_EQ(error.reason, c.exception) << c.what;
        }
    }
    // An observer that names another process's object is refused.
    auto reply = call({ PinhostConnectionName, KXPinhostWire::rootPath }, KXPinhostWire::pinhostInterface,
        "retainDefaultDeviceWithObserver", { ChannelObjectReference { ":1.9999", "/x" } }, "(b(so))");
    // Here the call itself succeeds, and the refusal is the leading false of the reply.
    ASSERT_TRUE(reply);
    EXPECT_FALSE(std::get<bool>((*reply)[0]));
    // A port that names no board answers no proxy.
    reply = call({ PinhostConnectionName, KXPinhostWire::rootPath }, KXPinhostWire::pinhostInterface,
        "retainDeviceWithSerialPortNameObserver",
        { std::string("/etc/passwd"), ChannelObjectReference { bus().uniqueName(), device->observerPath() } },
        "(b(so))");
    // The observer given is this client's real one, so the port name is the only ground for
    // refusing.
    ASSERT_TRUE(reply);
    EXPECT_FALSE(std::get<bool>((*reply)[0]));
    // Still serving.
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 12);
    // The record holds pin 12 alone, so none of the refused calls wrote to the board.
    EXPECT_EQ(boardRecord(), "d12m1 d12v1 ");
}

TEST_F(BoardServiceTest, AReleasedProxyAnswersAsNoBoard)
{
    connect();
    // Without this second client, the release below would end the server and leave nobody to
    // answer the calls that follow.
    startHelper("B2");
    // Copied out first, because the device that knows it is about to go.
    const ChannelObjectReference proxy = *device->deviceProxyReference();
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    device = nullptr; // this process lets go; the other client keeps the proxy alive
    auto status = call(proxy, KXPinhostWire::deviceInterface, "connectionStatus", {}, "(i)");
    ASSERT_TRUE(status);
    EXPECT_EQ(std::get<int32_t>((*status)[0]), KXArduinoStatusNoDevice);
    auto states = call(proxy, KXPinhostWire::deviceInterface, "digitalPinState", {}, "(ba{y(tqn)})");
    ASSERT_TRUE(states);
    EXPECT_FALSE(std::get<bool>((*states)[0]));
    // The largest possible time rules out that the setting is dropped for being older. The call
    // still succeeds, and the unchanged record shows that nothing was written.
    ASSERT_TRUE(call(proxy, KXPinhostWire::deviceInterface, "setModeValueForDigitalPinWithChangeTime",
        { int32_t(1), uint16_t(0), uint8_t(13), UINT64_MAX }, "()"));
    EXPECT_EQ(boardRecord(), "d13m1 d13v1 ");
}

TEST_F(BoardServiceTest, TheLastReleaseOrTheLastClientKilledEndsTheServerWithZero)
{
    // Both endings run in one test, each with a server of its own. The variable hides the system
    // call of the same name, hence ::kill below.
    for (bool kill : { false, true }) {
        connect();
        // Holding the task keeps it readable after the server has ended, when its exit status is
        // checked.
        plat::Ref<plat::Task> server(KXDistantArduinoDevice::launchedPinhost());
        ASSERT_TRUE(server);
        Helper& other = startHelper(kill ? "B3" : "B4");
        device = nullptr;
        EXPECT_TRUE(server->isRunning()) << "one client still holds the device";
        if (kill) {
            ::kill(other.pid, SIGKILL);
            testsupport::waitForChild(other.pid);
            // The helper has been waited for already, so TearDown must not find it. This also ends
            // the use of the reference to it.
            helpers.clear();
        } else {
            call(other.control(), "org.quorvane.test.Client", "release", {}, "()");
            testsupport::waitForChild(other.pid);
            helpers.clear();
        }
        ASSERT_TRUE(quortest::runMainWatching([&] { return !server->isRunning(); })) << "killed client: " << kill;
        // An end by a signal or a crash would also stop the server, so the reason is checked
        // together with the status.
        EXPECT_EQ(server->terminationReason(), plat::Task::TerminationReason::Exit);
        EXPECT_EQ(server->terminationStatus(), 0);
    }
}

TEST_F(BoardServiceTest, ASecondServerEndsAtOnceAndSilently)
{
    connect();
    int starts = 0;
    plat::DistributedNotificationCenter::defaultCenter().addObserver(
        &starts, [&](const plat::DistributedNotification&) { ++starts; }, std::string(PinhostDidStartNotification),
        std::nullopt, plat::NotificationSuspensionBehavior::DeliverImmediately);
    const std::string output = testing::TempDir() + "second-pinhost.txt";
    const pid_t second = testsupport::spawnProgram({ QUOR_PINHOST_TEST_HOST }, {}, output);
    // The file is read only after the process has ended, when its output is complete.
    EXPECT_EQ(testsupport::waitForChild(second), 0);
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "");
    // The first one still serves, and nobody heard a second start.
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    EXPECT_EQ(boardRecord(), "d13m1 d13v1 ");
    EXPECT_EQ(starts, 0);
    plat::DistributedNotificationCenter::defaultCenter().removeObserver(&starts);
    std::remove(output.c_str());
}

TEST_F(BoardServiceTest, AKilledServerIsLaunchedAgainAndGetsThePinsBack)
{
    connect();
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    // Keeping the first task alive also makes the later pointer comparison sound: a freed task's
    // address could be used again for the new one.
    plat::Ref<plat::Task> first(KXDistantArduinoDevice::launchedPinhost());
    ASSERT_TRUE(first);
    ::kill(first->processIdentifier(), SIGKILL);
    // The loss has to be seen first. Waiting for the connected status straight away would be met
    // by the old connection.
    ASSERT_TRUE(quortest::runMainWatching([&] { return device->connectionStatus() == KXArduinoStatusSearching; }));
    ASSERT_TRUE(quortest::runMainWatching([&] { return device->connectionStatus() == KXArduinoStatusConnected; }));
    EXPECT_NE(KXDistantArduinoDevice::launchedPinhost(), first.get());
    // The new server's board begins with an empty record, so these entries are the pins this
    // client pushed again.
    EXPECT_EQ(boardRecord(), "d13m1 d13v1 ");
}

// Needs neither a bus nor a server, so it runs without the fixture.
TEST(PinhostProgram, LivesInTheCoresResourcesAndCarriesItsBundleInformation)
{
    EXPECT_EQ(KXDistantArduinoDevice::pinhostExecutablePath(), QUOR_PINHOST_IN_FRAMEWORK);
    std::optional<plat::Dictionary> info = plat::embeddedBundleInfoOfExecutable(QUOR_PINHOST_IN_FRAMEWORK);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["CFBundleIdentifier"], plat::Value("com.velmora.quorvane.pinhost"));
    EXPECT_EQ((*info)["CFBundleName"], plat::Value("Pinhost"));
    // Files that are no executable, or carry no information, answer nothing.
    EXPECT_FALSE(plat::embeddedBundleInfoOfExecutable(QUOR_BOARD_CLIENT_HELPER));
    EXPECT_FALSE(plat::embeddedBundleInfoOfExecutable("/etc/hostname"));
    EXPECT_FALSE(plat::embeddedBundleInfoOfExecutable("/nonexistent"));
}

// The real Pinhost, launched from the core's resources, on the simulated board that the test-port
// seam shows it: settings reach the board, the board's reports reach this process, and the last
// release ends the server with 0 within 5 seconds.
TEST_F(BoardServiceTest, ThePinhostOfTheCoreDrivesAndWatchesASimulatedBoard)
{
    // Undoes what SetUp chose, so that the real program is launched.
    KXDistantArduinoDevice::setPinhostExecutablePathForTesting({});
    const std::string link = testing::TempDir() + "board-service-board0";
    quortest::FirmataBoard board(link);
    // The board's sketch left pin 2 an input (the simulated board reports only pins it holds as
    // inputs).
    board.presetPin(2, KXArduinoPinModeInput, 0);
    // The launched server inherits the environment as it is at launch, so the variable is set
    // before connecting. It is removed afterwards to keep it from programs started later.
    setenv("QUOR_SERIAL_TEST_PORTS", link.c_str(), 1);
    connect();
    unsetenv("QUOR_SERIAL_TEST_PORTS");
    device->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    device->setModeValueForDigitalPin(KXArduinoPinModePWM, 128, 9);
    device->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, 0);
    EXPECT_TRUE(quortest::runMainWatching([&] {
        return board.pinMode(13) == KXArduinoPinModeOutput && board.pinValue(13) == 1
            && board.pinMode(9) == KXArduinoPinModePWM && board.pinValue(9) == 128;
    }));
    board.setAnalogInput(0, 600);
    EXPECT_TRUE(quortest::runMainWatching([&] {
        int mode = -1;
        uint16_t value = 0;
        return device->getModeValueForAnalogPin(&mode, &value, 0) && mode == KXArduinoPinModeAnalog && value == 600;
    }));
    // An input pin reports its level.
    device->setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 2);
    // Firmata switches digital reporting on by ports of eight pins, and pin 2 belongs to port 0. A
    // level changed before reporting is on could go unreported.
    EXPECT_TRUE(quortest::runMainWatching([&] { return board.portReporting(0); }));
    board.setDigitalInput(2, true);
    EXPECT_TRUE(quortest::runMainWatching([&] {
        int mode = -1;
        uint16_t value = 0;
        return device->getModeValueForDigitalPin(&mode, &value, 2) && mode == KXArduinoPinModeInput && value == 1;
    }));
    // Taken before the device goes, so that the exit status can still be read.
    plat::Ref<plat::Task> server(KXDistantArduinoDevice::launchedPinhost());
    ASSERT_TRUE(server);
    device = nullptr;
    EXPECT_TRUE(quortest::runMainWatching([&] { return !server->isRunning(); }, {}, 5));
    EXPECT_EQ(server->terminationStatus(), 0);
}

} // namespace
