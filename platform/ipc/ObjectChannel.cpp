// Objects called across processes over the session bus (GDBus): exported objects with their
// declared interfaces, two-way and one-way calls, names owned alone and names watched until they
// vanish, and the conversion of our argument values to and from GVariant.
#include "platform/ipc/ObjectChannel.h"

#include "platform/foundation/Thread.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gio/gio.h>
#include <memory>

namespace plat {

// Carries typed argument lists between processes over one GDBus connection to the session bus,
// created on first use and shared from then on. Outgoing calls turn arguments into a GVariant
// tuple, send it and turn the reply back; incoming calls go the other way, through a lookup by
// object path to the registered handler. An exception thrown by a handler travels as a specially
// prefixed D-Bus error name, which the calling side recognises and unpacks again. Connection,
// exported objects and name watches share one state record, and callbacks from GDBus find their
// entry there by path or token, so an entry that is gone is simply not found.
QUOR_DEFINE_CLASS(ObjectChannel, "plat::ObjectChannel")

namespace {

// Deleter for owned GVariant references. It must hold a full reference, never a floating one,
// because it drops exactly one reference.
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

// Returns a floating reference, as the g_variant_new functions do. The caller must pass it to
// something that sinks it, such as a tuple or a GDBus call, or it leaks.
GVariant* toVariant(const ChannelValue& value)
{
    return std::visit(
        [](const auto& v) -> GVariant* {
            using T = std::decay_t<decltype(v)>;
            // The comparisons are for exact types, so a bool never goes out as a byte. Text is
            // repaired to valid UTF-8 first, since GVariant strings must be, and an invalid object
            // path becomes "/", since the "o" type accepts nothing else. A type added to
            // ChannelValue needs a branch here, one in fromVariant and an entry in channelTypeOf.
            if constexpr (std::is_same_v<T, bool>)
                return g_variant_new_boolean(v);
            else if constexpr (std::is_same_v<T, uint8_t>)
                return g_variant_new_byte(v);
            else if constexpr (std::is_same_v<T, uint16_t>)
                return g_variant_new_uint16(v);
            else if constexpr (std::is_same_v<T, int32_t>)
                return g_variant_new_int32(v);
            else if constexpr (std::is_same_v<T, uint64_t>)
                return g_variant_new_uint64(v);
            else if constexpr (std::is_same_v<T, std::string>)
                return g_variant_new_take_string(g_utf8_make_valid(v.c_str(), gssize(v.size())));
            else if constexpr (std::is_same_v<T, ChannelObjectReference>)
                return g_variant_new("(so)", v.busName.c_str(),
                    g_variant_is_object_path(v.objectPath.c_str()) ? v.objectPath.c_str() : "/");
            else {
                // What remains is the pin map, sent as a dictionary from a byte to (time, value,
                // mode). The casts matter: the builder reads variadic arguments by the format
                // string, so each width must match its letter, above all the 64-bit "t".
                GVariantBuilder builder;
                g_variant_builder_init(&builder, G_VARIANT_TYPE("a{y(tqn)}"));
                for (const auto& [pin, state] : v)
                    g_variant_builder_add(&builder, "{y(tqn)}", guchar(pin), guint64(state.time), guint16(state.value),
                        gint16(state.mode));
                return g_variant_builder_end(&builder);
            }
        },
        value);
}

// The tuple takes over the floating children, so they need no release here. The tuple itself is
// floating too. An empty argument list gives the empty tuple "()", which is what D-Bus expects for
// a call without arguments.
GVariant* toTuple(const ChannelArguments& arguments)
{
    std::vector<GVariant*> children;
    children.reserve(arguments.size());
    for (const ChannelValue& value : arguments) children.push_back(toVariant(value));
    return g_variant_new_tuple(children.data(), children.size());
}

// One value of the types we speak; nothing for any other type.
std::optional<ChannelValue> fromVariant(GVariant* v)
{
    // The match is on the whole type string, so a near relative such as "u" or "a{sv}" is refused
    // rather than converted.
    const char* type = g_variant_get_type_string(v);
    const std::string_view t(type);
    if (t == "b") return ChannelValue(bool(g_variant_get_boolean(v)));
    if (t == "y") return ChannelValue(uint8_t(g_variant_get_byte(v)));
    if (t == "q") return ChannelValue(uint16_t(g_variant_get_uint16(v)));
    if (t == "i") return ChannelValue(int32_t(g_variant_get_int32(v)));
    if (t == "t") return ChannelValue(uint64_t(g_variant_get_uint64(v)));
    if (t == "s") return ChannelValue(std::string(g_variant_get_string(v, nullptr)));
    if (t == "(so)") {
        const char* name = nullptr;
        const char* path = nullptr;
        // The "&" makes both pointers borrow from the variant; they are copied into the reference
        // before the variant can go away.
        g_variant_get(v, "(&s&o)", &name, &path);
        return ChannelValue(ChannelObjectReference { name, path });
    }
    if (t == "a{y(tqn)}") {
        ChannelPinStates states;
        GVariantIter iter;
        g_variant_iter_init(&iter, v);
        guchar pin = 0;
        guint64 time = 0;
        guint16 value = 0;
        gint16 mode = 0;
        // Nothing needs freeing per round, as the entries hold plain numbers. A dictionary on the
        // wire may repeat a key; the later entry then replaces the earlier one.
        while (g_variant_iter_next(&iter, "{y(tqn)}", &pin, &time, &value, &mode))
            states[pin] = ChannelPinState { time, value, mode };
        return ChannelValue(std::move(states));
    }
    return std::nullopt;
}

// All or nothing: one child of a type we do not speak rejects the whole list, so callers never see
// arguments shifted or missing. An empty tuple gives an empty list, which differs from no result.
std::optional<ChannelArguments> fromTuple(GVariant* tuple)
{
    if (!tuple || !g_variant_is_of_type(tuple, G_VARIANT_TYPE_TUPLE)) return std::nullopt;
    ChannelArguments arguments;
    const gsize count = g_variant_n_children(tuple);
    arguments.reserve(count);
    for (gsize i = 0; i < count; ++i) {
        // g_variant_get_child_value returns a new reference, released at the end of each round,
        // also on the early return.
        VariantRef child(g_variant_get_child_value(tuple, i));
        std::optional<ChannelValue> value = fromVariant(child.get());
        if (!value) return std::nullopt;
        arguments.push_back(std::move(*value));
    }
    return arguments;
}

// Converts seconds to the milliseconds GDBus takes. 0.25 gives 250, and 0.0015 is rounded up from
// 1.5 to 2, so a tiny positive timeout never becomes 0.
int timeoutInMilliseconds(double seconds)
{
    // Written as a negated comparison so that NaN lands here along with zero and negatives. GDBus
    // reads -1 as its default timeout.
    if (!(seconds > 0)) return -1;
    const double ms = std::ceil(seconds * 1000);
    // Clamped before the cast, because converting an out-of-range double to int is undefined.
    // 3,000,000 seconds is 3,000,000,000 ms, above INT_MAX, and GDBus takes INT_MAX as no timeout.
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

// An error name element made of the exception's name: letters, digits and "_" only.
std::string errorNameForException(const std::string& name)
{
    std::string element;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        element += ok ? c : '_';
        // Keeps the element well inside the 255-byte limit D-Bus sets on error names.
        if (element.size() >= 120) break;
    }
    // A D-Bus name element may be neither empty nor start with a digit. "2Bad-Name" first becomes
    // "2Bad_Name" and then "E2Bad_Name"; an empty name becomes "E". The mapping is one-way, so the
    // caller gets the altered name.
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) element.insert(0, "E");
    return std::string(ObjectChannel::exceptionErrorPrefix) + element;
}

// One offered object. The node is kept for as long as the object is registered and is released
// together with the registration.
struct Exported {
    unsigned registration = 0;
    ObjectChannel::Handler handler;
    GDBusNodeInfo* node = nullptr;
};

struct Watch {
    unsigned watcher = 0;
    std::function<void()> callback;
    // Set before the callback runs, so a name that comes back and vanishes again does not report
    // twice.
    bool fired = false;
};

} // namespace

// State behind the channel. It holds one reference to the connection; `exported` is keyed by
// object path and `watches` by the token given to the caller. Its address is handed to the
// "closed" signal, so it must outlive that signal's connection.
struct ObjectChannel::Impl {
    GDBusConnection* connection = nullptr;
    std::map<std::string, std::unique_ptr<Exported>> exported;
    std::map<unsigned, std::unique_ptr<Watch>> watches;
    // Starts at 1 because watchNameVanishing returns 0 for a refused watch.
    unsigned nextWatch = 1;
    std::function<void()> closed;
    gulong closedSignal = 0;
};

// Decodes raw GVariant-serialised bytes against a signature, with the same type rules as a live
// call. The signature must be one tuple type: "(qs)" is accepted, while "q" is valid but refused
// because it is not a tuple.
std::optional<ChannelArguments> decodeChannelArguments(std::span<const uint8_t> body, const std::string& signature)
{
    if (!g_variant_type_string_is_valid(signature.c_str())) return std::nullopt;
    GVariantType* type = g_variant_type_new(signature.c_str());
    if (!g_variant_type_is_tuple(type)) {
        g_variant_type_free(type);
        return std::nullopt;
    }
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    // FALSE marks the bytes as unverified, so GVariant checks them while reading and yields
    // default values for malformed parts instead of reading out of bounds. The sink turns the
    // floating result into a reference that is released below.
    GVariant* tuple = g_variant_ref_sink(g_variant_new_from_bytes(type, bytes, FALSE));
    g_bytes_unref(bytes);
    g_variant_type_free(type);
    std::optional<ChannelArguments> arguments = fromTuple(tuple);
    g_variant_unref(tuple);
    return arguments;
}

const char* channelTypeOf(const ChannelValue& value)
{
    // Indexed by the variant's alternative, so the order must match the order of types in
    // ChannelValue exactly.
    static const char* const types[] = { "b", "y", "q", "i", "t", "s", "(so)", "a{y(tqn)}" };
    return types[value.index()];
}

// Takes ownership of `impl` and its connection reference. The unique name is copied here, so it
// can be read later without asking the connection.
ObjectChannel::ObjectChannel(Impl* impl)
    : impl_(impl)
{
    const char* name = g_dbus_connection_get_unique_name(impl_->connection);
    uniqueName_ = name ? name : "";
}

// Every registration that can call back is withdrawn first, then the connection reference is
// dropped, and `impl_` is deleted last, because the callbacks reach into it. The connection is not
// closed: GIO shares it within the process.
ObjectChannel::~ObjectChannel()
{
    for (auto& [path, object] : impl_->exported) {
        g_dbus_connection_unregister_object(impl_->connection, object->registration);
        g_dbus_node_info_unref(object->node);
    }
    for (auto& [token, watch] : impl_->watches) g_bus_unwatch_name(watch->watcher);
    if (impl_->closedSignal) g_signal_handler_disconnect(impl_->connection, impl_->closedSignal);
    g_object_unref(impl_->connection);
    delete impl_;
}

ObjectChannel* ObjectChannel::sessionChannel(Error* error)
{
    QUOR_ASSERT_MAIN_THREAD("ObjectChannel::sessionChannel");
    // Holds the one channel, so the returned pointer is borrowed. It is filled only on success: a
    // failed attempt leaves it empty and the next call tries again.
    static Ref<ObjectChannel> channel;
    if (channel) return channel.get();
    // Checked before asking GIO, which without an address would look for a bus elsewhere or try to
    // start one. An empty value counts as unset.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        setError(error, Error(ObjectChannelErrorDomain, ObjectChannelNotConnectedError, "no session bus"));
        return nullptr;
    }
    GError* failure = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!connection) {
        setError(error,
            Error(ObjectChannelErrorDomain, ObjectChannelNotConnectedError,
                format("no session bus (%@)", { failure ? failure->message : "unknown error" })));
        g_clear_error(&failure);
        return nullptr;
    }
    // A lost bus must not take the process with it.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    auto* impl = new Impl;
    impl->connection = connection;
    channel = adopt(new ObjectChannel(impl));
    return channel.get();
}

// Replaces the current handler. The signal is connected only once, on the first call; later calls
// just swap the function it will find.
void ObjectChannel::setClosedHandler(std::function<void()> handler)
{
    impl_->closed = std::move(handler);
    if (impl_->closedSignal) return;
    impl_->closedSignal = g_signal_connect(impl_->connection, "closed",
        G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
            auto* impl = static_cast<ObjectChannel::Impl*>(data);
            // Moved out before it runs, so the handler may install a new one from inside itself
            // without destroying the function being executed.
            if (std::function<void()> closed = std::move(impl->closed)) closed();
        }),
        impl_);
}

// MARK: Names

bool ObjectChannel::ownNameAlone(const std::string& busName, Error* error)
{
    if (!g_dbus_is_name(busName.c_str()) || g_dbus_is_unique_name(busName.c_str())) {
        setError(error, Error(ObjectChannelErrorDomain, ObjectChannelInvalidArgumentError, "not a bus name"));
        return false;
    }
    // 4: do not queue; without "replace existing" an owner keeps the name.
    GError* failure = nullptr;
    // Unique names such as ":1.5" were turned away above because the bus assigns those itself. If
    // another connection holds the name, the reply is still a success at the D-Bus level: the
    // result is false and `error` is left untouched, which tells a taken name from a failed
    // request.
    GVariant* reply = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", busName.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (!reply) {
        setError(error,
            Error(ObjectChannelErrorDomain, ObjectChannelFailedError,
                format("the bus refused the name (%@)", { failure ? failure->message : "unknown error" })));
        g_clear_error(&failure);
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // 1: now the owner; 4: was already.
    return result == 1 || result == 4;
}

// Best effort: the bus's answer and any failure are ignored, but the call waits for the reply, so
// on a normal return the bus has already handled the release.
void ObjectChannel::releaseName(const std::string& busName)
{
    if (!g_dbus_is_name(busName.c_str()) || g_dbus_is_unique_name(busName.c_str())) return;
    GVariant* reply = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

// An empty result covers an invalid name, no owner, a timeout and a lost bus alike. Unlike
// ownNameAlone, it accepts unique names as well.
std::string ObjectChannel::ownerOfName(const std::string& busName, double timeout)
{
    if (!g_dbus_is_name(busName.c_str())) return {};
    GVariant* reply = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, timeoutInMilliseconds(timeout), nullptr, nullptr);
    if (!reply) return {};
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // `owner` points into the reply, so it is copied before the reply is released.
    std::string answer = owner ? owner : "";
    g_variant_unref(reply);
    return answer;
}

namespace {
// Handed to GDBus in place of a pointer to the Watch, which unwatchName may already have freed.
// The token is looked up afresh at each event.
struct WatchContext {
    ObjectChannel* channel;
    unsigned token;
};
}

// Calls back at most once per watch. GDBus also reports a name that has no owner when the watch
// begins, so a peer that died before this call is still noticed. Returns 0 for an invalid name or
// an empty callback; otherwise the token stays in use until unwatchName, even after the callback
// has run.
unsigned ObjectChannel::watchNameVanishing(const std::string& busName, std::function<void()> callback)
{
    if (!g_dbus_is_name(busName.c_str()) || !callback) return 0;
    const unsigned token = impl_->nextWatch++;
    auto watch = std::make_unique<Watch>();
    watch->callback = std::move(callback);
    auto* context = new WatchContext { this, token };
    watch->watcher = g_bus_watch_name_on_connection(
        impl_->connection, busName.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* context = static_cast<WatchContext*>(data);
            auto it = context->channel->impl_->watches.find(context->token);
            if (it == context->channel->impl_->watches.end() || it->second->fired) return;
            it->second->fired = true;
            // The callback may unwatch (and so free the entry): run a copy.
            std::function<void()> callback = it->second->callback;
            callback();
        },
        context, [](gpointer data) { delete static_cast<WatchContext*>(data); });
    impl_->watches[token] = std::move(watch);
    return token;
}

// Erasing the entry first means an event that still arrives finds no token and does nothing. The
// watcher id is read before that, as the entry owns it. Unknown tokens, including 0, are ignored.
void ObjectChannel::unwatchName(unsigned token)
{
    auto it = impl_->watches.find(token);
    if (it == impl_->watches.end()) return;
    const unsigned watcher = it->second->watcher;
    impl_->watches.erase(it);
    g_bus_unwatch_name(watcher);
}

// MARK: Offering objects

namespace {
// Carries the path rather than the handler, so each call sees the current table and an unexported
// object yields no handler.
struct CallContext {
    ObjectChannel* channel;
    std::string path;
};

void handleMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
}

// Offers one object per path; a second export of the same path is refused until unexportObject has
// run. Only the first interface in the XML is registered.
bool ObjectChannel::exportObject(
    const std::string& objectPath, const std::string& introspectionXML, Handler handler, Error* error)
{
    if (!g_variant_is_object_path(objectPath.c_str()) || impl_->exported.count(objectPath) || !handler) {
        setError(
            error, Error(ObjectChannelErrorDomain, ObjectChannelInvalidArgumentError, "not an object path, or taken"));
        return false;
    }
    GError* failure = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspectionXML.c_str(), &failure);
    // XML that parses can still declare no interface. In that case `failure` is null, hence the
    // fallback text, and the node exists and has to be released.
    if (!node || !node->interfaces || !node->interfaces[0]) {
        setError(error,
            Error(ObjectChannelErrorDomain, ObjectChannelInvalidArgumentError,
                format("not an interface declaration (%@)", { failure ? failure->message : "no interface" })));
        g_clear_error(&failure);
        if (node) g_dbus_node_info_unref(node);
        return false;
    }
    static const GDBusInterfaceVTable vtable = { handleMethodCall, nullptr, nullptr, { nullptr } };
    auto* context = new CallContext { this, objectPath };
    const unsigned registration = g_dbus_connection_register_object(
        impl_->connection, objectPath.c_str(), node->interfaces[0], &vtable, context,
        [](gpointer data) { delete static_cast<CallContext*>(data); }, &failure);
    if (!registration) {
        setError(error,
            Error(ObjectChannelErrorDomain, ObjectChannelFailedError,
                format("the object could not be exported (%@)", { failure ? failure->message : "unknown error" })));
        g_clear_error(&failure);
        g_dbus_node_info_unref(node);
        return false;
    }
    auto exported = std::make_unique<Exported>();
    exported->registration = registration;
    exported->handler = std::move(handler);
    exported->node = node;
    impl_->exported[objectPath] = std::move(exported);
    return true;
}

// The entry leaves the table before GDBus is told, so the path already counts as free. The local
// pointer keeps the registration id and node alive for the two calls that follow.
void ObjectChannel::unexportObject(const std::string& objectPath)
{
    auto it = impl_->exported.find(objectPath);
    if (it == impl_->exported.end()) return;
    std::unique_ptr<Exported> object = std::move(it->second);
    impl_->exported.erase(it);
    g_dbus_connection_unregister_object(impl_->connection, object->registration);
    g_dbus_node_info_unref(object->node);
}

bool ObjectChannel::isExported(const std::string& objectPath) const { return impl_->exported.count(objectPath) > 0; }

namespace {
// Runs for each incoming call and answers the invocation exactly once on each path shown: an error
// for undecodable arguments or no handler, the results, or the exception as an error.
void handleMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* context = static_cast<CallContext*>(data);
    // A copy, so a handler that unexports its own object does not destroy the function it is
    // running in.
    ObjectChannel::Handler handler = context->channel->handlerForPath(context->path);
    std::optional<ChannelArguments> arguments = fromTuple(parameters);
    if (!handler || !arguments) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.InvalidArgs", "arguments of an unknown type");
        return;
    }
    // Exceptions are turned into errors here because they must not unwind through GDBus's C
    // frames. A plain std::exception has no name of ours, so it goes out under GenericException's.
    try {
        ChannelArguments results = handler(sender ? sender : "", method, *arguments);
        g_dbus_method_invocation_return_value(invocation, toTuple(results));
    } catch (const Exception& exception) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, errorNameForException(exception.name()).c_str(), exception.reason().c_str());
    } catch (const std::exception& exception) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, errorNameForException(GenericException).c_str(), exception.what());
    }
}
}

ObjectChannel::Handler ObjectChannel::handlerForPath(const std::string& objectPath) const
{
    auto it = impl_->exported.find(objectPath);
    return it == impl_->exported.end() ? Handler() : it->second->handler;
}

// MARK: Calling objects

std::optional<ChannelArguments> ObjectChannel::call(const ChannelObjectReference& target,
    const std::string& interfaceName, const std::string& member, const ChannelArguments& arguments,
    const std::string& replyType, double timeout, ChannelCallError* error)
{
    // Fills `error` as an ordinary failure and clears isException, so a reused error record does
    // not keep the mark of an earlier exception. `error` may be null.
    auto fail = [&](int64_t code, std::string message) -> std::optional<ChannelArguments> {
        if (error) {
            error->isException = false;
            error->error = Error(ObjectChannelErrorDomain, code, std::move(message));
        }
        return std::nullopt;
    };
    // Checked up front because GDBus treats malformed names as programming errors and reports no
    // GError for them. toTuple has not run yet, so nothing needs releasing.
    if (!g_dbus_is_name(target.busName.c_str()) || !g_variant_is_object_path(target.objectPath.c_str())
        || !g_dbus_is_interface_name(interfaceName.c_str()) || !g_dbus_is_member_name(member.c_str())
        || !g_variant_type_string_is_valid(replyType.c_str()))
        return fail(ObjectChannelInvalidArgumentError, "not a call of the form");
    GError* failure = nullptr;
    // Blocks the calling thread without running its main loop, so a call to an object served by
    // that same thread cannot be answered and ends in a timeout. GDBus itself turns a reply of a
    // type other than `replyType` into an error, and an absent service is not started.
    GVariant* reply = g_dbus_connection_call_sync(impl_->connection, target.busName.c_str(), target.objectPath.c_str(),
        interfaceName.c_str(), member.c_str(), toTuple(arguments), G_VARIANT_TYPE(replyType.c_str()),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutInMilliseconds(timeout), nullptr, &failure);
    if (!reply) {
        std::optional<ChannelArguments> none;
        if (failure && g_dbus_error_is_remote_error(failure)) {
            // The name has to be read before the message is stripped, since GDBus keeps it inside
            // the message text.
            gchar* name = g_dbus_error_get_remote_error(failure);
            const std::string errorName = name ? name : "";
            g_free(name);
            const std::string prefix = ObjectChannel::exceptionErrorPrefix;
            if (errorName.rfind(prefix, 0) == 0) {
                // Removes the "GDBus.Error:name:" lead-in, leaving the reason as the handler's
                // side gave it. Remote errors without our prefix skip this and are reported as
                // ordinary failures below.
                g_dbus_error_strip_remote_error(failure);
                if (error) {
                    error->isException = true;
                    error->exceptionName = errorName.substr(prefix.size());
                    error->reason = failure->message;
                    error->error = Error(ObjectChannelErrorDomain, ObjectChannelFailedError, failure->message);
                }
                g_clear_error(&failure);
                return none;
            }
        }
        // Timeout and message are both taken before the error is cleared.
        const bool timedOut = failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        std::string message = failure ? failure->message : "unknown error";
        g_clear_error(&failure);
        return fail(timedOut ? ObjectChannelTimedOutError : ObjectChannelFailedError, std::move(message));
    }
    std::optional<ChannelArguments> results = fromTuple(reply);
    g_variant_unref(reply);
    if (!results) return fail(ObjectChannelFailedError, "a reply of an unknown type");
    return results;
}

// True means the message was queued on the connection, not that anyone received it. The receiver's
// errors are never reported back; flush waits for the write.
bool ObjectChannel::sendOneWay(const ChannelObjectReference& target, const std::string& interfaceName,
    const std::string& member, const ChannelArguments& arguments, Error* error)
{
    if (!g_dbus_is_name(target.busName.c_str()) || !g_variant_is_object_path(target.objectPath.c_str())
        || !g_dbus_is_interface_name(interfaceName.c_str()) || !g_dbus_is_member_name(member.c_str())) {
        setError(error, Error(ObjectChannelErrorDomain, ObjectChannelInvalidArgumentError, "not a call of the form"));
        return false;
    }
    GDBusMessage* message = g_dbus_message_new_method_call(
        target.busName.c_str(), target.objectPath.c_str(), interfaceName.c_str(), member.c_str());
    // The body takes over the floating tuple. The message is released after sending, whatever the
    // result.
    g_dbus_message_set_body(message, toTuple(arguments));
    g_dbus_message_set_flags(
        message, GDBusMessageFlags(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED | G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    GError* failure = nullptr;
    const bool sent
        = g_dbus_connection_send_message(impl_->connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &failure);
    g_object_unref(message);
    if (!sent) {
        setError(error,
            Error(ObjectChannelErrorDomain, ObjectChannelFailedError,
                format("not sent (%@)", { failure ? failure->message : "unknown error" })));
        g_clear_error(&failure);
    }
    return sent;
}

// Blocks until queued messages are written to the bus, for instance before the process exits after
// sendOneWay. A failure is not reported.
void ObjectChannel::flush() { g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr); }

} // namespace plat
