// Objects of one process called from another over the D-Bus session bus: the stand-in for
// distributed objects between the programs of the session (the board server and its clients).
//
// - A process offers objects by exporting them at object paths, each with one interface given as
//   introspection XML. The bus library checks the argument types of every incoming call against
//   the declaration and answers a call of the wrong types, or of a member or interface the object
//   does not declare, with an error reply; the handler only sees calls that match.
// - An object passed by reference travels as its owner's unique bus name and object path
//   (`ChannelObjectReference`, "(so)"). A handler learns the caller's unique name, so a service
//   can refuse a reference that names another process's object.
// - Two-way calls wait for the reply at most a timeout and do not turn the caller's main context
//   meanwhile; one-way calls are sent flagged as wanting no reply and never wait.
// - A handler that raises `plat::Exception` answers with an error reply whose name is
//   `exceptionErrorPrefix` followed by the exception's name and whose message is its reason; the
//   caller gets both back in `ChannelCallError`.
// - A connection's death is its peer's unique name vanishing from the bus: `watchNameVanishing`.
// - A well-known name is owned alone (`ownNameAlone`): never queued for, never taken over.
// - Everything runs on the main thread; handlers and vanishing callbacks run on the main run loop.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace plat {

inline constexpr const char* ObjectChannelErrorDomain = "QuorObjectChannelErrorDomain";
enum : int64_t {
    // No session bus.
    ObjectChannelNotConnectedError = 1,
    // No reply within the timeout.
    ObjectChannelTimedOutError = 2,
    // The bus refused the message, the peer is gone, or the reply was not of the declared types.
    ObjectChannelFailedError = 3,
    // A name, path or declaration not of the form.
    ObjectChannelInvalidArgumentError = 4,
};

// An object of another process (or of this one): the unique bus name of the connection that
// exports it and its object path. Travels as "(so)".
struct ChannelObjectReference {
    std::string busName;
    std::string objectPath;
    bool operator==(const ChannelObjectReference&) const = default;
    auto operator<=>(const ChannelObjectReference&) const = default;
};

// The state of one pin as it travels: change time, value and mode. A map of them keyed by pin
// number travels as "a{y(tqn)}".
struct ChannelPinState {
    uint64_t time = 0;
    uint16_t value = 0;
    int16_t mode = 0;
    bool operator==(const ChannelPinState&) const = default;
};
using ChannelPinStates = std::map<uint8_t, ChannelPinState>;

// One argument or result. Each alternative has one D-Bus type:
// b, y, q, i, t, s, (so), a{y(tqn)}.
using ChannelValue
    = std::variant<bool, uint8_t, uint16_t, int32_t, uint64_t, std::string, ChannelObjectReference, ChannelPinStates>;
using ChannelArguments = std::vector<ChannelValue>;

// The D-Bus type of a value's alternative.
const char* channelTypeOf(const ChannelValue& value);

// A failed two-way call: an exception the handler raised (`isException`, with its name and
// reason), or a failure of the channel (`error`).
struct ChannelCallError {
    bool isException = false;
    std::string exceptionName;
    std::string reason;
    Error error;
};

// The arguments of a call whose body is `body` in the D-Bus serialization of `signature` (a tuple
// type such as "(iqyt)"), as a handler receives them; nothing when the signature is not one of the
// types above. Any bytes decode: the bus library reads data that is not in normal form as the
// type's defaults, never past the body.
std::optional<ChannelArguments> decodeChannelArguments(std::span<const uint8_t> body, const std::string& signature);

class ObjectChannel : public Object {
    QUOR_OBJECT(ObjectChannel, Object)
public:
    // Error names of exceptions raised by handlers: this prefix and the exception's name.
    static constexpr const char* exceptionErrorPrefix = "org.quorvane.ObjectChannel.Exception.";
    static constexpr double defaultReplyTimeout = 10;

    // The process's channel on the session bus the environment names (DBUS_SESSION_BUS_ADDRESS;
    // none is ever started for us), made at first use; null without a bus. Main thread.
    static ObjectChannel* sessionChannel(Error* error = nullptr);

    // Called once, on the main run loop, when the bus closes the connection (the session ended).
    void setClosedHandler(std::function<void()> handler);

    // This connection's unique name on the bus.
    const std::string& uniqueName() const { return uniqueName_; }

    // MARK: Names
    // Asks for `busName` without queueing and without taking it from its owner: true when this
    // connection owns it now (also when it did already), false when another does.
    bool ownNameAlone(const std::string& busName, Error* error = nullptr);
    void releaseName(const std::string& busName);
    // The unique name owning `busName` now, or empty.
    std::string ownerOfName(const std::string& busName, double timeout = 2);

    // Calls `callback` once when `busName` has no owner any more (at once, on the main run loop,
    // when it has none now). Answers a token for `unwatchName`, 0 on failure.
    unsigned watchNameVanishing(const std::string& busName, std::function<void()> callback);
    void unwatchName(unsigned token);

    // MARK: Offering objects
    // The handler answers a call's results (in the declared out types) or raises
    // `plat::Exception`. `sender` is the caller's unique name. Calls flagged as wanting no reply
    // get none, whatever the handler answers.
    using Handler = std::function<ChannelArguments(
        const std::string& sender, const std::string& member, const ChannelArguments& arguments)>;
    // Exports the one interface of `introspectionXML` (a <node> holding one <interface>) at
    // `objectPath`. False when the XML is not of the form or the path is taken.
    bool exportObject(
        const std::string& objectPath, const std::string& introspectionXML, Handler handler, Error* error = nullptr);
    void unexportObject(const std::string& objectPath);
    bool isExported(const std::string& objectPath) const;
    Handler handlerForPath(const std::string& objectPath) const;

    // MARK: Calling objects
    std::optional<ChannelArguments> call(const ChannelObjectReference& target, const std::string& interfaceName,
        const std::string& member, const ChannelArguments& arguments, const std::string& replyType,
        double timeout = defaultReplyTimeout, ChannelCallError* error = nullptr);
    bool sendOneWay(const ChannelObjectReference& target, const std::string& interfaceName, const std::string& member,
        const ChannelArguments& arguments, Error* error = nullptr);
    // Waits until every message sent before has left for the bus.
    void flush();

    struct Impl;
    explicit ObjectChannel(Impl* impl);

protected:
    ~ObjectChannel() override;

private:
    Impl* impl_;
    std::string uniqueName_;
};

} // namespace plat
