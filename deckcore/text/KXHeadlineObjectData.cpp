/*
 * Holds a headline's stored fill and outline, and is the owner of the fill graphic for as long as
 * that graphic is set. Whatever the graphic reports or asks for is passed on to the object that
 * uses this data.
 */
#include "deckcore/text/KXHeadlineObjectData.h"

#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/node/KXNode.h"

QUOR_DEFINE_CLASS(KXHeadlineObjectData, "KXHeadlineObjectData", [](plat::Class& c) {
    using D = KXHeadlineObjectData;
    c.property("backgroundGraphics", &D::backgroundGraphics, &D::setBackgroundGraphics);
    c.property("outlineEnabled", &D::isOutlineEnabled, &D::setOutlineEnabled);
    c.property("outlineWidth", &D::outlineWidth, &D::setOutlineWidth);
    c.property("outlineColor", &D::outlineColor, &D::setOutlineColor);
})

KXHeadlineObjectData::~KXHeadlineObjectData()
{
    // The graphic is reference-counted and may outlive this data, so it must not keep pointing to
    // it as its owner.
    if (backgroundGraphics_) backgroundGraphics_->setQuorOwner(nullptr);
}

void KXHeadlineObjectData::setBackgroundGraphics(KXGraphics* graphics)
{
    if (graphics == backgroundGraphics_.get()) return;
    // Cleared before the assignment, which may release the last reference to the old graphic.
    if (backgroundGraphics_) backgroundGraphics_->setQuorOwner(nullptr);
    backgroundGraphics_ = graphics;
    if (backgroundGraphics_) backgroundGraphics_->setQuorOwner(this);
}

void KXHeadlineObjectData::quorVisualAttributesChanged(KXGraphics* graphics)
{
    // Data that no object uses gives a null cast, and the report is dropped.
    if (auto* delegate = dynamic_cast<KXGraphicsDelegate*>(KXOwningObjectOfNodeData(this)))
        delegate->quorVisualAttributesChanged(graphics);
}

plat::UndoManager* KXHeadlineObjectData::undoManagerForGraphics(KXGraphics*)
{
    KXNode* object = KXOwningObjectOfNodeData(this);
    return object ? object->undoManager() : nullptr;
}

plat::Dictionary KXHeadlineObjectData::nodeDataKeysToNodeKeysMap() const
{
    plat::Dictionary map = KXTextObjectData::nodeDataKeysToNodeKeysMap();
    // The colour is the one key added here, because its stored name differs from the property
    // name. It has to match the name listed in keysForExtraStoringWithCodingContext().
    map.set("outlineColor", extraKeyForMultiRepresentations("outlineColor"));
    return map;
}

std::vector<std::string> KXHeadlineObjectData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXTextObjectData::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(),
        { backgroundAttributesSerializationKey(), "outlineEnabled", "outlineWidth",
            extraKeyForMultiRepresentations("outlineColor") });
    return keys;
}
