/*
 * Holds a list of canvas items and asks for a redraw when one is added, removed or reports a
 * change. Adding an item registers this layer for the item's two notifications, and removing it
 * ends both registrations. An item is still in the list while its removal hook runs.
 */
#include "deckcore/canvas/KXGenericItemsCanvasSublayer.h"

#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXGenericItemsCanvasSublayer, "KXGenericItemsCanvasSublayer")

namespace {
constexpr const char* kItemWillChange = "KXGenericCanvasItemWillChangeNotification";
constexpr const char* kItemDidChange = "KXGenericCanvasItemDidChangeNotification";
} // namespace

KXGenericItemsCanvasSublayer::~KXGenericItemsCanvasSublayer()
{
    // The handlers capture this layer as a plain pointer, so they must be gone before it is.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXGenericItemsCanvasSublayer::addCanvasItem(plat::Object* item)
{
    if (!item) return;
    items_.emplace_back(item);
    didAddCanvasItem(item);
    invalidateDisplayForCanvasItem(item);
}

void KXGenericItemsCanvasSublayer::removeCanvasItem(plat::Object* item)
{
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& held) { return held.get() == item; });
    if (it == items_.end()) return;
    // The list may hold the last reference, and the item is still needed by the calls below.
    plat::Ref<plat::Object> keep = *it;
    invalidateDisplayForCanvasItem(item);
    willRemoveCanvasItem(item);
    items_.erase(std::find(items_.begin(), items_.end(), keep));
}

void KXGenericItemsCanvasSublayer::removeAllCanvasItems()
{
    // Looping over a copy lets an override of willRemoveCanvasItem change the list without
    // disturbing the loop.
    std::vector<plat::Ref<plat::Object>> items = items_;
    for (const auto& item : items) {
        invalidateDisplayForCanvasItem(item.get());
        willRemoveCanvasItem(item.get());
    }
    items_.clear();
}

void KXGenericItemsCanvasSublayer::didAddCanvasItem(plat::Object* item)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    auto changed = [this](const plat::Notification& n) { invalidateDisplayForCanvasItem(n.object()); };
    // Naming the item as the object limits the handler to posts about that item.
    center.addObserver(this, changed, kItemWillChange, item);
    center.addObserver(this, changed, kItemDidChange, item);
    invalidateDisplayForCanvasItem(item);
}

void KXGenericItemsCanvasSublayer::willRemoveCanvasItem(plat::Object* item)
{
    invalidateDisplayForCanvasItem(item);
    auto& center = plat::NotificationCenter::defaultCenter();
    center.removeObserver(this, kItemWillChange, item);
    center.removeObserver(this, kItemDidChange, item);
}
