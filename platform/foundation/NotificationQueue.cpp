#include "platform/foundation/NotificationQueue.h"

#include "platform/foundation/RunLoopObserver.h"

#include <algorithm>
#include <memory>

namespace plat {

NotificationQueue& NotificationQueue::defaultQueue()
{
    static thread_local std::unique_ptr<NotificationQueue> queue = std::make_unique<NotificationQueue>();
    return *queue;
}

NotificationQueue::NotificationQueue(NotificationCenter& center)
    : center_(center)
    , runLoop_(RunLoop::current())
{
    // Queued notifications go out when the loop starts a pass (the end of the previous one), is
    // about to wait, or leaves a run; those posted when idle only when it is about to wait.
    observer_ = make<RunLoopObserver>(
        RunLoopActivity::BeforeTimers | RunLoopActivity::BeforeWaiting | RunLoopActivity::Exit, true, 0,
        [this](RunLoopObserver*, uint32_t activity) { postQueued(activity == RunLoopActivity::BeforeWaiting); });
    runLoop_->addObserver(observer_.get(), CommonRunLoopModes);
}

NotificationQueue::~NotificationQueue()
{
    observer_->invalidate();
    runLoop_->removeObserver(observer_.get(), CommonRunLoopModes);
    for (const std::string& mode : observedModes_) runLoop_->removeObserver(observer_.get(), mode);
}

void NotificationQueue::enqueueNotification(Notification* notification, PostingStyle style)
{
    enqueueNotification(notification, style, NotificationCoalescing::OnName | NotificationCoalescing::OnSender);
}

void NotificationQueue::enqueueNotification(
    Notification* notification, PostingStyle style, uint32_t coalesceMask, std::vector<std::string> modes)
{
    if (!notification) return;
    if (coalesceMask != NotificationCoalescing::None) dequeueNotificationsMatching(notification, coalesceMask);
    if (style == PostingStyle::Now) {
        Ref<Notification> keep(notification);
        center_.postNotification(*notification);
        return;
    }
    // The observer watches the common modes; a queue entry for another mode brings it there.
    for (const std::string& mode : modes) {
        if (mode == CommonRunLoopModes) continue;
        if (std::find(observedModes_.begin(), observedModes_.end(), mode) != observedModes_.end()) continue;
        observedModes_.push_back(mode);
        runLoop_->addObserver(observer_.get(), mode);
    }
    entries_.push_back(Entry { Ref<Notification>(notification), style, std::move(modes) });
}

void NotificationQueue::dequeueNotificationsMatching(const Notification* notification, uint32_t coalesceMask)
{
    if (!notification) return;
    std::erase_if(entries_, [&](const Entry& e) {
        if ((coalesceMask & NotificationCoalescing::OnName) && e.notification->name() != notification->name())
            return false;
        if ((coalesceMask & NotificationCoalescing::OnSender) && e.notification->object() != notification->object())
            return false;
        return true;
    });
}

void NotificationQueue::postQueued(bool includeIdle)
{
    if (entries_.empty()) return; // the common case, at every pass of the loop
    std::string mode = runLoop_->currentMode();
    std::vector<Ref<Notification>> soon;
    std::vector<Ref<Notification>> idle;
    for (auto it = entries_.begin(); it != entries_.end();) {
        bool due = it->style == PostingStyle::ASAP || (includeIdle && it->style == PostingStyle::WhenIdle);
        if (due && runLoop_->modesInclude(it->modes, mode)) {
            (it->style == PostingStyle::ASAP ? soon : idle).push_back(std::move(it->notification));
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    // Observers may queue more; those wait for the next occasion.
    for (const Ref<Notification>& n : soon) center_.postNotification(*n);
    for (const Ref<Notification>& n : idle) center_.postNotification(*n);
}

} // namespace plat
