/*
 * Asks other desktop programs to show files, run an action or quit, using blocking calls on the
 * session bus. Each request opens its own reference to the bus connection through sessionBus() and
 * drops it once the call is over. When the bus route fails, showing files falls back to opening a
 * folder, and quitting falls back to signalling the application's processes. Quitting by bus goes
 * through the same action call that is offered to others.
 */
#include "platform/ipc/DesktopServices.h"

#include "platform/foundation/UserProcesses.h"
#include "platform/ipc/ApplicationActions.h"
#include "platform/runtime/Format.h"

#include <array>
#include <cstdlib>
#include <gio/gio.h>
#include <string_view>

namespace plat {

namespace {

constexpr int kCallTimeoutMs = 5000;
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Programs that run other programs or scripts: an entry whose program is one of these stands for
// whatever it runs, so its processes are never taken for the application's.
constexpr std::array kLaunchers { "sh", "bash", "dash", "zsh", "ksh", "mksh", "fish", "csh", "tcsh", "busybox", "env",
    "perl", "ruby", "node", "nodejs", "java", "lua", "php", "gjs", "mono", "dotnet", "wine", "flatpak", "snap", "sudo",
    "pkexec", "xdg-open", "gio", "gapplication", "dbus-send", "systemd-run", "nohup", "setsid" };

// Compares only the last path component. Interpreters that often carry a version are matched by
// prefix, so "/usr/bin/python3.11" counts as a launcher through "python"; the rest must match the
// list exactly.
bool isLauncherProgram(const std::string& path)
{
    std::string_view base(path);
    if (size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    if (base.rfind("python", 0) == 0 || base.rfind("perl", 0) == 0 || base.rfind("ruby", 0) == 0
        || base.rfind("lua", 0) == 0 || base.rfind("php", 0) == 0)
        return true;
    for (const char* launcher : kLaunchers)
        if (base == launcher) return true;
    return false;
}

// The session bus the environment names, or null: none is started on our behalf.
GDBusConnection* sessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return nullptr;
    GError* failure = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!connection) {
        log(format("DesktopServices: no session bus (%@)", { failure ? failure->message : "unknown error" }));
        g_clear_error(&failure);
        return nullptr;
    }
    // GLib ends the process by default when the shared session connection closes; this turns that
    // off.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // The caller owns this reference and has to unref it.
    return connection;
}

// Asks the bus itself, so the application is not started by the question. A failed call counts as
// no owner.
bool nameHasOwner(GDBusConnection* bus, const std::string& name)
{
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Refuses unique names such as ":1.42", which belong to one connection and not to an application.
bool isWellKnownName(const std::string& name)
{
    return !name.empty() && g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str());
}

} // namespace

bool showItemsInFileManager(const std::vector<std::string>& fileURIs)
{
    std::vector<std::string> uris;
    std::string firstPath;
    for (const std::string& uri : fileURIs) {
        // The NUL test comes first because the C functions below would read only the part before
        // it.
        if (uri.find('\0') != std::string::npos || !g_str_has_prefix(uri.c_str(), "file://")) continue;
        char* host = nullptr;
        // Gives the decoded path, or null for a malformed URI; host is set only when the URI names
        // one.
        char* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // Items of this machine only.
        const bool local = !host || std::string_view(host) == "localhost";
        g_free(host);
        if (!path || !local) {
            g_free(path);
            continue;
        }
        // Kept for the fallback, which opens the folder of the first accepted item even if earlier
        // ones were skipped.
        if (firstPath.empty()) firstPath = path;
        g_free(path);
        uris.push_back(uri);
    }
    if (uris.empty()) {
        log("DesktopServices: nothing to show: no file URI");
        return false;
    }

    if (GDBusConnection* bus = sessionBus()) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const std::string& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
        GError* failure = nullptr;
        // The file manager may be started for the call: showing is what it is there for.
        GVariant* reply
            = g_dbus_connection_call_sync(bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                g_variant_new("(ass)", &list, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &failure);
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return true;
        }
        log(format("DesktopServices: no file manager showed the items (%@); opening the folder",
            { failure ? failure->message : "unknown error" }));
        g_clear_error(&failure);
    }

    // For "/home/user/a.txt" this is "/home/user". It is reached both without a bus and after a
    // failed or timed-out call.
    char* folder = g_path_get_dirname(firstPath.c_str());
    std::string folderPath = folder;
    g_free(folder);
    return openFiles({ folderPath }, nullptr, LaunchOptions {});
}

bool activateApplicationAction(const std::string& busName, const std::string& action)
{
    // GVariant strings must be valid UTF-8 without NUL, so the action name is checked before one
    // is built from it.
    if (!isWellKnownName(busName) || action.empty() || !g_utf8_validate(action.data(), gssize(action.size()), nullptr)
        || action.find('\0') != std::string::npos)
        return false;
    // Uses the same rule by which ApplicationActionsService exports its object, so the two must
    // stay in step.
    const std::string path = ApplicationActionsService::objectPathForIdentifier(busName);
    if (!g_variant_is_object_path(path.c_str())) return false;
    GDBusConnection* bus = sessionBus();
    if (!bus) return false;
    GError* failure = nullptr;
    // The empty "av" means the action gets no parameter; its element type is spelled out because
    // there is no element to infer it from. The no-auto-start flag keeps the bus from launching an
    // application just to receive the call.
    GVariant* reply = g_dbus_connection_call_sync(bus, busName.c_str(), path.c_str(), "org.freedesktop.Application",
        "ActivateAction",
        g_variant_new("(s@av@a{sv})", action.c_str(), g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
            g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &failure);
    g_object_unref(bus);
    if (!reply) {
        log(format("DesktopServices: %@ did not take the action \"%@\" (%@)",
            { busName, action, failure ? failure->message : "unknown error" }));
        g_clear_error(&failure);
        return false;
    }
    // A reply means the call was accepted, not that the action has finished:
    // ApplicationActionsService, for one, answers before its handler runs.
    g_variant_unref(reply);
    return true;
}

// True means a request or signal was sent; the application may still be running when this returns.
bool quitApplication(const ApplicationInfo& app)
{
    if (app.dbusActivatable) {
        std::string name = app.identifier;
        // Drops the eight characters of the suffix, so "org.example.App.desktop" gives the bus
        // name "org.example.App".
        if (g_str_has_suffix(name.c_str(), ".desktop")) name.resize(name.size() - 8);
        GDBusConnection* bus = isWellKnownName(name) ? sessionBus() : nullptr;
        bool owned = bus && nameHasOwner(bus, name);
        if (bus) g_object_unref(bus);
        // An application without a "quit" action still gets the signal below.
        if (owned && activateApplicationAction(name, "quit")) return true;
    }
    // Processes are looked up by program path, so a bare command name is not enough to go on.
    if (app.executable.empty() || app.executable[0] != '/') return false;
    if (isLauncherProgram(app.executable)) {
        log(format("DesktopServices: %@ runs through %@; its processes cannot be told from others",
            { app.identifier, app.executable }));
        return false;
    }
    bool sent = false;
    // The loop goes on after a failure, and one signal sent is enough for success.
    for (int pid : processesOfThisUserRunning(app.executable))
        if (terminateProcess(pid)) sent = true;
    return sent;
}

} // namespace plat
