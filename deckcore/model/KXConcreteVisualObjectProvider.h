// The node of the model's tree that stands for a visual object: itself. Model objects derive
// from it so that whatever asks a node for the object it shows gets the node.
#pragma once

#include "deckcore/node/KXNode.h"

class KXConcreteVisualObjectProvider : public KXNode {
    QUOR_OBJECT(KXConcreteVisualObjectProvider, KXNode)
public:
    KXConcreteVisualObjectProvider() = default;

    KXNode* quorObject() override { return this; }
    // Kinds that hold resources beyond their references free them here; the base holds none.
    virtual void cleanupBeforeDealloc() { }

protected:
    ~KXConcreteVisualObjectProvider() override = default;
};
