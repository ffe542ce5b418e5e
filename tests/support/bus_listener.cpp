// bus_listener: prints every notification posted on the session bus, for tests that check what
// another process sees. Each post becomes one XML property list on standard output (a dictionary
// with "name", "object" and, when the post carried any, "userInfo"), flushed at once. Signals of
// another signature, or whose user info is not a binary property list, print "malformed" under
// "error" instead, so a test sees them too.
//
//   bus_listener [--count N] [--ready PATH]
//
// --count N: exits (status 0) after N records. --ready PATH: creates PATH once the subscription is
// in place on the bus, so that a test knows when to start posting. Exits with 1 without a bus.
#include "platform/foundation/PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gio/gio.h>
#include <string>

namespace {

struct Listener {
    GMainLoop* loop = nullptr;
    long remaining = -1;
};

void print(const plat::Value& record)
{
    std::string text;
    if (!plat::PropertyList::writeXML(record, text)) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void posted(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data)
{
    auto* listener = static_cast<Listener*>(data);
    plat::Value record = plat::Value::dict({});
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssay)"))) {
        record.mutableDictionary().set("error", "malformed");
    } else {
        const gchar* name = nullptr;
        const gchar* object = nullptr;
        GVariant* bytes = nullptr;
        g_variant_get(parameters, "(&s&s@ay)", &name, &object, &bytes);
        gsize length = 0;
        const void* payload = g_variant_get_fixed_array(bytes, &length, 1);
        record.mutableDictionary().set("name", name);
        record.mutableDictionary().set("object", object);
        if (length > 0) {
            plat::Value userInfo = plat::PropertyList::readBinary(
                std::span<const uint8_t>(static_cast<const uint8_t*>(payload), length));
            if (userInfo.isDictionary())
                record.mutableDictionary().set("userInfo", userInfo);
            else
                record.mutableDictionary().set("error", "malformed");
        }
        g_variant_unref(bytes);
    }
    print(record);
    if (listener->remaining > 0 && --listener->remaining == 0) g_main_loop_quit(listener->loop);
}

} // namespace

int main(int argc, char** argv)
{
    Listener listener;
    const char* readyPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
            listener.remaining = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--ready") == 0 && i + 1 < argc)
            readyPath = argv[++i];
        else {
            std::fprintf(stderr, "usage: bus_listener [--count N] [--ready PATH]\n");
            return 2;
        }
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "bus_listener: no session bus: %s\n", error ? error->message : "unknown error");
        g_clear_error(&error);
        return 1;
    }
    listener.loop = g_main_loop_new(nullptr, FALSE);
    const guint subscription = g_dbus_connection_signal_subscribe(connection, nullptr, "org.quorvane.Notifications",
        "Posted", "/org/quorvane/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, posted, &listener, nullptr);
    // The bus handles one connection's messages in order: once this call is answered, the match
    // rule the subscription sent is in place.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    if (readyPath) {
        if (FILE* ready = std::fopen(readyPath, "w")) std::fclose(ready);
    }
    if (listener.remaining != 0) g_main_loop_run(listener.loop);
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_main_loop_unref(listener.loop);
    g_object_unref(connection);
    return 0;
}
