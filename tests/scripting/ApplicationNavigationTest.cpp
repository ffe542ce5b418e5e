// The card navigation other programs call on the session bus (the tests run on a bus of their
// own, under dbus-run-session).
#include "deckcore/app/KXApplicationNavigation.h"
#include "platform/ipc/ApplicationActions.h"
#include "platform/runtime/Class.h"
#include "platform/ui/Application.h"
#include "tests/support/MainLoopWaiting.h"

#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The application's delegate: the commands that reached it, in order.
class CommandRecorder : public plat::Object, public plat::ApplicationDelegate {
    QUOR_OBJECT(CommandRecorder, plat::Object)
public:
    // Each command writes down the very name it is registered under below, so a method registered
    // under another's name shows up as a wrong string.
    void goBack(plat::Object*) { commands.push_back("goBack:"); }
    void goForward(plat::Object*) { commands.push_back("goForward:"); }
    void goToFirstCard(plat::Object*) { commands.push_back("goToFirstCard:"); }
    void goToLastCard(plat::Object*) { commands.push_back("goToLastCard:"); }
    void goToNextCard(plat::Object*) { commands.push_back("goToNextCard:"); }
    void goToPreviousCard(plat::Object*) { commands.push_back("goToPreviousCard:"); }
    std::vector<std::string> commands;
};

} // namespace

// Ties the command names, colon included, to the methods, so that a command sent by name finds its
// method on the delegate.
QUOR_DEFINE_CLASS(CommandRecorder, "CommandRecorder", [](plat::Class& c) {
    c.method("goBack:", &CommandRecorder::goBack);
    c.method("goForward:", &CommandRecorder::goForward);
    c.method("goToFirstCard:", &CommandRecorder::goToFirstCard);
    c.method("goToLastCard:", &CommandRecorder::goToLastCard);
    c.method("goToNextCard:", &CommandRecorder::goToNextCard);
    c.method("goToPreviousCard:", &CommandRecorder::goToPreviousCard);
})

namespace {

// Another program's connection to the bus, calling without blocking the main loop that serves.
class BusClient {
public:
    // Opens a connection of its own instead of GLib's shared one, so the calls really travel over
    // the bus as another program's would. Without an address, or when connecting fails,
    // connection_ stays null and SetUp stops the test.
    BusClient()
    {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address) return;
        connection_ = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    ~BusClient()
    {
        // g_object_unref() does not accept null, which is what a failed connection leaves here.
        if (connection_) g_object_unref(connection_);
    }
    bool connected() const { return connection_; }

    // The call's error name, empty when it succeeded.
    std::string call(const std::string& identifier, const char* method, GVariant* parameters)
    {
        // Lives in this call's frame and is filled by the callback while the wait below turns the
        // main loop.
        struct Pending {
            bool done = false;
            std::string error;
        } pending;
        const std::string path = plat::ApplicationActionsService::objectPathForIdentifier(identifier);
        // Asynchronous, because the service answers from the same main loop: a blocking call would
        // keep the loop from serving it and run into the 10000 ms limit.
        g_dbus_connection_call(
            connection_, identifier.c_str(), path.c_str(), "org.freedesktop.Application", method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                GError* error = nullptr;
                // Gives either a reply or an error, and whichever comes must be released here.
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (reply) g_variant_unref(reply);
                if (error) {
                    // An error sent over the bus carries a D-Bus name, which the tests compare.
                    // One that arose locally may have none, and then its message stands in, so
                    // that a failure does not read as success.
                    gchar* remote = g_dbus_error_get_remote_error(error);
                    pending->error = remote ? remote : error->message;
                    g_free(remote);
                    g_error_free(error);
                }
                pending->done = true;
            },
            &pending);
        EXPECT_TRUE(quortest::runMainWatching([&] { return pending.done; }));
        // The work the call handed over runs in the next pass.
        quortest::runMainPass();
        return pending.error;
    }
    // Builds the arguments of ActivateAction: the action's name, a list of zero or one parameter,
    // and platform data left empty by the null. The parameter may be passed in fresh from
    // g_variant_new_*(), as the builder takes over its floating reference.
    std::string activateAction(const std::string& identifier, const char* action, GVariant* parameter = nullptr)
    {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("av"));
        if (parameter) g_variant_builder_add(&list, "v", parameter);
        return call(identifier, "ActivateAction", g_variant_new("(sava{sv})", action, &list, nullptr));
    }

private:
    GDBusConnection* connection_ = nullptr;
};

// Client and service share one process and one main loop. The recorder stands in as the
// application's delegate, so a command sent by an action ends up in its list.
class ApplicationNavigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.connected()) << "no session bus: run under dbus-run-session";
        application = plat::Application::shared();
        previousDelegate = application->delegate();
        application->setDelegate(recorder.get());
    }
    // The recorder is released with the fixture, so the application must get its earlier delegate
    // back first.
    void TearDown() override { application->setDelegate(previousDelegate); }

    BusClient client;
    plat::Ref<CommandRecorder> recorder = plat::make<CommandRecorder>();
    plat::Application* application = nullptr;
    plat::ApplicationDelegate* previousDelegate = nullptr;
};

} // namespace

TEST_F(ApplicationNavigation, EachActionSendsItsCommand)
{
    const std::string identifier = "org.quorvane.NavigationTest";
    auto service = KXApplicationNavigation::exportOnSessionBus(identifier);
    ASSERT_TRUE(service);
    // The name is granted while the loop runs; a call made before that would find nobody under the
    // identifier.
    ASSERT_TRUE(quortest::runMainWatching([&] { return service->ownsName(); }));

    const std::vector<std::pair<const char*, const char*>> actions = {
        { "go-back", "goBack:" },
        { "go-forward", "goForward:" },
        { "go-to-first-card", "goToFirstCard:" },
        { "go-to-last-card", "goToLastCard:" },
        { "go-to-next-card", "goToNextCard:" },
        { "go-to-previous-card", "goToPreviousCard:" },
    };
    for (const auto& [action, command] : actions) {
        SCOPED_TRACE(action);
        // Emptied before each action, so the comparison below proves that exactly one command
        // came, and the right one.
        recorder->commands.clear();
        // The command has already run when this returns, since call() turns the loop once more
        // after the reply.
        EXPECT_EQ(client.activateAction(identifier, action), "");
        EXPECT_EQ(recorder->commands, (std::vector<std::string> { command }));
    }
    // Without a main window there is no document to move: answered, nothing done.
    recorder->commands.clear();
    EXPECT_EQ(client.activateAction(identifier, "go-to-specific-card", g_variant_new_int32(1)), "");
    EXPECT_EQ(client.call(identifier, "Activate", g_variant_new("(a{sv})", nullptr)), "");
    EXPECT_TRUE(recorder->commands.empty());

    // Once the export ends, nobody answers.
    service.reset();
    // Ending the export gives up the bus name, so the call comes back with an error. Which one
    // does not matter here.
    EXPECT_NE(client.activateAction(identifier, "go-to-next-card"), "");
    EXPECT_TRUE(recorder->commands.empty());
}

// Uses the service directly with handlers of its own, so that the test sees the index each call
// hands over and can show that refused calls reach no handler.
TEST_F(ApplicationNavigation, ParametersAreCheckedBeforeAnythingRuns)
{
    const std::string identifier = "org.quorvane.Navigation-Parameters";
    std::vector<int32_t> indexes;
    int plain = 0;
    plat::Error error;
    // The first action takes an index and the second takes none; the flag after the name tells
    // them apart.
    auto service = plat::ApplicationActionsService::start(identifier,
        { { "go-to-specific-card", true, 0, [&](int32_t index) { indexes.push_back(index); } },
            { "go-to-next-card", false, 0, [&](int32_t) { ++plain; } } },
        nullptr, &error);
    ASSERT_TRUE(service) << error.description();
    // Dots become slashes, and the hyphen becomes an underscore because an object path allows only
    // letters, digits and underscores between its slashes.
    EXPECT_EQ(
        plat::ApplicationActionsService::objectPathForIdentifier(identifier), "/org/quorvane/Navigation_Parameters");
    ASSERT_TRUE(quortest::runMainWatching([&] { return service->ownsName(); }));

    EXPECT_EQ(client.activateAction(identifier, "go-to-specific-card", g_variant_new_int32(3)), "");
    EXPECT_EQ(client.activateAction(identifier, "go-to-specific-card"), "");
    // The call without a parameter is accepted too, and its handler gets 0.
    EXPECT_EQ(indexes, (std::vector<int32_t> { 3, 0 }));

    const std::string invalid = "org.freedesktop.DBus.Error.InvalidArgs";
    EXPECT_EQ(client.activateAction(identifier, "go-to-specific-card", g_variant_new_string("3")), invalid);
    // The type has to match exactly: a 64-bit 3 is refused although its value would fit.
    EXPECT_EQ(client.activateAction(identifier, "go-to-specific-card", g_variant_new_int64(3)), invalid);
    // The rest are refused for other reasons: a parameter for an action that takes none, an
    // unknown name, an empty name.
    EXPECT_EQ(client.activateAction(identifier, "go-to-next-card", g_variant_new_int32(1)), invalid);
    EXPECT_EQ(client.activateAction(identifier, "go-to-card-9", nullptr), invalid);
    EXPECT_EQ(client.activateAction(identifier, "", nullptr), invalid);
    // The list type allows any number of entries, so the service has to count them: two valid
    // integers are still one too many.
    GVariantBuilder two;
    g_variant_builder_init(&two, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&two, "v", g_variant_new_int32(1));
    g_variant_builder_add(&two, "v", g_variant_new_int32(2));
    EXPECT_EQ(
        client.call(identifier, "ActivateAction", g_variant_new("(sava{sv})", "go-to-specific-card", &two, nullptr)),
        invalid);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", "file:///etc/passwd");
    EXPECT_EQ(client.call(identifier, "Open", g_variant_new("(assa{sv})", &uris, "", nullptr)),
        "org.freedesktop.DBus.Error.NotSupported");
    // Still the two accepted calls from above and none of the refused ones.
    EXPECT_EQ(indexes.size(), 2u);
    EXPECT_EQ(plain, 0);

    // An identifier that cannot be a bus name exports nothing.
    EXPECT_FALSE(plat::ApplicationActionsService::start("no dots", {}, nullptr, &error));
    EXPECT_EQ(error.code, 2);
    // A leading colon marks the unique names the bus hands out itself, which no program can ask
    // for.
    EXPECT_FALSE(plat::ApplicationActionsService::start(":1.5", {}, nullptr, &error));
}
