// Requests to a service of another process over the session bus (GDBus): the name lookup, the
// request that waits for its answer, the one-way message, and the wire forms.
#include "platform/ipc/ServiceConnection.h"

#include "platform/foundation/PropertyList.h"
#include "platform/runtime/Format.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <gio/gio.h>
#include <mutex>

namespace plat {

QUOR_DEFINE_CLASS(ServiceConnection, "plat::ServiceConnection")

namespace {

constexpr const char* kNamePrefix = "org.quorvane.";
constexpr const char* kPathPrefix = "/org/quorvane/";
constexpr const char* kMessageSignature = "(ay)";

// The cap of 200 leaves room for the 13 characters of kNamePrefix within the 255 that D-Bus allows
// a bus name: 13 + 200 = 213. Refusing "." keeps the name a single element, so it cannot add
// levels to the bus name or the path.
bool isRegisteredNameOfTheForm(std::string_view name)
{
    // One element of a bus name, which is also one element of an object path when it holds no "-".
    if (name.empty() || name.size() > 200 || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// D-Bus limits a member name to 255 characters without dots. GDBus treats a malformed member as a
// programming error and answers null without filling in a GError, so the name is checked before
// any call.
bool isMemberOfTheForm(std::string_view member)
{
    if (member.empty() || member.size() > 255 || (member[0] >= '0' && member[0] <= '9')) return false;
    for (char c : member)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The session bus the environment names, or null: none is started on our behalf. The shared
// connection is kept for the life of the process once made: a one-way message still queued when
// the last reference went would be dropped with it.
GDBusConnection* sessionBus(Error* error)
{
    // The lock covers both the check and the making of the connection, since connections may be
    // used from several threads.
    static std::mutex mutex;
    static GDBusConnection* kept = nullptr;
    std::lock_guard lock(mutex);
    // The caller gets a reference of its own and must unref it; the one held in `kept` stays.
    if (kept) return G_DBUS_CONNECTION(g_object_ref(kept));
    // Asked before GDBus is, because without this variable GDBus looks for a bus by itself and may
    // launch one.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
        setError(error, Error(ServiceConnectionErrorDomain, ServiceConnectionNotConnectedError, "no session bus"));
        return nullptr;
    }
    GError* failure = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!connection) {
        setError(error,
            Error(ServiceConnectionErrorDomain, ServiceConnectionNotConnectedError,
                format("no session bus (%@)", { failure ? failure->message : "unknown error" })));
        g_clear_error(&failure);
        return nullptr;
    }
    // A lost bus must not take the process with it.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // The reference from g_bus_get_sync is the one kept; the next line adds a second for the
    // caller.
    kept = connection;
    return G_DBUS_CONNECTION(g_object_ref(kept));
}

// Converts seconds to the int that GDBus takes, where -1 means its default timeout. Fractions
// round up, so 0.0004 s becomes 1 ms and not 0, and 30 s becomes 30000.
int connectionTimeoutInMilliseconds(double seconds)
{
    // Written as a negation so that NaN also ends here, along with zero and negative values.
    if (!(seconds > 0)) return -1;
    const double ms = std::ceil(seconds * 1000);
    // Compared as doubles before the cast, because converting a double beyond the int range is
    // undefined. GDBus takes INT_MAX as no timeout at all.
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

// Maps a GDBus failure to this domain's codes; what is neither a timeout nor a wrong reply type
// counts as a plain failure. The GError remains the caller's to clear, and a null one still gives
// a usable message.
Error errorFromBus(GError* failure, const std::string& what)
{
    const std::string message = failure ? failure->message : "unknown error";
    int64_t code = ServiceConnectionFailedError;
    if (failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) code = ServiceConnectionTimedOutError;
    // The answer's signature was not the one asked for.
    if (failure && g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT))
        code = ServiceConnectionMalformedReplyError;
    return Error(ServiceConnectionErrorDomain, code, format("%@: %@", { what, message }));
}

// Wraps the bytes in the "(ay)" tuple. The bytes are copied, so the vector may go afterwards. The
// tuple is returned floating: the call or message it is given to takes it over, and the caller
// must not unref it.
GVariant* messageBody(const std::vector<uint8_t>& bytes)
{
    GVariant* array = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    return g_variant_new_tuple(&array, 1);
}

} // namespace

// For example "board" gives "org.quorvane.board", while "my-board" and "1board" give an empty
// string.
std::string ServiceConnection::busNameForRegisteredName(std::string_view name)
{
    return isRegisteredNameOfTheForm(name) ? kNamePrefix + std::string(name) : std::string();
}

std::string ServiceConnection::objectPathForRegisteredName(std::string_view name)
{
    return isRegisteredNameOfTheForm(name) ? kPathPrefix + std::string(name) : std::string();
}

ServiceConnection::ServiceConnection(std::string name, std::string busName)
    : name_(std::move(name))
    , busName_(std::move(busName))
{
}

// Asks the bus itself whether the name has an owner. That holds for the moment of the lookup only:
// a service that leaves later shows up as a failed request. Each failure gives null without a
// reason, since there is no error parameter.
Ref<ServiceConnection> ServiceConnection::connectionWithRegisteredName(const std::string& name, double lookupTimeout)
{
    const std::string busName = busNameForRegisteredName(name);
    if (busName.empty()) return {};
    GDBusConnection* bus = sessionBus(nullptr);
    if (!bus) return {};
    GError* failure = nullptr;
    // The "(b)" reply type makes GDBus turn a reply of another type into a failure, so the
    // unpacking below needs no check of its own.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, connectionTimeoutInMilliseconds(lookupTimeout), nullptr, &failure);
    g_object_unref(bus);
    g_clear_error(&failure);
    if (!reply) return {};
    // A gboolean is as wide as an int, and g_variant_get writes that much; a C++ bool would be too
    // small to receive it.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) return {};
    return make<ServiceConnection>(name, busName);
}

std::optional<ServiceReply> ServiceConnection::sendRequest(
    const std::string& member, const Dictionary& arguments, Error* error) const
{
    return request(member, arguments, replyTimeout_, error);
}

// An error the service reports in its answer counts as a failed ping and is passed on. An answer
// that is missing, not a number or zero gives false without setting `error`.
bool ServiceConnection::ping(Error* error) const
{
    std::optional<ServiceReply> reply = request("Ping", {}, requestTimeout_, error);
    if (!reply) return false;
    if (reply->error) {
        setError(error, *reply->error);
        return false;
    }
    return reply->answer.isNumber() && reply->answer.asBool();
}

// Shared by sendRequest and ping, which differ in the timeout. Validity, member name and arguments
// are checked before the bus is touched, so a bad request costs no round trip. An error reported
// by the service is still a successful request and is found in the reply's `error`.
std::optional<ServiceReply> ServiceConnection::request(
    const std::string& member, const Dictionary& arguments, double timeout, Error* error) const
{
    if (!valid_) {
        setError(error, Error(ServiceConnectionErrorDomain, ServiceConnectionNotConnectedError, "invalidated"));
        return std::nullopt;
    }
    if (!isMemberOfTheForm(member)) {
        setError(error,
            Error(ServiceConnectionErrorDomain, ServiceConnectionInvalidArgumentsError,
                format("%@ is not a message name", { member })));
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes = encodeServiceArguments(arguments);
    if (!bytes) {
        setError(error,
            Error(ServiceConnectionErrorDomain, ServiceConnectionInvalidArgumentsError,
                format("the arguments of %@ cannot travel by copy", { member })));
        return std::nullopt;
    }
    GDBusConnection* bus = sessionBus(error);
    if (!bus) return std::nullopt;
    const std::string path = objectPathForRegisteredName(name_);
    GError* failure = nullptr;
    // The registered bus name serves as destination and as interface. The call blocks this thread,
    // and GDBus checks the reply against "(ay)" before handing it over.
    GVariant* reply = g_dbus_connection_call_sync(bus, busName_.c_str(), path.c_str(), busName_.c_str(), member.c_str(),
        messageBody(*bytes), G_VARIANT_TYPE(kMessageSignature), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        connectionTimeoutInMilliseconds(timeout), nullptr, &failure);
    // Drops only the reference sessionBus handed out; the kept one holds the connection open.
    g_object_unref(bus);
    if (!reply) {
        setError(error, errorFromBus(failure, format("%@ of %@", { member, name_ })));
        g_clear_error(&failure);
        return std::nullopt;
    }
    GVariant* payload = g_variant_get_child_value(reply, 0);
    gsize length = 0;
    // The pointer leads into `payload`, so decoding has to finish before the unrefs below. An
    // empty array gives a null pointer; it becomes an empty span, which the decoder refuses as
    // malformed.
    const void* data = g_variant_get_fixed_array(payload, &length, 1);
    std::optional<ServiceReply> decoded
        = decodeServiceReply(std::span<const uint8_t>(static_cast<const uint8_t*>(data), data ? length : 0));
    g_variant_unref(payload);
    g_variant_unref(reply);
    if (!decoded) {
        setError(error,
            Error(ServiceConnectionErrorDomain, ServiceConnectionMalformedReplyError,
                format("the answer of %@ to %@ is not of the form", { name_, member })));
    }
    return decoded;
}

// True means that GDBus accepted the message for sending, not that the service received or
// understood it. The same checks as in `request` come first, with one shared error for a bad
// member and bad arguments.
bool ServiceConnection::sendOneWay(const std::string& member, const Dictionary& arguments, Error* error) const
{
    if (!valid_) {
        setError(error, Error(ServiceConnectionErrorDomain, ServiceConnectionNotConnectedError, "invalidated"));
        return false;
    }
    std::optional<std::vector<uint8_t>> bytes = encodeServiceArguments(arguments);
    if (!isMemberOfTheForm(member) || !bytes) {
        setError(error,
            Error(ServiceConnectionErrorDomain, ServiceConnectionInvalidArgumentsError,
                format("%@ cannot be sent", { member })));
        return false;
    }
    GDBusConnection* bus = sessionBus(error);
    if (!bus) return false;
    const std::string path = objectPathForRegisteredName(name_);
    GDBusMessage* message
        = g_dbus_message_new_method_call(busName_.c_str(), path.c_str(), busName_.c_str(), member.c_str());
    g_dbus_message_set_body(message, messageBody(*bytes));
    // With no reply expected, the service's answer or error never comes back here. The second flag
    // keeps the bus from starting a service for the name.
    g_dbus_message_set_flags(
        message, GDBusMessageFlags(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED | G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    GError* failure = nullptr;
    const bool sent = g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &failure);
    // The connection holds what it needs of a queued message, so our reference can go at once.
    g_object_unref(message);
    g_object_unref(bus);
    if (!sent) {
        setError(error, errorFromBus(failure, format("%@ of %@", { member, name_ })));
        g_clear_error(&failure);
    }
    return sent;
}

// Exactly maximumMessageLength bytes still pass. An empty result from the writer is taken as its
// failure.
std::optional<std::vector<uint8_t>> encodeServiceArguments(const Dictionary& arguments)
{
    Data data = PropertyList::writeBinary(Value(arguments));
    if (data.empty() || data.size() > ServiceConnection::maximumMessageLength) return std::nullopt;
    return std::vector<uint8_t>(data.span().begin(), data.span().end());
}

// The length is checked before parsing, so an oversized message is turned away without being read.
std::optional<Dictionary> decodeServiceArguments(std::span<const uint8_t> bytes)
{
    if (bytes.empty() || bytes.size() > ServiceConnection::maximumMessageLength) return std::nullopt;
    Value value = PropertyList::readBinary(bytes);
    if (!value.isDictionary()) return std::nullopt;
    return value.asDictionary();
}

// Both entries may be present, and with neither the reply is an empty dictionary, which decodes to
// a null answer without error.
std::optional<std::vector<uint8_t>> encodeServiceReply(const ServiceReply& reply)
{
    Dictionary form;
    if (!reply.answer.isNull()) form.set("answer", reply.answer);
    if (reply.error) {
        form.set("error",
            Value(Dictionary { { "domain", Value(reply.error->domain) }, { "code", Value(reply.error->code) },
                { "userInfo", Value(reply.error->userInfo) } }));
    }
    return encodeServiceArguments(form);
}

// Reads what encodeServiceReply writes; entries with other keys are ignored. "userInfo" may be
// missing, but one that is not a dictionary makes the whole reply malformed, as does a bad
// "domain" or "code".
std::optional<ServiceReply> decodeServiceReply(std::span<const uint8_t> bytes)
{
    std::optional<Dictionary> form = decodeServiceArguments(bytes);
    if (!form) return std::nullopt;
    ServiceReply reply;
    if (const Value* answer = form->find("answer")) reply.answer = *answer;
    if (const Value* error = form->find("error")) {
        if (!error->isDictionary()) return std::nullopt;
        const Value* domain = error->asDictionary().find("domain");
        const Value* code = error->asDictionary().find("code");
        const Value* userInfo = error->asDictionary().find("userInfo");
        if (!domain || !domain->isString() || !code || !code->isInteger()) return std::nullopt;
        if (userInfo && !userInfo->isDictionary()) return std::nullopt;
        Error decoded(domain->asString(), code->asInt());
        if (userInfo) decoded.userInfo = userInfo->asDictionary();
        reply.error = std::move(decoded);
    }
    return reply;
}

} // namespace plat
