/*
 * Keeps registrations in one vector, in the order they were added, behind one mutex. A post copies
 * the matching ones out under the lock and calls them after releasing it, so a callback may itself
 * add, remove or post without deadlock. Registrations are shared: a removal can take one out of
 * the vector while a delivery still holds it, and the `removed` flag tells that delivery to pass
 * over it.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/runtime/Format.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace plat {

struct NotificationCenter::Registration {
    Token token;
    const void* observer;
    std::string name; // empty: any name
    const Object* object; // null: any object
    Callback callback;
    // Set when removed; a delivery in progress skips it from then on.
    std::atomic<bool> removed { false };

    // The wildcards belong to the registration, not to the post: one for "A" and a null object
    // hears "A" from any sender but not "B", while a post with a null object reaches only
    // registrations whose object is null.
    bool hears(std::string_view n, const Object* o) const
    {
        return (name.empty() || name == n) && (!object || object == o);
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Made once, thread-safely, and never freed (observers may unregister during exit).
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(
    const void* observer, Callback callback, std::string_view name, const Object* object)
{
    // Numbering starts at 1, so 0 tells the caller that nothing was registered.
    if (!callback) return 0;
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = std::string(name);
    registration->object = object;
    registration->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    registration->token = nextToken_++;
    registrations_.push_back(registration);
    return registration->token;
}

namespace {
// Takes the matching registrations out of `from` and marks them removed.
template <class List, class Match> List takeMatching(List& from, Match match)
{
    List taken;
    for (auto it = from.begin(); it != from.end();) {
        if (match(**it)) {
            (*it)->removed.store(true, std::memory_order_release);
            taken.push_back(std::move(*it));
            // Erasing keeps the rest in order, which the delivery order depends on.
            it = from.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}
} // namespace

void NotificationCenter::removeObserver(const void* observer) { removeObserver(observer, {}, nullptr); }

void NotificationCenter::removeObserver(const void* observer, std::string_view name, const Object* object)
{
    // Null is the shared key of registrations made without an observer; those are removed by
    // token.
    if (!observer) return;
    // Must be declared before the lock: freeing a callback can destroy what it captured, and a
    // destructor that calls back into the centre would deadlock on the held mutex.
    std::vector<std::shared_ptr<Registration>> gone; // released after the lock
    std::lock_guard lock(mutex_);
    gone = takeMatching(registrations_, [&](const Registration& r) {
        // The name is compared with the registered one, so removing for "A" leaves a registration
        // for any name in place.
        return r.observer == observer && (name.empty() || r.name == name) && (!object || r.object == object);
    });
}

void NotificationCenter::removeObserverToken(Token token)
{
    std::vector<std::shared_ptr<Registration>> gone;
    std::lock_guard lock(mutex_);
    gone = takeMatching(registrations_, [&](const Registration& r) { return r.token == token; });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    std::vector<std::shared_ptr<Registration>> listeners;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_)
            if (r->hears(notification.name(), notification.object())) listeners.push_back(r);
    }
    Ref<const Notification> keep(&notification); // an observer may drop the last other reference
    for (const auto& r : listeners) {
        // Read just before each call, so a removal stops calls not yet begun; it does not wait for
        // one already running on another thread.
        if (r->removed.load(std::memory_order_acquire)) continue;
        r->callback(notification);
    }
}

void NotificationCenter::postNotificationName(std::string name, Object* object, Value userInfo)
{
    Ref<Notification> n = make<Notification>(std::move(name), object, std::move(userInfo));
    postNotification(*n);
}

bool NotificationCenter::hasObserversFor(std::string_view name, const Object* object) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(
        registrations_.begin(), registrations_.end(), [&](const auto& r) { return r->hears(name, object); });
}

} // namespace plat
