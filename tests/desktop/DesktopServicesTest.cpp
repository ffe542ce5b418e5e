// The desktop on the session bus (the test run's own, dbus-run-session): a stand-in file manager
// and a stand-in application record the calls they get.
#include "platform/ipc/DesktopServices.h"

#include "../support/MainLoopWaiting.h"
#include "../support/SpawnProgram.h"
#include "DesktopEnvironment.h"
#include "platform/foundation/UserProcesses.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace desktoptest;

// A service on the bus: its own connection, answered on a thread of its own (the calls under test
// wait for their answers on the main thread). Every call is recorded as "Method <parameters>".
class BusStandIn {
public:
    // Returns only once the worker has either taken the bus name or given up, so a test can read
    // ready() at once and need not wait for the service to come up.
    BusStandIn(const std::string& busName, const std::string& path, const std::string& introspection)
        : busName_(busName)
    {
        // Started in the body and not in the initializer list: thread_ is declared before mutex_,
        // changed_ and state_, and run() uses all three.
        thread_ = std::thread([this, path, introspection] { run(path, introspection); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != 0; });
    }
    ~BusStandIn()
    {
        // loop_ is null when the name was not obtained; run() then ends by itself and only the
        // join is left. Otherwise the worker holds context_ for as long as it serves, so the quit
        // is queued there and dispatched by the loop, even when it is asked for just before
        // g_main_loop_run begins.
        if (loop_) {
            g_main_context_invoke(
                context_,
                [](gpointer loop) {
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        }
        thread_.join();
        // The name is free again before the next test asks for it.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        quortest::waitUntil([&] {
            GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", busName_.c_str()), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // Starts as TRUE so that a failed query counts as still owned and is tried again.
            gboolean owned = TRUE;
            if (reply) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            return !owned;
        });
        g_object_unref(bus);
    }
    bool ready() const { return state_ == 1; }
    std::vector<std::string> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void run(const std::string& path, const std::string& introspection)
    {
        context_ = g_main_context_new();
        // Has to come before the object is registered: GDBus delivers method calls in the context
        // that was the thread's default at registration. Without it they would go to the main
        // context, whose thread is waiting in the call under test.
        g_main_context_push_thread_default(context_);
        GDBusConnection* connection = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection.c_str(), nullptr);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // A private connection, not the shared one of g_bus_get_sync, so closing it at the end
        // disturbs nobody else. It is made only if the XML parsed too, so node needs no check of
        // its own at the registration.
        if (address && node)
            connection = g_dbus_connection_new_for_address_sync(address,
                GDBusConnectionFlags(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        g_free(address);
        static const GDBusInterfaceVTable vtable
            = { [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                   auto* standIn = static_cast<BusStandIn*>(self);
                   gchar* printed = g_variant_print(parameters, FALSE);
                   {
                       // Recorded before the answer goes out, so a caller that has its answer
                       // finds the call in calls(). The handler runs on the worker and calls() on
                       // the test's thread, hence the lock.
                       std::lock_guard lock(standIn->mutex_);
                       standIn->calls_.push_back(std::string(method) + " " + printed);
                   }
                   g_free(printed);
                   // A null value answers with an empty tuple, which fits because neither
                   // interface declares an out argument.
                   g_dbus_method_invocation_return_value(invocation, nullptr);
               },
                  nullptr, nullptr, {} };
        guint registration = connection ? g_dbus_connection_register_object(
                                 connection, path.c_str(), node->interfaces[0], &vtable, this, nullptr, nullptr)
                                        : 0;
        bool owned = false;
        if (registration) {
            GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", busName_.c_str(), 4u /* do not queue */),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            guint answer = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &answer);
                g_variant_unref(reply);
            }
            // 1 is the bus's answer for having become the name's primary owner. A name already
            // taken gives another number, and a failed call leaves 0.
            owned = answer == 1;
        }
        // Made before state_ is set: the destructor reads loop_ without the lock and relies on it
        // being final once the constructor has returned.
        if (owned) loop_ = g_main_loop_new(context_, FALSE);
        {
            std::lock_guard lock(mutex_);
            state_ = owned ? 1 : -1;
        }
        changed_.notify_all();
        if (loop_) {
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
        }
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (node) g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::string busName_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    // 0 while starting, 1 when the name is owned, -1 when a step before that failed. It is written
    // once, before the constructor returns, so ready() needs no lock.
    int state_ = 0;
    std::vector<std::string> calls_;
};

// GDBus checks calls against this XML before the handler sees them: another method or other
// argument types get an error answer and leave no record.
const char* kFileManagerXML = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";
const char* kApplicationXML = R"(<node><interface name="org.freedesktop.Application">
  <method name="ActivateAction"><arg type="s" direction="in"/><arg type="av" direction="in"/>
    <arg type="a{sv}" direction="in"/></method>
</interface></node>)";

// Escapes what a URI cannot hold as it is, a space becoming %20. A relative path has no file URI
// and gives the empty string.
std::string fileURI(const fs::path& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

fs::path shownFolder()
{
    // The space makes the URI differ from the plain path, so the tests also cover escaping and,
    // when the folder is opened instead, the way back.
    const fs::path folder = root() / "shown folder";
    fs::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "notes\n";
    std::ofstream(folder / "other.txt") << "other\n";
    return folder;
}

TEST(DesktopBus, ShowsItemsInTheFileManager)
{
    BusStandIn fileManager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXML);
    ASSERT_TRUE(fileManager.ready());
    const fs::path folder = shownFolder();
    const std::string notes = fileURI(folder / "notes.txt"), other = fileURI(folder / "other.txt");
    // Only file URIs go: the others are left out, and with none left nothing is called.
    ASSERT_TRUE(plat::showItemsInFileManager({ notes, "http://example.org/", "file://other-host/x", other }));
    EXPECT_FALSE(plat::showItemsInFileManager({ "http://example.org/", "not a uri", "" }));
    EXPECT_FALSE(plat::showItemsInFileManager({}));
    // A single entry for the three requests, with the two local files in the order given; the
    // empty string at the end is the startup id.
    EXPECT_EQ(fileManager.calls(), (std::vector<std::string> { "ShowItems (['" + notes + "', '" + other + "'], '')" }));
}

TEST(DesktopBus, WithoutAFileManagerOpensTheFolder)
{
    // Relies on nobody owning the file manager's name, which is why ~BusStandIn waits for its
    // release. The folders entry takes paths (%F), so the record holds a path and not a URI.
    const fs::path folder = shownFolder();
    clearRecords();
    ASSERT_TRUE(plat::showItemsInFileManager({ fileURI(folder / "notes.txt") }));
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records()[0], (std::vector<std::string> { "folders", folder.string() }));
}

TEST(DesktopBus, ActivatesAnApplicationsAction)
{
    BusStandIn app("org.quorvane.QuitTest", "/org/quorvane/QuitTest", kApplicationXML);
    ASSERT_TRUE(app.ready());
    EXPECT_TRUE(plat::activateApplicationAction("org.quorvane.QuitTest", "quit"));
    // Names that are no well-known bus name, a name nobody owns (never started for the call).
    for (const char* name : { "", ":1.1", "not a name", "org..x", "org.quorvane.NobodyHere" })
        EXPECT_FALSE(plat::activateApplicationAction(name, "quit")) << name;
    EXPECT_FALSE(plat::activateApplicationAction("org.quorvane.QuitTest", ""));
    EXPECT_EQ(app.calls(), (std::vector<std::string> { "ActivateAction ('quit', [], {})" }));
}

// The signal that ended `pid` (0 when it exited), after waiting for it.
int endingSignal(pid_t pid)
{
    int status = 0;
    // Blocks until the process ends. A probe that got no signal sleeps out its 60 seconds and
    // gives 0, which fails the comparison with SIGTERM; -1 marks a failed wait.
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(DesktopBus, QuitsAnApplication)
{
    // Processes are looked up by program, so a copy under its own path keeps any other sleep of
    // this user out of the test.
    const std::string probe = probeProgram().string();
    // Waits until the process listing shows the pid under the probe's program, so quitApplication
    // is not asked before there is something to find.
    auto running = [&](pid_t pid) {
        return quortest::waitUntil([&] {
            for (int p : plat::processesOfThisUserRunning(probe))
                if (p == pid) return true;
            return false;
        });
    };
    auto quitProbe = plat::findApplicationNamed("Quit Probe");
    auto activatable = plat::findApplicationNamed("org.quorvane.QuitTest");
    // Both entries run the same probe; what sets them apart here is that the second is D-Bus
    // activatable.
    ASSERT_TRUE(quitProbe && activatable);

    // Nothing runs the program: nothing is sent.
    EXPECT_FALSE(plat::quitApplication(*quitProbe));

    // Its program's processes get SIGTERM.
    pid_t pid = testsupport::spawnProgram({ probe, "60" }, {});
    ASSERT_TRUE(running(pid));
    EXPECT_TRUE(plat::quitApplication(*quitProbe));
    EXPECT_EQ(endingSignal(pid), SIGTERM);

    // An activatable application owning its name is asked on the bus; its processes are left.
    pid = testsupport::spawnProgram({ probe, "60" }, {});
    ASSERT_TRUE(running(pid));
    {
        BusStandIn app("org.quorvane.QuitTest", "/org/quorvane/QuitTest", kApplicationXML);
        ASSERT_TRUE(app.ready());
        EXPECT_TRUE(plat::quitApplication(*activatable));
        EXPECT_EQ(app.calls(), (std::vector<std::string> { "ActivateAction ('quit', [], {})" }));
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // Not owning it, it is signalled like the others.
    EXPECT_TRUE(plat::quitApplication(*activatable));
    EXPECT_EQ(endingSignal(pid), SIGTERM);
}

TEST(DesktopBus, NeverSignalsAShellsProcesses)
{
    // A shell of ours that stops itself: alive, with no child.
    pid_t shell = testsupport::spawnProgram({ "/bin/sh", "-c", "kill -STOP $$; :" }, {});
    ASSERT_GT(shell, 0);
    int status = 0;
    // WUNTRACED makes the wait return when the shell stops; without it the call would block, as a
    // stopped shell does not exit by itself.
    ASSERT_EQ(::waitpid(shell, &status, WUNTRACED), shell);
    ASSERT_TRUE(WIFSTOPPED(status));
    auto entry = plat::findApplicationNamed("Quor Shell");
    ASSERT_TRUE(entry);
    // The entry's program is /bin/sh, which any number of unrelated scripts of this user may be
    // running, so matching by program would hit them all.
    EXPECT_FALSE(plat::quitApplication(*entry));
    plat::ApplicationInfo noProgram;
    noProgram.identifier = "x.desktop";
    EXPECT_FALSE(plat::quitApplication(noProgram));
    // A bare name is refused just as the empty program above is.
    noProgram.executable = "sh";
    EXPECT_FALSE(plat::quitApplication(noProgram));
    EXPECT_EQ(::kill(shell, 0), 0);
    ::kill(shell, SIGKILL);
    // SIGKILL ends even a stopped process. The wait also reaps it, and the status checked next
    // tells that this signal, and no earlier one, ended the shell.
    EXPECT_EQ(::waitpid(shell, &status, 0), shell);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

} // namespace
