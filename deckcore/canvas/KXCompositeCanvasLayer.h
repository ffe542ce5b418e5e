// A composite that keeps its sublayers in an owned, ordered list (index 0 at the bottom).
#pragma once

#include "deckcore/canvas/KXCanvasRootLayerMixin.h"

class KXCompositeCanvasLayer : public KXCanvasRootLayerMixin {
    QUOR_OBJECT(KXCompositeCanvasLayer, KXCanvasRootLayerMixin)
public:
    KXCompositeCanvasLayer()
        : KXCompositeCanvasLayer(Role::Composite)
    {
    }

    const std::vector<plat::Ref<KXCanvasSublayer>>& sublayers() const { return sublayers_; }
    std::vector<plat::Ref<KXCanvasSublayer>> allSublayers() const override { return sublayers_; }
    size_t numberOfSublayers() const override { return sublayers_.size(); }
    KXCanvasSublayer* sublayerAtIndex(size_t index) const override;
    size_t indexOfSublayer(const KXCanvasSublayer* sublayer) const override;
    // Inserts below the count, appends at it; stores nothing above it.
    void insertSublayerInStorageAtIndex(KXCanvasSublayer* sublayer, size_t index) override;
    void removeSublayerFromStorageAtIndex(KXCanvasSublayer* sublayer, size_t index) override;

    // The same sublayers in a new order: the layers from the first changed index up are asked to
    // redraw. Nothing else is sent (no parent, running or tree change).
    void setReorderedSublayers(const std::vector<plat::Ref<KXCanvasSublayer>>& sublayers);

protected:
    explicit KXCompositeCanvasLayer(Role role)
        : KXCanvasRootLayerMixin(role)
    {
    }
    ~KXCompositeCanvasLayer() override;

private:
    std::vector<plat::Ref<KXCanvasSublayer>> sublayers_;
};
