// The audio library's own notification centre: plain callbacks registered for a name and an
// object, either of which may be "every"; a post calls the matching callbacks at once on the
// posting thread. Registrations added or removed while a post is being delivered (also from
// inside a callback) are held aside and take effect when the outermost delivery ends; a
// registration removed during a delivery is not called for the rest of it.
//
// The sound layer posts from its notification thread while owners register and remove from
// theirs, so the centre takes one lock (re-entrant, for callbacks that register or post) around
// each registration, removal and whole delivery: a removal made on another thread waits for a
// delivery in progress, and an observer removed is never called afterwards.
#pragma once

#include "platform/runtime/Value.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class CANotification {
public:
    // No name stands for every name, no object for every object.
    CANotification(std::optional<std::string> name = std::nullopt, const void* object = nullptr,
        std::shared_ptr<const plat::Dictionary> userInfo = nullptr)
        : mName(std::move(name))
        , mObject(object)
        , mUserInfo(std::move(userInfo))
    {
    }

    const std::optional<std::string>& GetName() const { return mName; }
    const void* GetObject() const { return mObject; }
    const plat::Dictionary* GetUserInfo() const { return mUserInfo.get(); }
    const std::shared_ptr<const plat::Dictionary>& GetUserInfoShared() const { return mUserInfo; }

    // Keys order by name (no name first, then by text), then by the object's address; the user
    // info takes no part.
    bool operator<(const CANotification& other) const;

private:
    std::optional<std::string> mName;
    const void* mObject;
    std::shared_ptr<const plat::Dictionary> mUserInfo;
};

class CANotificationCenter {
public:
    using Callback = void (*)(void* observer, const CANotification& notification);

    static inline const std::optional<std::string> EveryName = std::nullopt;
    static constexpr const void* EveryObject = nullptr;

    // The process-wide centre, made on first use and kept to the end of the process.
    static CANotificationCenter& GetDefaultCenter();

    CANotificationCenter() = default;
    virtual ~CANotificationCenter() = default;
    CANotificationCenter(const CANotificationCenter&) = delete;
    CANotificationCenter& operator=(const CANotificationCenter&) = delete;

    // One registration per observer and key: adding again keeps the first callback.
    virtual void AddObserver(
        void* observer, Callback callback, const std::optional<std::string>& name, const void* object);
    // Without a name: every registration of the observer, whatever the object. With a name and
    // an object: that key's. With a name only: that name's under every object.
    virtual void RemoveObserver(void* observer, const std::optional<std::string>& name, const void* object);
    // Calls the observers of (name, object), (every name, object), (name, every object) and
    // (every name, every object), in that order, each set in ascending observer address. A
    // callback's exception ends the delivery and passes to the poster; the centre stays usable.
    virtual void PostNotification(const CANotification& notification);
    void PostNotification(const std::optional<std::string>& name, const void* object,
        std::shared_ptr<const plat::Dictionary> userInfo = nullptr);

private:
    struct Observer {
        void* observer;
        Callback callback;
        bool operator<(const Observer& other) const
        {
            return reinterpret_cast<uintptr_t>(observer) < reinterpret_cast<uintptr_t>(other.observer);
        }
    };
    using Map = std::map<CANotification, std::set<Observer>>;

    static void AddObserverToMap(
        Map& map, void* observer, Callback callback, const std::optional<std::string>& name, const void* object);
    static void RemoveObserverFromMap(
        Map& map, void* observer, const std::optional<std::string>& name, const void* object);
    bool IsRemoved(const Observer& entry, const CANotification& key) const;
    void RefreshAfterPost();

    Map mObservers;
    Map mPendingAdditions;
    Map mPendingRemovals;
    int32_t mPostingDepth = 0;
    std::recursive_mutex mMutex;
};
