// The distributed notification centre: notifications that reach observers in every process of
// the user's session, carried on the D-Bus session bus.
//
// A post goes out as one broadcast signal (path "/org/quorvane/Notifications", interface
// "org.quorvane.Notifications", member "Posted", signature "(ssay)": the name, the object text or
// "" for none, and the user info as a binary property list, empty for none). Every process that
// uses the centre subscribes to that signal once and hands each one it hears to its observers.
//
// - Observers are called on the main thread (the main run loop's context), whichever thread
//   posted. The poster's own observers hear a post directly, before the signal goes out; the
//   process's own signals coming back from the bus are skipped, so each observer hears a post
//   exactly once.
// - The object is text (callers pass an identifier), not an object pointer: it has to mean the
//   same in another process.
// - Without a session bus (no DBUS_SESSION_BUS_ADDRESS, or the bus refused us) the centre works
//   in-process only and says so in one log line at first use.
// - Limits (below) bound what is sent and what is taken: an incoming signal over a limit, of
//   another signature, or whose user info is not a binary property list with a dictionary at its
//   root is dropped with a log line (at most one a minute, so a flood does not flood the log).
//   An outgoing post over a limit is not sent, is logged, and is still delivered here.
// - Observers are not retained; an observer removes itself before it goes.
#pragma once

#include "platform/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// How a process that stopped listening wants posts kept for it. Kept for callers that name one;
// delivery is never suspended here, so every behaviour delivers at once.
enum class NotificationSuspensionBehavior {
    Drop = 1,
    Coalesce = 2,
    Hold = 3,
    DeliverImmediately = 4,
};

struct DistributedNotification {
    std::string name;
    // Empty when the post named no object.
    std::string object;
    // A dictionary, or null when the post carried none.
    Value userInfo;
};

class DistributedNotificationCenter {
public:
    using Callback = std::function<void(const DistributedNotification&)>;

    // Longest name, longest object text, largest encoded user info, in bytes.
    static constexpr size_t maximumNameLength = 256;
    static constexpr size_t maximumObjectLength = 4 * 1024;
    static constexpr size_t maximumUserInfoLength = 8 * 1024 * 1024;

    // The process-wide centre, made on first use and never freed, so that a post from a static
    // destructor at exit still finds it.
    static DistributedNotificationCenter& defaultCenter();

    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    // Registers `callback` for posts named `name` (none: any name) about `object` (none: any).
    // `observer` is only a key for removal. Safe from any thread.
    void addObserver(const void* observer, Callback callback, std::optional<std::string> name,
        std::optional<std::string> object,
        NotificationSuspensionBehavior behavior = NotificationSuspensionBehavior::Coalesce);
    // Removes every registration of `observer`.
    void removeObserver(const void* observer);
    // Removes the registrations of `observer` for `name` (none: any) and `object` (none: any).
    void removeObserver(
        const void* observer, const std::optional<std::string>& name, const std::optional<std::string>& object);

    // Posts to this process's observers and to every other process on the bus. `userInfo` is a
    // dictionary or null. From the main thread local observers are called before this returns;
    // from another thread they are called on the main thread soon after. `deliverImmediately` is
    // kept for callers that pass it; delivery is always immediate.
    void postNotificationName(const std::string& name, const std::string& object = {}, const Value& userInfo = {},
        bool deliverImmediately = true);

    // Posts to this process's observers only, called as postNotificationName calls them; no other
    // process hears it.
    void postNotificationNameLocally(
        const std::string& name, const std::string& object = {}, const Value& userInfo = {});

    // Whether posts reach other processes (a session bus was found).
    bool isConnectedToBus();

    // For tests: blocks until every signal this process sent has left for the bus.
    void flushForTesting();

private:
    DistributedNotificationCenter();
    ~DistributedNotificationCenter();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads one incoming signal's fields: the notification, or nothing when a field is over its limit,
// not valid UTF-8 or holds a NUL, or when `payload` is neither empty nor a binary property list
// with a dictionary at its root. Pure; the centre and the fuzz target use it.
std::optional<DistributedNotification> decodeDistributedPayload(
    std::string_view name, std::string_view object, std::span<const uint8_t> payload);

// The signal's user-info bytes for `userInfo` (empty for null), or nothing when it is neither
// null nor a dictionary, or encodes larger than the limit.
std::optional<std::vector<uint8_t>> encodeDistributedPayload(const Value& userInfo);

} // namespace plat
