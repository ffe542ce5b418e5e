// A control: a view that sends a command (action and target) when the user works it, with a tag
// and an enabled state. Buttons, text fields and sliders build on it.
//
// Main thread only.
#pragma once

#include "platform/ui/ControlTint.h"
#include "platform/ui/View.h"

#include <functional>
#include <vector>

namespace plat {

class Control : public View {
    QUOR_OBJECT(Control, View)
public:
    Control() = default;

    // Not retained; null sends the action to the first target that responds.
    Object* target() const { return target_.get(); }
    void setTarget(Object* target) { target_ = target; }
    const Sel& action() const { return action_; }
    void setAction(Sel action) { action_ = std::move(action); }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);

    // Sends the action with this control as sender (Application::sendAction); answers whether a
    // target performed it. A disabled control sends nothing.
    bool sendAction();

    // The tint the control's face is drawn in (ControlTint.h); ControlTintDefault, the default,
    // follows the current tint.
    ControlTint controlTint() const { return tint_; }
    void setControlTint(ControlTint tint);
    // "controlTint" observation: `callback` runs after each setControlTint that changed the value
    // (not for a set to the same value). `token` names the observer for removal; adding under a
    // token already in use replaces its callback. Observers may remove themselves (or others)
    // from inside a callback.
    void addTintObserver(const void* token, std::function<void(Control*)> callback);
    void removeTintObserver(const void* token);

protected:
    ~Control() override = default;

private:
    WeakRef<Object> target_;
    Sel action_;
    int tag_ = 0;
    bool enabled_ = true;
    ControlTint tint_ = ControlTintDefault;
    std::vector<std::pair<const void*, std::function<void(Control*)>>> tintObservers_;
};

} // namespace plat
