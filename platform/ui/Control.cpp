/*
 * Keeps a control's enabled state and tint, asking for a redraw when either changes, sends its
 * action through the application, and tells observers about tint changes.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Application.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(Control, "NSControl")

void Control::setEnabled(bool enabled)
{
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    setNeedsDisplay(true);
}

bool Control::sendAction()
{
    // False means nothing was sent here; a missing target does not stop the action.
    if (!enabled_ || !action_) return false;
    return Application::shared()->sendAction(action_, target(), this);
}

void Control::setControlTint(ControlTint tint)
{
    if (tint_ == tint) return;
    tint_ = tint;
    setNeedsDisplay(true);
    // A callback may release the last outside reference; this one keeps the members alive until
    // the loop ends.
    Ref<Control> keep(this);
    // A copy: callbacks may add or remove observers; one removed meanwhile is not called.
    auto observers = tintObservers_;
    for (auto& [token, callback] : observers) {
        // The live list decides who is still called, but the callback run is the copied one: an
        // observer replaced during the round gets its old callback, and one added waits for the
        // next change.
        auto still = std::find_if(
            tintObservers_.begin(), tintObservers_.end(), [t = token](const auto& entry) { return entry.first == t; });
        if (still != tintObservers_.end() && callback) callback(this);
    }
}

void Control::addTintObserver(const void* token, std::function<void(Control*)> callback)
{
    for (auto& entry : tintObservers_)
        if (entry.first == token) {
            // A replaced callback keeps its place in the calling order.
            entry.second = std::move(callback);
            return;
        }
    tintObservers_.emplace_back(token, std::move(callback));
}

void Control::removeTintObserver(const void* token)
{
    std::erase_if(tintObservers_, [token](const auto& entry) { return entry.first == token; });
}

} // namespace plat
