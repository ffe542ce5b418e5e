// The actions that reach past the stack, run against a desktop of the test's own: a session bus
// (the executable runs under dbus-run-session) with a file manager stand-in, desktop entries in
// the test's XDG folders, programs the test starts, and a sound server with a stereo null sink.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/library/KXCursorVolumeActions.h"
#include "deckcore/library/KXQuitActions.h"
#include "deckcore/library/KXShowInFinderAction.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/audio/OutputVolume.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The desktop of the whole run: GIO reads the XDG folders once per process, so they are set
// before anything asks, and the entries are written then.
struct TestDesktop {
    testsupport::TemporaryFolder folder { "quor-system-actions" };
    fs::path home, bin, probe;

    TestDesktop()
    {
        home = folder.path / "home";
        bin = folder.path / "bin";
        const fs::path data = folder.path / "data", config = folder.path / "config";
        fs::create_directories(home);
        fs::create_directories(bin);
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);

        // The program of "Quit Probe": a copy of sleep under a name of its own, so that the
        // processes running it are the test's only.
        probe = bin / "quor-quit-probe";
        std::error_code error;
        fs::copy_file(sleepProgram(), probe, error);
        fs::permissions(probe, fs::perms::owner_all, error);
        std::ofstream(data / "applications" / "quor-quit-probe.desktop")
            << "[Desktop Entry]\nType=Application\nName=Quit Probe\nExec=" << probe.string() << " 600\n";
    }

    static fs::path sleepProgram()
    {
        for (const char* candidate : { "/usr/bin/sleep", "/bin/sleep" })
            if (fs::exists(candidate)) return candidate;
        return {};
    }
};

TestDesktop& desktop()
{
    static TestDesktop* made = new TestDesktop(); // lives for the process; its folder goes at exit
    return *made;
}
// Made before main, so before any GIO lookup.
[[maybe_unused]] const bool desktopMade = (desktop(), true);
struct RemoveDesktopAtExit {
    ~RemoveDesktopAtExit() { delete &desktop(); }
} removeDesktopAtExit;

// Waits (without sleeping) for a child to end; answers the signal that ended it, 0 for an exit,
// -1 when it did not end within `seconds`.
int waitForEnd(pid_t pid, double seconds)
{
    int status = 0;
    const int descriptor = int(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor >= 0) {
        pollfd entry { descriptor, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, int(seconds * 1000));
        ::close(descriptor);
        if (ready != 1 || ::waitpid(pid, &status, 0) != pid) return -1;
    } else if (!quortest::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, seconds)) {
        return -1; // a kernel without process descriptors
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A file manager on the test's bus, served on a thread of its own (the action's call waits for
// the answer on the main thread): records the URIs of every ShowItems call.
class FileManagerStandIn {
public:
    FileManagerStandIn()
    {
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return started_; });
    }
    ~FileManagerStandIn()
    {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool owning() const { return owning_; }
    std::vector<std::vector<std::string>> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void serve()
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, false);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GDBusConnection* connection = address ? g_dbus_connection_new_for_address_sync(address,
                                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                          nullptr, nullptr, &error)
                                              : nullptr;
        g_free(address);
        g_clear_error(&error);
        guint registration = 0;
        if (connection) {
            static const char* xml = "<node><interface name='org.freedesktop.FileManager1'>"
                                     "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
                                     "<arg type='s' name='StartupId' direction='in'/></method>"
                                     "</interface></node>";
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
            static const GDBusInterfaceVTable table = { &FileManagerStandIn::methodCall, nullptr, nullptr, {} };
            registration = g_dbus_connection_register_object(
                connection, "/org/freedesktop/FileManager1", info->interfaces[0], &table, this, nullptr, nullptr);
            g_dbus_node_info_unref(info);
            GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                owning_ = answer == 1; // primary owner
                g_variant_unref(reply);
            }
        }
        {
            std::lock_guard lock(mutex_);
            started_ = true;
        }
        ready_.notify_all();
        if (connection) g_main_loop_run(loop_);
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FileManagerStandIn*>(data);
        if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            std::vector<std::string> call;
            const gchar* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) call.push_back(uri);
            g_variant_iter_free(uris);
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back(std::move(call));
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    std::atomic<bool> owning_ { false };
    std::vector<std::vector<std::string>> calls_;
};

// Counts the finishes of one action.
struct Finishes {
    explicit Finishes(KXAction* action)
    {
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification&) { ++count; }, KXQuorActionDidFinishNotification, action);
    }
    ~Finishes() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

} // namespace

// MARK: Quit another application

TEST(SystemActionsDesktop, QuitAnotherApplicationEndsItsRunningProgramByTerm)
{
    ASSERT_FALSE(TestDesktop::sleepProgram().empty());
    const pid_t pid = testsupport::spawnProgram({ desktop().probe.string(), "600" }, {});
    ASSERT_GT(pid, 0);
    testsupport::ChildGuard guard { pid };
    // Its executable is in place once exec has happened.
    ASSERT_TRUE(quortest::waitUntil([&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == desktop().probe;
    }));

    // A name that only looks like it, or carries script or shell text, sends nothing.
    for (const char* name : { "Quit Probe\" & quit", "Quit Probe\nend tell", "quit-probe", "Quit Probe; true" }) {
        EXPECT_NE(
            KXQuitAnotherApplicationAction::quitApplicationNamed(name), KXQuitAnotherApplicationAction::Outcome::Asked)
            << name;
    }
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the probe must still run";

    auto action = plat::make<KXQuitAnotherApplicationAction>();
    action->setApplicationToQuit("Quit Probe");
    Finishes finishes(action.get());
    action->startInContext(nullptr);
    EXPECT_EQ(finishes.count, 1);
    EXPECT_EQ(waitForEnd(pid, 5), SIGTERM);
    guard.pid = 0;

    // Now that nothing runs it, nothing is sent.
    EXPECT_EQ(KXQuitAnotherApplicationAction::quitApplicationNamed("Quit Probe"),
        KXQuitAnotherApplicationAction::Outcome::NotRunning);
}

// MARK: Show in the file manager

TEST(SystemActionsDesktop, ShowInFinderHandsTheFoundFilesURIToTheFileManager)
{
    FileManagerStandIn fileManager;
    ASSERT_TRUE(fileManager.owning());
    const fs::path notes = desktop().home / "notes folder" / "notes & more.txt";
    fs::create_directories(notes.parent_path());
    std::ofstream(notes) << "notes";

    auto action = plat::make<KXShowInFinderAction>();
    action->setFilePath("~/notes folder/notes & more.txt");
    ASSERT_TRUE(action->isValid());
    Finishes finishes(action.get());
    action->startInContext(nullptr);
    EXPECT_EQ(finishes.count, 1);
    ASSERT_EQ(fileManager.calls().size(), 1u);
    ASSERT_EQ(fileManager.calls()[0].size(), 1u);
    // One file URI naming the file (however its blanks and "&" are escaped).
    gchar* path = g_filename_from_uri(fileManager.calls()[0][0].c_str(), nullptr, nullptr);
    EXPECT_EQ(path ? std::string(path) : std::string(), notes.string()) << fileManager.calls()[0][0];
    g_free(path);
    fs::remove_all(notes.parent_path());
}

// MARK: Volume

TEST(SystemActionsDesktop, VolumeSetsEveryChannelOfTheDefaultOutputWithinItsRange)
{
    quortest::PulseServer server({ { "quor_stereo", "Quor Stereo", 2, 44100 } });
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(server.setSinkVolumes("quor_stereo", { 0.8, 0.3 }));

    auto action = plat::make<KXSetVolumeAction>();
    struct Case {
        float level;
        double expected;
    } cases[] = {
        { 0.5f, 0.5 },
        { 2.0f, 1.0 }, // above the range the server would amplify
        { -1.0f, 0.0 },
        { 0.0f, 0.0 },
    };
    for (const Case& c : cases) {
        action->setVolumeLevel(c.level);
        Finishes finishes(action.get());
        action->startInContext(nullptr);
        EXPECT_EQ(finishes.count, 1);
        // Both channels, as the platform reads its levels back, and alike on the server.
        std::optional<std::vector<double>> levels = plat::defaultOutputChannelVolumes();
        ASSERT_TRUE(levels) << c.level;
        ASSERT_EQ(levels->size(), 2u) << c.level;
        for (double level : *levels) EXPECT_NEAR(level, c.expected, 0.01) << c.level;
        const std::vector<double> volumes = server.sinkVolumes("quor_stereo");
        ASSERT_EQ(volumes.size(), 2u);
        EXPECT_DOUBLE_EQ(volumes[0], volumes[1]) << c.level;
    }
}
