// The distributed centre on the session bus: what another process receives, what this process
// hears from other connections, hostile signals, and the process without a bus.
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Thread.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/SpawnProgram.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using plat::DistributedNotification;
using plat::DistributedNotificationCenter;
using plat::Value;
using testsupport::ChildGuard;
using testsupport::waitForChild;

namespace {

// A file that cannot be opened gives an empty string, so the caller's comparison fails and shows
// it.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The searched text must not be
// empty, or the search would never move on.
size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// A bus connection of the test's own, apart from the one the centre shares with the process: its
// signals come from another sender, as another program's would.
class SecondConnection {
public:
    SecondConnection()
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Without a session bus connection_ stays null, which operator bool reports.
        if (!address) return;
        // This opens a new connection, where g_bus_get_sync() would return the one shared by the
        // process. The message bus flag makes GLib register with the bus, which gives the
        // connection its own unique name.
        connection_ = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
    }
    ~SecondConnection()
    {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    explicit operator bool() const { return connection_ != nullptr; }

    // Emits the signal with any parameters (floating references are taken).
    void emit(GVariant* parameters)
    {
        // The null destination makes it a broadcast, so it reaches each connection that subscribed
        // to it.
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/quorvane/Notifications", "org.quorvane.Notifications",
            "Posted", parameters, nullptr);
        // Emitting only queues the message; the flush writes it out before the test goes on.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }
    void emit(const std::string& name, const std::string& object, const std::vector<uint8_t>& payload)
    {
        // The @ takes a value that is already built, here the byte array, whose elements are 1
        // byte each.
        emit(g_variant_new("(ss@ay)", name.c_str(), object.c_str(),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, payload.data(), payload.size(), 1)));
    }

private:
    GDBusConnection* connection_ = nullptr;
};

// Makes sure that every signal this process sent has come back from the bus and been handled:
// the bus answers a call only after it has routed what the caller sent before, so the fence sent
// by the second connection after that answer arrives after our own echoes.
void drainOwnEchoes(SecondConnection& second)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    // The posts have to be sent before the GetId call, or its answer would prove nothing about
    // them.
    center.flushForTesting();
    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(own);
    // What the bus answers is of no interest, only that it has answered: the call blocks until
    // then.
    GVariant* reply = g_dbus_connection_call_sync(own, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    // Gives back the reference just taken; the shared connection itself stays open for the centre.
    g_object_unref(own);
    bool fenced = false;
    char key = 0;
    // The address of the local key identifies this observer, apart from those of the test.
    center.addObserver(
        &key, [&](const DistributedNotification&) { fenced = true; }, "quortest.bus.Fence", std::nullopt);
    second.emit("quortest.bus.Fence", "", {});
    // An EXPECT, so that the removal below is reached even when the fence does not arrive. The
    // observer refers to locals and must not outlive them.
    EXPECT_TRUE(quortest::runMainUntil([&] { return fenced; }));
    center.removeObserver(&key);
}

// Records what one registration hears: how often, how often off the main thread, and the latest
// notification.
struct Heard {
    int count = 0;
    int offMainThread = 0;
    DistributedNotification last;
    void operator()(const DistributedNotification& notification)
    {
        ++count;
        offMainThread += !plat::Thread::isMainThread();
        last = notification;
    }
};

// Gives each test a second bus connection and registers its observers under the fixture's own
// address, so that one call in TearDown() removes them all.
class DistributedNotificationBus : public testing::Test {
protected:
    void SetUp() override
    {
        // The skip also returns from SetUp(), so a machine without a bus does not fail on the next
        // line.
        if (!DistributedNotificationCenter::defaultCenter().isConnectedToBus()) GTEST_SKIP() << "no session bus";
        ASSERT_TRUE(second);
    }
    void TearDown() override { DistributedNotificationCenter::defaultCenter().removeObserver(this); }
    // Keeps a reference to heard, which must live until the main loop has run for the last time in
    // the test. A missing name or object matches any.
    void observe(Heard& heard, std::optional<std::string> name, std::optional<std::string> object = std::nullopt)
    {
        DistributedNotificationCenter::defaultCenter().addObserver(
            this, [&heard](const DistributedNotification& n) { heard(n); }, std::move(name), std::move(object));
    }

    SecondConnection second;
};

} // namespace

// Posts twice, once with everything and once with a name only, and compares what a listener
// process wrote down with what was posted. The first post must also reach this process's own
// observer, but not again when its signal comes back.
TEST_F(DistributedNotificationBus, APostReachesAnotherProcessAndTheOwnObserverOnce)
{
    testsupport::TemporaryFolder folder;
    const auto ready = folder.path / "ready", output = folder.path / "out.xml";
    const pid_t listener = testsupport::spawnProgram(
        { QUOR_BUS_LISTENER, "--count", "2", "--ready", ready.string() }, {}, output.string());
    ASSERT_NE(listener, 0);
    ChildGuard guard { listener };
    // The bus does not keep signals for late subscribers, so nothing may be posted before the
    // listener reports that it is ready.
    ASSERT_TRUE(quortest::waitUntil([&] { return std::filesystem::exists(ready); }));

    Heard heard;
    observe(heard, "quortest.bus.Completed");
    // Covers nesting, raw bytes and text beyond ASCII. The length 2 is needed because the data
    // begins with a zero byte, where a plain C string would end.
    const Value info = Value::dict({ { "KXProductUpdates", Value::array({ Value::dict({ { "KXVersion", "2.0" } }) }) },
        { "data", plat::Data(std::string_view("\x00\xFF", 2)) }, { "text", "caf\xC3\xA9" } });
    auto& center = DistributedNotificationCenter::defaultCenter();
    center.postNotificationName("quortest.bus.Completed", "com.quorvane.updater", info);
    center.postNotificationName("quortest.bus.Started");
    // A post from the main thread is heard before it returns; the main loop has not run yet.
    EXPECT_EQ(heard.count, 1);
    ASSERT_EQ(waitForChild(listener), 0);
    // The child has ended and been waited for, so its pid may be given to another process; the
    // guard must not keep it.
    guard.pid = 0;

    // Two records, as the other process read them off the bus.
    const std::string text = readFile(output);
    // The output is two XML documents, one after the other; the first ends right after its closing
    // tag.
    const size_t split = text.find("</plist>") + std::string("</plist>").size();
    const std::string firstText = text.substr(0, split), secondText = text.substr(split);
    const Value first
        = plat::PropertyList::readXML(std::span(reinterpret_cast<const uint8_t*>(firstText.data()), firstText.size()));
    const Value later = plat::PropertyList::readXML(
        std::span(reinterpret_cast<const uint8_t*>(secondText.data()), secondText.size()));
    EXPECT_EQ(first,
        Value::dict(
            { { "name", "quortest.bus.Completed" }, { "object", "com.quorvane.updater" }, { "userInfo", info } }))
        << text;
    // A post without an object is read as an empty string, and one without user info has no
    // userInfo entry at all.
    EXPECT_EQ(later, Value::dict({ { "name", "quortest.bus.Started" }, { "object", "" } })) << text;

    // The post's own signal came back from the bus and was not heard a second time.
    drainOwnEchoes(second);
    EXPECT_EQ(heard.count, 1);
    EXPECT_EQ(heard.offMainThread, 0);
    EXPECT_EQ(heard.last.userInfo, info);
}

TEST_F(DistributedNotificationBus, ALocalPostIsHeardHereAndByNoOtherProcess)
{
    testsupport::TemporaryFolder folder;
    const auto ready = folder.path / "ready", output = folder.path / "out.xml";
    // The listener ends after one record, so whichever signal reaches it first is the one it
    // writes.
    const pid_t listener = testsupport::spawnProgram(
        { QUOR_BUS_LISTENER, "--count", "1", "--ready", ready.string() }, {}, output.string());
    ASSERT_NE(listener, 0);
    ChildGuard guard { listener };
    ASSERT_TRUE(quortest::waitUntil([&] { return std::filesystem::exists(ready); }));

    Heard heard;
    observe(heard, "quortest.bus.LocalOnly");
    auto& center = DistributedNotificationCenter::defaultCenter();
    center.postNotificationNameLocally("quortest.bus.LocalOnly", "id", Value::dict({ { "a", 1 } }));
    EXPECT_EQ(heard.count, 1);
    EXPECT_EQ(heard.last.object, "id");
    // The other process's one record is the post made after it.
    center.postNotificationName("quortest.bus.AfterTheLocalOne");
    // Had the local post gone out, it would have used up the single record and the later post
    // would be absent.
    ASSERT_EQ(waitForChild(listener), 0);
    guard.pid = 0;
    const std::string text = readFile(output);
    EXPECT_EQ(occurrences(text, "quortest.bus.LocalOnly"), 0u) << text;
    EXPECT_EQ(occurrences(text, "quortest.bus.AfterTheLocalOne"), 1u) << text;
}

TEST_F(DistributedNotificationBus, APostFromAnotherThreadIsHeardOnceOnTheMainThread)
{
    Heard heard;
    observe(heard, "quortest.bus.Thread");
    // Joining at once shows that the post does not wait for the main thread, which is blocked
    // here.
    std::thread([] {
        DistributedNotificationCenter::defaultCenter().postNotificationName(
            "quortest.bus.Thread", "worker", Value::dict({ { "ok", true } }));
    }).join();
    // The delivery needs the main loop to run. The echo from the bus, drained next, must not raise
    // the count to 2.
    ASSERT_TRUE(quortest::runMainUntil([&] { return heard.count == 1; }));
    drainOwnEchoes(second);
    EXPECT_EQ(heard.count, 1);
    EXPECT_EQ(heard.offMainThread, 0);
    EXPECT_EQ(heard.last.object, "worker");
}

TEST_F(DistributedNotificationBus, SignalsOfAnotherConnectionReachObserversByNameAndObject)
{
    // The first signal matches all three filters and the second only the name, so the counts are
    // 2, 1 and 1.
    Heard byName, byObject, byBoth;
    observe(byName, "quortest.bus.Remote");
    observe(byObject, std::nullopt, "remote-id");
    observe(byBoth, "quortest.bus.Remote", "remote-id");
    const Value info = Value::dict({ { "step", 3 } });
    second.emit("quortest.bus.Remote", "remote-id", *plat::encodeDistributedPayload(info));
    // An empty payload is accepted and still delivered.
    second.emit("quortest.bus.Remote", "elsewhere", {});
    ASSERT_TRUE(quortest::runMainUntil([&] { return byName.count == 2; }));
    drainOwnEchoes(second);
    EXPECT_EQ(byObject.count, 1);
    EXPECT_EQ(byBoth.count, 1);
    EXPECT_EQ(byBoth.last.userInfo, info);
    EXPECT_EQ(byName.offMainThread + byObject.offMainThread + byBoth.offMainThread, 0);
}

// Sends six malformed signals, each wrong in its own way, followed by a good one. None of the six
// may reach an observer, and together they may write one line to the log.
TEST_F(DistributedNotificationBus, HostileSignalsAreDroppedWithOneLogLine)
{
    Heard heard;
    // With no filter this observer hears everything, the fence included, which is why one
    // notification is expected at the end.
    observe(heard, std::nullopt);
    // A well-formed property list, but its root is an array where user info is a dictionary.
    const std::vector<uint8_t> arrayRoot = [] {
        plat::Data data = plat::PropertyList::writeBinary(Value::array({ 1, 2, 3 }));
        return std::vector<uint8_t>(data.span().begin(), data.span().end());
    }();
    std::vector<uint8_t> truncated = *plat::encodeDistributedPayload(Value::dict({ { "key", "value" } }));
    // Cuts off the end and leaves the beginning intact.
    truncated.resize(truncated.size() - 9);

    // The log is written while signals are being handled, so the capture has to last until the
    // fence has been heard.
    testing::internal::CaptureStderr();
    // The byte array is missing here; the next signal has it but adds a number after it.
    second.emit(g_variant_new("(ss)", "quortest.bus.Hostile", "wrong signature"));
    second.emit(g_variant_new(
        "(ss@ayi)", "quortest.bus.Hostile", "", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1), 7));
    second.emit("quortest.bus.Hostile", "9 MiB", std::vector<uint8_t>(9 * 1024 * 1024, 'x'));
    second.emit("quortest.bus.Hostile", "array root", arrayRoot);
    second.emit("quortest.bus.Hostile", "truncated", truncated);
    // One character over the limit. Its empty payload would be accepted, so the name is the only
    // reason to drop it.
    second.emit(std::string(DistributedNotificationCenter::maximumNameLength + 1, 'n'), "long name", {});
    // The fence comes from the same connection as the six signals, and the bus keeps the order of
    // one sender, so hearing it means that they have been dealt with.
    drainOwnEchoes(second);
    const std::string log = testing::internal::GetCapturedStderr();

    // Only the fence got through.
    EXPECT_EQ(heard.count, 1);
    EXPECT_EQ(heard.last.name, "quortest.bus.Fence");
    EXPECT_EQ(occurrences(log, "dropped a notification"), 1u) << log;
}

// Run in a child whose DBUS_SESSION_BUS_ADDRESS is empty (below): the centre stays in-process.
TEST(DistributedNotificationNoBus, DISABLED_PostsStayInProcess)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    EXPECT_FALSE(center.isConnectedToBus());
    int heard = 0;
    char key = 0;
    center.addObserver(
        &key, [&](const DistributedNotification&) { ++heard; }, "quortest.nobus.Post", std::nullopt);
    center.postNotificationName("quortest.nobus.Post", "id", Value::dict({ { "a", 1 } }));
    // The first post is heard during the call; this one, from another thread, waits for the main
    // loop, which brings the count to 2.
    std::thread([&] { center.postNotificationName("quortest.nobus.Post"); }).join();
    EXPECT_TRUE(quortest::runMainUntil([&] { return heard == 2; }));
    center.removeObserver(&key);
}

// Uses a new process because defaultCenter() is shared by the whole program and may already be
// connected here.
TEST(DistributedNotificationNoBus, WithoutABusPostsAreDeliveredInProcessAndOneLineIsLogged)
{
    testsupport::TemporaryFolder folder;
    const auto output = folder.path / "child.txt";
    // Starts this same test program again. The filter selects only the disabled test, so the child
    // does not start a child of its own.
    const pid_t child = testsupport::spawnProgram(
        { std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
            "--gtest_filter=DistributedNotificationNoBus.DISABLED_*" },
        { "DBUS_SESSION_BUS_ADDRESS=" }, output.string());
    ASSERT_NE(child, 0);
    const int status = waitForChild(child);
    const std::string text = readFile(output);
    EXPECT_EQ(status, 0) << text;
    // A filter that matched nothing would also end with status 0; this line proves that the test
    // really ran.
    EXPECT_EQ(occurrences(text, "[  PASSED  ] 1 test"), 1u) << text;
    // The child posts twice, but the missing bus is logged once.
    EXPECT_EQ(occurrences(text, "no session bus"), 1u) << text;
}
