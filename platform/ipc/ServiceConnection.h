// A client's connection to a service that another process of the session offers on the D-Bus
// session bus under a registered name: requests that wait for an answer, and one-way messages
// that do not.
//
// A service registered as NAME (letters, digits and "_", not starting with a digit) owns the
// bus name "org.quorvane.NAME" and answers on the object "/org/quorvane/NAME", interface
// "org.quorvane.NAME". Every message has the signature "(ay)": its arguments travel by copy, as a
// binary property list whose root is a dictionary of named arguments (an argument that is none is
// left out). A request's answer has the same signature: a dictionary holding the answer under
// "answer" (absent for none) and the error the service reports under "error" (absent for none; a
// dictionary of "domain", "code" and "userInfo"). One-way messages go out marked as wanting no
// reply, and the sender never waits for one.
//
// - `connectionWithRegisteredName` answers a connection only when a session bus is there (the one
//   DBUS_SESSION_BUS_ADDRESS names; none is ever started for us) and the name has an owner now.
//   Looking up never starts a service through the bus's own activation.
// - Requests block the calling thread until the answer comes or the reply timeout passes (the
//   request timeout bounds the name lookup and `ping`). A late answer is dropped by the bus
//   library; an answer of another signature, or whose bytes are not a binary property list with a
//   dictionary at its root (within the limits below), fails the request.
// - Failures are reported as errors of `ServiceConnectionErrorDomain`; nothing is thrown.
// - Any thread; a connection holds no state but its name and timeouts.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

inline constexpr const char* ServiceConnectionErrorDomain = "QuorServiceConnectionErrorDomain";
enum : int64_t {
    // No session bus, or the service's name has no owner.
    ServiceConnectionNotConnectedError = 1,
    // No answer within the timeout.
    ServiceConnectionTimedOutError = 2,
    // The bus or the service refused the message (no such member, the service went away...).
    ServiceConnectionFailedError = 3,
    // The answer was not of the form above.
    ServiceConnectionMalformedReplyError = 4,
    // The arguments could not be written (not property-list values, or over the limit).
    ServiceConnectionInvalidArgumentsError = 5,
};

// What a request's answer carries.
struct ServiceReply {
    // Null for none.
    Value answer;
    // The error the service put in its out place.
    std::optional<Error> error;
};

class ServiceConnection : public Object {
    QUOR_OBJECT(ServiceConnection, Object)
public:
    // Largest encoded arguments or answer, in bytes.
    static constexpr size_t maximumMessageLength = 8 * 1024 * 1024;

    // The connection to the service registered as `name`, or null (no bus, a name not of the
    // form, or no owner now). The lookup waits at most `lookupTimeout` seconds.
    static Ref<ServiceConnection> connectionWithRegisteredName(const std::string& name, double lookupTimeout = 1);
    // The bus name of a registered name ("org.quorvane." + name), or empty when the name is not
    // of the form.
    static std::string busNameForRegisteredName(std::string_view name);
    static std::string objectPathForRegisteredName(std::string_view name);

    const std::string& registeredName() const { return name_; }

    // Seconds to wait for the answer of a request, and for `ping` (which only shows that the
    // service serves). Zero or less: the bus library's default.
    void setReplyTimeout(double seconds) { replyTimeout_ = seconds; }
    double replyTimeout() const { return replyTimeout_; }
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }
    double requestTimeout() const { return requestTimeout_; }

    // After `invalidate` every message fails at once.
    bool isValid() const { return valid_; }
    void invalidate() { valid_ = false; }

    // Sends `member` and waits for its answer; nothing (and the error) when it failed.
    std::optional<ServiceReply> sendRequest(
        const std::string& member, const Dictionary& arguments, Error* error = nullptr) const;
    // Sends `member` without waiting; answers whether it was handed to the bus.
    bool sendOneWay(const std::string& member, const Dictionary& arguments, Error* error = nullptr) const;
    // The request "Ping" with the request timeout: whether the service answered YES.
    bool ping(Error* error = nullptr) const;

    ServiceConnection(std::string name, std::string busName);

private:
    std::optional<ServiceReply> request(
        const std::string& member, const Dictionary& arguments, double timeout, Error* error) const;

    std::string name_;
    std::string busName_;
    double replyTimeout_ = 30;
    double requestTimeout_ = 1;
    bool valid_ = true;
};

// The wire forms, pure, shared by the connection, services and the fuzz targets.
// A message's bytes for `arguments`; nothing when they cannot be written or are over the limit.
std::optional<std::vector<uint8_t>> encodeServiceArguments(const Dictionary& arguments);
// The arguments a service receives; nothing unless a binary property-list dictionary within the
// limit.
std::optional<Dictionary> decodeServiceArguments(std::span<const uint8_t> bytes);
// An answer's bytes; nothing when they cannot be written or are over the limit.
std::optional<std::vector<uint8_t>> encodeServiceReply(const ServiceReply& reply);
// The answer a client receives; nothing when the bytes are not of the form. An "error" entry
// that is not a dictionary with a text "domain" and an integer "code" makes the answer malformed.
std::optional<ServiceReply> decodeServiceReply(std::span<const uint8_t> bytes);

} // namespace plat
