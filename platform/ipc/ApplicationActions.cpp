/*
 * Exports an application's actions on the session bus and runs them when other programs call.
 * start() checks the environment and the identifier, connects, registers the object and then asks
 * for the bus name; from there GDBus calls back into Private through a raw pointer. methodCall
 * answers an accepted request first and hands its handler to the main run loop as later work.
 * Private owns the connection, the registration and the name, and gives them up when the service
 * is destroyed.
 */
#include "platform/ipc/ApplicationActions.h"

#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Format.h"

#include <cstdlib>
#include <gio/gio.h>

namespace plat {

namespace {

constexpr const char* IntrospectionXML = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate">
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="hint" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

// Parsed once and kept for the life of the process, so the interface description stays valid for
// every service that registers with it.
GDBusNodeInfo* introspection()
{
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(IntrospectionXML, nullptr);
    return info;
}

} // namespace

// The state GDBus callbacks reach through a raw pointer. It lives on the heap behind a unique_ptr,
// so its address stays the same when start() moves it into the service.
struct ApplicationActionsService::Private {
    std::string identifier;
    std::vector<Action> actions;
    std::function<void()> activate;
    GDBusConnection* connection = nullptr;
    // GLib's ids for the exported object and the name request; 0 means there is nothing to undo.
    guint registration = 0;
    guint ownership = 0;
    bool ownsName = false;

    ~Private()
    {
        // The name is given up before the object goes, and the connection is released last because
        // unregistering needs it. Skipping what was not set lets this also clean up after a
        // start() that failed half-way.
        if (ownership) g_bus_unown_name(ownership);
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (connection) g_object_unref(connection);
    }

    // The pointer leads into the actions vector, which does not change after start(). With
    // duplicate names the first one wins.
    const Action* action(const std::string& name) const
    {
        for (const Action& a : actions)
            if (a.name == name) return &a;
        return nullptr;
    }

    // GDBus checks the arguments against the introspection data before calling this, so the
    // parameters have the types the format string below expects.
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<Private*>(data);
        const std::string name = method;
        if (name == "Activate") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (self->activate) handOver([activate = self->activate] { activate(); });
            return;
        }
        // Only Open gets this far, since GDBus itself refuses methods that the introspection data
        // does not list.
        if (name != "ActivateAction") {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.NotSupported", "This application opens no files");
            return;
        }
        const gchar* actionName = nullptr;
        GVariantIter* argument = nullptr;
        // "&s" borrows the name from parameters, "av" allocates an iterator that must be freed
        // below, and the null for "@a{sv}" skips the platform data.
        g_variant_get(parameters, "(&sav@a{sv})", &actionName, &argument, nullptr);
        const Action* action = self->action(actionName ? actionName : "");
        const gsize count = g_variant_iter_n_children(argument);
        std::string refusal;
        // For an action taking an int32 with default 3, an empty array leaves value at 3, [<int32
        // 7>] makes it 7, and [<"7">] is refused because the type has to match exactly.
        int32_t value = action ? action->defaultValue : 0;
        if (!action) {
            refusal = "No action named \"" + std::string(actionName ? actionName : "") + "\"";
        } else if (count > 1 || (count == 1 && !action->takesInt32)) {
            refusal
                = "The action \"" + action->name + "\" takes " + (action->takesInt32 ? "one int32" : "no parameter");
        } else if (count == 1) {
            // Each element of "av" is itself a variant, so it is unwrapped once more to reach the
            // number. Both steps return references that are released here.
            GVariant* boxed = g_variant_iter_next_value(argument);
            GVariant* inner = g_variant_get_variant(boxed);
            if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32))
                value = g_variant_get_int32(inner);
            else
                refusal = "The action \"" + action->name + "\" takes an int32";
            g_variant_unref(inner);
            g_variant_unref(boxed);
        }
        g_variant_iter_free(argument);
        if (!refusal.empty()) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.InvalidArgs", refusal.c_str());
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The handler and its value are copied into the work, which therefore does not depend on
        // the action table still being there when it runs.
        if (action->handler) handOver([handler = action->handler, value] { handler(value); });
    }

    // Handlers run as work of the main run loop's default mode: like a menu command, never inside
    // a modal run, and a turn of the loop ends with them.
    static void handOver(std::function<void()> work)
    {
        RunLoop::main()->performBlock(std::move(work), { DefaultRunLoopMode });
    }

    static void nameAcquired(GDBusConnection*, const gchar*, gpointer data)
    {
        static_cast<Private*>(data)->ownsName = true;
    }
    // Also called when the name was never obtained, for example because another process holds it.
    static void nameLost(GDBusConnection*, const gchar* name, gpointer data)
    {
        auto* self = static_cast<Private*>(data);
        if (self->ownsName || self->connection)
            log(std::string("ApplicationActionsService: the bus name ") + name
                + " is not ours; actions are not reachable by it");
        self->ownsName = false;
    }
};

ApplicationActionsService::ApplicationActionsService(std::unique_ptr<Private> p)
    : p_(std::move(p))
{
}

ApplicationActionsService::~ApplicationActionsService() = default;

bool ApplicationActionsService::ownsName() const { return p_->ownsName; }

const std::string& ApplicationActionsService::identifier() const { return p_->identifier; }

std::string ApplicationActionsService::objectPathForIdentifier(const std::string& identifier)
{
    // "org.example.my-app" becomes "/org/example/my_app"; the dash has to go because object paths
    // allow only letters, digits and underscores between slashes.
    std::string path = "/" + identifier;
    for (char& c : path) {
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    }
    return path;
}

std::unique_ptr<ApplicationActionsService> ApplicationActionsService::start(
    const std::string& identifier, std::vector<Action> actions, std::function<void()> activate, Error* error)
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        setError(
            error, Error(ApplicationActionsErrorDomain, 1, "No session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
        return nullptr;
    }
    const std::string path = objectPathForIdentifier(identifier);
    // Unique names such as ":1.42" are given out by the bus and cannot be requested, so they are
    // refused along with malformed ones.
    if (!g_dbus_is_name(identifier.c_str()) || g_dbus_is_unique_name(identifier.c_str())
        || !g_variant_is_object_path(path.c_str())) {
        setError(
            error, Error(ApplicationActionsErrorDomain, 2, "Not an application identifier: \"" + identifier + "\""));
        return nullptr;
    }
    GError* failure = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!connection) {
        setError(error, Error(ApplicationActionsErrorDomain, 1, failure ? failure->message : "No session bus"));
        if (failure) g_error_free(failure);
        return nullptr;
    }
    auto p = std::make_unique<Private>();
    p->identifier = identifier;
    p->actions = std::move(actions);
    p->activate = std::move(activate);
    // From here p owns the connection reference, so the failure return below releases it through
    // ~Private.
    p->connection = connection;
    static const GDBusInterfaceVTable table = { &Private::methodCall, nullptr, nullptr, {} };
    // The object is exported before the name is requested, so whoever sees the name appear finds
    // the object already there.
    p->registration = g_dbus_connection_register_object(
        connection, path.c_str(), introspection()->interfaces[0], &table, p.get(), nullptr, &failure);
    if (!p->registration) {
        setError(error, Error(ApplicationActionsErrorDomain, 3, failure ? failure->message : "Refused"));
        if (failure) g_error_free(failure);
        return nullptr;
    }
    // Without queueing, a name that is already taken is reported as lost at once instead of being
    // waited for. The answer comes through the main loop, so ownsName is still false when start()
    // returns.
    p->ownership = g_bus_own_name_on_connection(connection, identifier.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        &Private::nameAcquired, &Private::nameLost, p.get(), nullptr);
    return std::unique_ptr<ApplicationActionsService>(new ApplicationActionsService(std::move(p)));
}

} // namespace plat
