/*
 * Spreads an enabled flag through a tree of views and tells observers about it. setEnabled puts
 * the walk between two announcements; the walk is the free function setQuorEnabled, which calls
 * itself for each subview and finds those that implement KXEnabling with a dynamic cast. Observers
 * are kept in a list, matched by key and removed by a token that counts up from 1.
 */
#include "deckcore/util/ui/KXRecursiveAttributeView.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXRecursiveAttributeView, "KXRecursiveAttributeView", [](plat::Class& c) {
    c.property("enabled", &KXRecursiveAttributeView::isEnabled, &KXRecursiveAttributeView::setEnabled);
})

void setQuorEnabled(plat::View* view, bool flag, bool includeSelf)
{
    if (!view) return;
    plat::Ref<plat::View> keep(view);
    if (includeSelf)
        if (auto* enabling = dynamic_cast<KXEnabling*>(view)) enabling->setQuorEnabled(flag);
    // A copy: a view may change its subviews when it is enabled.
    std::vector<plat::Ref<plat::View>> subviews = view->subviews();
    for (const plat::Ref<plat::View>& subview : subviews) setQuorEnabled(subview.get(), flag, true);
}

plat::Ref<KXRecursiveAttributeView> KXRecursiveAttributeView::create(plat::Rect frame)
{
    auto view = plat::make<KXRecursiveAttributeView>();
    view->setFrame(frame);
    return view;
}

void KXRecursiveAttributeView::setEnabled(bool flag)
{
    plat::Ref<KXRecursiveAttributeView> keep(this);
    announce("enabled", false);
    setQuorEnabled(this, flag, false);
    // Stored after the walk, so an observer told before the change, or a subview while it is being
    // set, still reads the old value from isEnabled().
    enabled_ = flag;
    announce("enabled", true);
}

size_t KXRecursiveAttributeView::addObserverForKey(const std::string& key, KeyObserver observer)
{
    size_t token = nextToken_++;
    observers_.push_back({ token, key, std::move(observer) });
    return token;
}

void KXRecursiveAttributeView::removeObserver(size_t token)
{
    std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

void KXRecursiveAttributeView::announce(const std::string& key, bool didChange)
{
    // A copy: an observer may add or remove observers while it is told; one removed meanwhile is
    // not told.
    std::vector<Observer> observers = observers_;
    // An observer added during this loop waits for the next announcement, so one added in the
    // first of the pair hears only the second.
    for (const Observer& o : observers) {
        if (o.key != key) continue;
        bool present
            = std::any_of(observers_.begin(), observers_.end(), [&](const Observer& p) { return p.token == o.token; });
        if (present) o.callback(this, key, didChange);
    }
}

std::vector<std::string> KXRecursiveAttributeView::exposedBindings(const plat::Class& cls)
{
    if (&cls == &KXRecursiveAttributeView::classObject()) return { "enabled" };
    return {};
}
