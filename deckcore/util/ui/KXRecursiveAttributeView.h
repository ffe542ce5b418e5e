// KXRecursiveAttributeView: a container whose enabled state spreads to everything inside it
// (controls enabled or disabled, label text dimmed) and can be bound: observers of its key
// "enabled" hear one change however many views it reaches. Main thread only.
#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <string>
#include <vector>

// A view that can be enabled and disabled (controls, label fields). A label answers by dimming
// its text.
class KXEnabling {
public:
    virtual void setQuorEnabled(bool flag) = 0;

protected:
    ~KXEnabling() = default;
};

// Enables or disables every view below `view` that takes part in KXEnabling (and `view` itself
// when `includeSelf`). A view that takes part is told and its subviews are walked as well.
void setQuorEnabled(plat::View* view, bool flag, bool includeSelf);

class KXRecursiveAttributeView : public plat::View {
    QUOR_OBJECT(KXRecursiveAttributeView, plat::View)
public:
    static plat::Ref<KXRecursiveAttributeView> create(plat::Rect frame);

    bool isEnabled() const { return enabled_; }
    // Announces the change of "enabled", sets every subview, keeps the flag, announces it changed.
    void setEnabled(bool flag);

    // Observers of a key: told with (view, key, false) before and (view, key, true) after a
    // change. Answers a token for removal.
    using KeyObserver = std::function<void(KXRecursiveAttributeView*, const std::string& key, bool didChange)>;
    size_t addObserverForKey(const std::string& key, KeyObserver observer);
    void removeObserver(size_t token);
    // The keys a binding may be made to, for exactly this class: "enabled" (subclasses expose
    // their own, none by default).
    static std::vector<std::string> exposedBindings(const plat::Class& cls);

    KXRecursiveAttributeView() = default;

protected:
    ~KXRecursiveAttributeView() override = default;

private:
    void announce(const std::string& key, bool didChange);

    bool enabled_ = true;
    struct Observer {
        size_t token;
        std::string key;
        KeyObserver callback;
    };
    std::vector<Observer> observers_;
    size_t nextToken_ = 1;
};
