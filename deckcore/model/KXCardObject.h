// An object on a card: a leaf of the tree, stored as one "Object.kxobject" file in its card's
// folder.
#pragma once

#include "deckcore/model/KXVisualUserObject.h"

class KXCardObject : public KXVisualUserObject {
    QUOR_OBJECT(KXCardObject, KXVisualUserObject)
public:
    KXCardObject() = default;

    bool isLeaf() const override { return true; }
    bool isItemProxy() const { return false; }
    std::string basename() const override { return "Object"; }
    std::string wrapperExtension() const override { return "kxobject"; }

protected:
    ~KXCardObject() override = default;
};
