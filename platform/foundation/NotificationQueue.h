// A per-thread queue of notifications posted later by the thread's run loop, with coalescing:
// a notification enqueued with a coalescing mask first removes the queued ones that match it
// (same name, same sender, or both), so a burst of changes posts once.
//
// Posting styles: WhenIdle posts when the run loop is about to wait; ASAP at the end of the
// current pass (or the start of the next); Now posts at once (after coalescing). A queued
// notification posts only while the run loop runs in one of its modes.
#pragma once

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class RunLoopObserver;

enum class PostingStyle { WhenIdle = 1, ASAP = 2, Now = 3 };

namespace NotificationCoalescing {
inline constexpr uint32_t None = 0;
inline constexpr uint32_t OnName = 1;
inline constexpr uint32_t OnSender = 2;
} // namespace NotificationCoalescing

class NotificationQueue {
public:
    // The current thread's queue, posting to the default centre (made on first use).
    static NotificationQueue& defaultQueue();

    // A queue on the current thread's run loop, posting to `center`. Use and destroy it on the
    // thread that made it.
    explicit NotificationQueue(NotificationCenter& center = NotificationCenter::defaultCenter());
    ~NotificationQueue();
    NotificationQueue(const NotificationQueue&) = delete;
    NotificationQueue& operator=(const NotificationQueue&) = delete;

    // Coalesces on name and sender, in the default mode.
    void enqueueNotification(Notification* notification, PostingStyle style);
    void enqueueNotification(Notification* notification, PostingStyle style, uint32_t coalesceMask,
        std::vector<std::string> modes = { DefaultRunLoopMode });
    // Removes the queued notifications that match `notification` under `coalesceMask` (with no
    // bit set, every queued notification matches).
    void dequeueNotificationsMatching(const Notification* notification, uint32_t coalesceMask);

    size_t queuedCount() const { return entries_.size(); }

private:
    struct Entry {
        Ref<Notification> notification;
        PostingStyle style;
        std::vector<std::string> modes;
    };
    void postQueued(bool includeIdle);

    NotificationCenter& center_;
    Ref<RunLoop> runLoop_;
    std::vector<std::string> observedModes_;
    Ref<RunLoopObserver> observer_;
    std::vector<Entry> entries_;
};

} // namespace plat
