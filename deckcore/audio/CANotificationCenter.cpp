/*
 * Delivers notifications from a map of keys to observer sets, and changes that map only while no
 * delivery runs. During a delivery, registrations and removals go into two pending maps, which the
 * end of the outermost post merges in. The recursive lock is held for the whole delivery, so the
 * depth and the pending maps then belong to the posting thread.
 */
#include "deckcore/audio/CANotificationCenter.h"

#include <vector>

bool CANotification::operator<(const CANotification& other) const
{
    if (mName != other.mName) {
        if (!mName) return true;
        if (!other.mName) return false;
        return *mName < *other.mName;
    }
    return reinterpret_cast<uintptr_t>(mObject) < reinterpret_cast<uintptr_t>(other.mObject);
}

CANotificationCenter& CANotificationCenter::GetDefaultCenter()
{
    static CANotificationCenter* center = new CANotificationCenter;
    return *center;
}

void CANotificationCenter::AddObserverToMap(
    Map& map, void* observer, Callback callback, const std::optional<std::string>& name, const void* object)
{
    map[CANotification(name, object)].insert(Observer { observer, callback });
}

void CANotificationCenter::RemoveObserverFromMap(
    Map& map, void* observer, const std::optional<std::string>& name, const void* object)
{
    // Sets compare the observer's address only, so a probe without a callback finds the entry.
    const Observer probe { observer, nullptr };
    if (!name) {
        // Without a name the object is not looked at. Sets that become empty stay in the map, and
        // a post finds nothing to call in them.
        for (auto& [key, observers] : map) observers.erase(probe);
        return;
    }
    if (object) {
        auto it = map.find(CANotification(name, object));
        if (it != map.end()) it->second.erase(probe);
        return;
    }
    for (auto& [key, observers] : map)
        if (key.GetName() == name) observers.erase(probe);
}

void CANotificationCenter::AddObserver(
    void* observer, Callback callback, const std::optional<std::string>& name, const void* object)
{
    std::lock_guard lock(mMutex);
    // Other threads are held up at the lock during a delivery, so a depth of 1 or more means this
    // call comes from inside a callback, where the sets must not change.
    if (mPostingDepth < 1) {
        AddObserverToMap(mObservers, observer, callback, name, object);
        return;
    }
    RemoveObserverFromMap(mPendingRemovals, observer, name, object);
    AddObserverToMap(mPendingAdditions, observer, callback, name, object);
}

void CANotificationCenter::RemoveObserver(void* observer, const std::optional<std::string>& name, const void* object)
{
    std::lock_guard lock(mMutex);
    if (mPostingDepth < 1) {
        RemoveObserverFromMap(mObservers, observer, name, object);
        return;
    }
    // Drops a registration still held aside, then notes the removal for those already in force: a
    // callback that adds an observer and removes it again ends up with none.
    RemoveObserverFromMap(mPendingAdditions, observer, name, object);
    AddObserverToMap(mPendingRemovals, observer, nullptr, name, object);
}

bool CANotificationCenter::IsRemoved(const Observer& entry, const CANotification& key) const
{
    // Wider than the exact key: a removal under a name without an object, or under no name,
    // also covers the keys it will remove, so that an observer is never called after it asked
    // to go.
    for (const auto& [pending, observers] : mPendingRemovals) {
        if (!observers.count(entry)) continue;
        if (!pending.GetName()) return true; // removed under every name
        if (!key.GetName()) return true;
        if (pending.GetName() != key.GetName()) continue;
        if (!pending.GetObject() || !key.GetObject() || pending.GetObject() == key.GetObject()) return true;
    }
    return false;
}

void CANotificationCenter::PostNotification(const CANotification& notification)
{
    std::lock_guard lock(mMutex);
    ++mPostingDepth;
    // Declared after the lock and so destroyed before it: the refresh runs with the lock held,
    // also when a callback throws. A nested post takes the depth from 2 to 1 and leaves the
    // refresh to the outer one.
    struct Leaving {
        CANotificationCenter* center;
        ~Leaving()
        {
            if (--center->mPostingDepth <= 0) center->RefreshAfterPost();
        }
    } leaving { this };
    const CANotification keys[4] = {
        CANotification(notification.GetName(), notification.GetObject()),
        CANotification(EveryName, notification.GetObject()),
        CANotification(notification.GetName(), EveryObject),
        CANotification(EveryName, EveryObject),
    };
    for (const CANotification& key : keys) {
        auto it = mObservers.find(key);
        if (it == mObservers.end()) continue;
        // A copy: the map does not change during a delivery, but a nested post's refresh could.
        const std::vector<Observer> observers(it->second.begin(), it->second.end());
        // Each entry is checked just before its call, so a removal made by an earlier callback of
        // the same set already counts.
        for (const Observer& entry : observers)
            if (!IsRemoved(entry, key) && entry.callback) entry.callback(entry.observer, notification);
    }
}

void CANotificationCenter::PostNotification(
    const std::optional<std::string>& name, const void* object, std::shared_ptr<const plat::Dictionary> userInfo)
{
    PostNotification(CANotification(name, object, std::move(userInfo)));
}

void CANotificationCenter::RefreshAfterPost()
{
    if (!mPendingAdditions.empty()) {
        // An observer registered before under the same key keeps its first callback.
        for (auto& [key, observers] : mPendingAdditions)
            for (const Observer& entry : observers) mObservers[key].insert(entry);
        mPendingAdditions.clear();
    }
    if (!mPendingRemovals.empty()) {
        Map removals;
        removals.swap(mPendingRemovals);
        // Replayed with the name and object given at the call, so a removal without a name reaches
        // every key.
        for (auto& [key, observers] : removals)
            for (const Observer& entry : observers)
                RemoveObserverFromMap(mObservers, entry.observer, key.GetName(), key.GetObject());
    }
}
