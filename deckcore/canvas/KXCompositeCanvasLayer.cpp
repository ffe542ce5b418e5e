/*
 * Keeps a composite's sublayers in an owned, ordered list and answers lookups by index or
 * identity. Insert and remove touch the list alone. Sublayers hear from this code in two cases:
 * they lose their parent link when the composite goes, and they are asked to redraw after a
 * reorder.
 */
#include "deckcore/canvas/KXCompositeCanvasLayer.h"

QUOR_DEFINE_CLASS(KXCompositeCanvasLayer, "KXCompositeCanvasLayer")

KXCompositeCanvasLayer::~KXCompositeCanvasLayer()
{
    // The sublayers may outlive their composite: none may keep a link to it.
    for (auto& sublayer : sublayers_) sublayer->setParentLayer(nullptr);
}

KXCanvasSublayer* KXCompositeCanvasLayer::sublayerAtIndex(size_t index) const
{
    return index < sublayers_.size() ? sublayers_[index].get() : nullptr;
}

size_t KXCompositeCanvasLayer::indexOfSublayer(const KXCanvasSublayer* sublayer) const
{
    for (size_t i = 0; i < sublayers_.size(); ++i)
        if (sublayers_[i].get() == sublayer) return i;
    return KXCanvasNotFound;
}

void KXCompositeCanvasLayer::insertSublayerInStorageAtIndex(KXCanvasSublayer* sublayer, size_t index)
{
    // An index equal to the count passes, because inserting at the end appends.
    if (!sublayer || index > sublayers_.size()) return;
    sublayers_.insert(sublayers_.begin() + static_cast<ptrdiff_t>(index), plat::Ref<KXCanvasSublayer>(sublayer));
}

void KXCompositeCanvasLayer::removeSublayerFromStorageAtIndex(KXCanvasSublayer*, size_t index)
{
    if (index < sublayers_.size()) sublayers_.erase(sublayers_.begin() + static_cast<ptrdiff_t>(index));
}

void KXCompositeCanvasLayer::setReorderedSublayers(const std::vector<plat::Ref<KXCanvasSublayer>>& sublayers)
{
    std::vector<plat::Ref<KXCanvasSublayer>> old = std::exchange(sublayers_, sublayers);
    size_t first = 0;
    while (first < old.size() && first < sublayers_.size() && old[first] == sublayers_[first]) ++first;
    // With A B C D reordered to A C B D, first is 1, so C, B and D redraw, D too although its
    // place is the same.
    for (size_t i = first; i < sublayers_.size(); ++i) {
        plat::Ref<KXCanvasSublayer> sublayer = sublayers_[i];
        if (sublayer) sublayer->invalidateDisplay();
    }
}
