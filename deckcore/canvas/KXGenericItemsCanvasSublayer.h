// A canvas leaf with a plain, owned list of items (index 0 at the bottom). It redraws an item's
// old and new areas when the item posts "KXGenericCanvasItemWillChangeNotification" before and
// "KXGenericCanvasItemDidChangeNotification" after it changes (object: the item).
#pragma once

#include "deckcore/canvas/KXCanvasItemsSublayer.h"

#include <string>
#include <vector>

class KXGenericItemsCanvasSublayer : public KXCanvasItemsSublayer {
    QUOR_OBJECT(KXGenericItemsCanvasSublayer, KXCanvasItemsSublayer)
public:
    KXGenericItemsCanvasSublayer() = default;

    bool supportsHitTesting() const override { return supportsHitTesting_; }
    void setSupportsHitTesting(bool flag) { supportsHitTesting_ = flag; }
    const std::string& cursorIdentifier() const { return cursorIdentifier_; }
    void setCursorIdentifier(const std::string& identifier) { cursorIdentifier_ = identifier; }

    const std::vector<plat::Ref<plat::Object>>& canvasItems() const { return items_; }
    size_t numberOfCanvasItems() override { return items_.size(); }
    plat::Object* canvasItemAtIndex(size_t index) override
    {
        return index < items_.size() ? items_[index].get() : nullptr;
    }

    // On top. A null item is ignored.
    void addCanvasItem(plat::Object* item);
    // Only an item the list holds (identity).
    void removeCanvasItem(plat::Object* item);
    void removeAllCanvasItems();

protected:
    ~KXGenericItemsCanvasSublayer() override;
    virtual void didAddCanvasItem(plat::Object* item);
    virtual void willRemoveCanvasItem(plat::Object* item);

private:
    std::vector<plat::Ref<plat::Object>> items_;
    std::string cursorIdentifier_;
    bool supportsHitTesting_ = false;
};
