// The notification centre: objects post notifications by name; observers registered for a name
// (or any) and an object (or any) get them, synchronously on the posting thread, in the order
// they registered.
//
// Observers are not retained: an observer removes itself before it goes. Adding and removing
// observers is safe from any thread and from inside a delivery: an observer removed during a
// delivery is not called later in it, and one added during a delivery first hears the next one.
//
//   center.addObserver(this, [this](const plat::Notification& n) { undoChanged(n); },
//                      "NSUndoManagerDidUndoChangeNotification", undoManager);
//   ...
//   center.removeObserver(this);
#pragma once

#include "platform/foundation/Notification.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;
    // Identifies one registration (for removal of registrations without an observer pointer).
    using Token = uint64_t;

    // The process-wide centre (made once, on first use from any thread).
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Registers `callback` for notifications named `name` (empty: any name) about `object`
    // (null: any object). `observer` is only a key for removal; it may be null.
    Token addObserver(
        const void* observer, Callback callback, std::string_view name = {}, const Object* object = nullptr);
    // Removes every registration of `observer`.
    void removeObserver(const void* observer);
    // Removes the registrations of `observer` for `name` (empty: any) and `object` (null: any).
    void removeObserver(const void* observer, std::string_view name, const Object* object = nullptr);
    // Removes one registration.
    void removeObserverToken(Token token);

    void postNotification(const Notification& notification);
    void postNotificationName(std::string name, Object* object = nullptr, Value userInfo = {});

    // Whether any registration would hear `name` about `object` (for senders that build costly
    // user info only when someone listens).
    bool hasObserversFor(std::string_view name, const Object* object = nullptr) const;

private:
    struct Registration;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
    Token nextToken_ = 1;
};

} // namespace plat
