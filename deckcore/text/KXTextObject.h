// A text object on a card: styled text in a box whose height follows the text unless the object
// or the user sized it. This first form is a leaf node with the geometry units, its text data
// and its own geometry adaptor; drawing and editing come with the text engine.
#pragma once

#include "deckcore/node/KXNode.h"
#include "deckcore/text/KXTextObjectData.h"

class KXTextObject : public KXNode {
    QUOR_OBJECT(KXTextObject, KXNode)
public:
    KXTextObject() = default;

    // The width of the text container of a text object of `size`: the width rounded up to a whole
    // number.
    static float widthOfTextContainerForTextObjectWithSize(plat::Size size);

    bool isLeaf() const override { return true; }
    const plat::Class& nodeDataClass() const override { return KXTextObjectData::classObject(); }
    plat::Dictionary defaultUnitClassNames() const override;

    KXTextObjectData* textObjectNodeData() { return plat::objectCast<KXTextObjectData>(nodeData()); }
    // The text store of the node data.
    KXCoreText* text();
    // The smallest size of text objects, as text ("{w, h}"): the constraints entry
    // "KXTextObjectSizeMinValue".
    std::string quorSizeMinValue() const;

    // Hands out the text object's own geometry adaptor.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
};
