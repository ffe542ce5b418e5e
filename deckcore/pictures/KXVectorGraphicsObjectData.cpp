/*
 * Keeps the path model, line endings and fill of a drawn object, and describes to the class
 * registry how each is read and written by key. Each of these children has this data set as its
 * owner while held here; their questions about the object, its undo manager or a changed look are
 * passed on to whichever node currently uses the data. Which keys are stored depends on whether
 * the path is closed and whether only a style is being copied.
 */
#include "deckcore/pictures/KXVectorGraphicsObjectData.h"

#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/node/KXNode.h"

QUOR_DEFINE_CLASS(KXVectorGraphicsObjectData, "KXVectorGraphicsObjectData", [](plat::Class& c) {
    using D = KXVectorGraphicsObjectData;
    // An empty name reads as an empty value, and a value that is not a string leaves the current
    // name as it was.
    c.key<D>(
        "objectKindName",
        [](const D& d) { return d.objectKindName().empty() ? plat::Value() : plat::Value(d.objectKindName()); },
        [](D& d, const plat::Value& name) {
            if (name.isString()) d.setObjectKindName(name.asString());
        });
    // Reading goes through the creating getter, hence the const_cast: storing an untouched object
    // still yields a model. A null on writing is skipped, so the present model stays.
    c.key<D>(
        "vg", [](const D& d) { return plat::Ref<KXVectorGraphics>(const_cast<D&>(d).vg()); },
        [](D& d, const plat::Ref<KXVectorGraphics>& graphics) {
            if (graphics) d.setVg(graphics.get());
        });
    KXAddOpacityKey(c);
    c.key<D>(
        "headEnding", [](const D& d) { return plat::Ref<KXVectorGraphicsLineEnding>(const_cast<D&>(d).headEnding()); },
        [](D& d, const plat::Ref<KXVectorGraphicsLineEnding>& ending) {
            if (ending) d.setHeadEnding(ending.get());
        });
    c.key<D>(
        "tailEnding", [](const D& d) { return plat::Ref<KXVectorGraphicsLineEnding>(const_cast<D&>(d).tailEnding()); },
        [](D& d, const plat::Ref<KXVectorGraphicsLineEnding>& ending) {
            if (ending) d.setTailEnding(ending.get());
        });
    c.property("backgroundGraphics", &D::backgroundGraphics, &D::setBackgroundGraphics);
})

KXVectorGraphicsObjectData::~KXVectorGraphicsObjectData()
{
    // The children are reference counted and can outlive this data, so each is told to forget its
    // owner before the pointer goes stale.
    if (backgroundGraphics_) backgroundGraphics_->setQuorOwner(nullptr);
    if (vg_) vg_->setOwner(nullptr);
    if (headEnding_) headEnding_->setOwner(nullptr);
    if (tailEnding_) tailEnding_->setOwner(nullptr);
}

KXVectorGraphics* KXVectorGraphicsObjectData::vg()
{
    if (!vg_) setVg(plat::make<KXVectorGraphics>().get());
    return vg_.get();
}

void KXVectorGraphicsObjectData::setVg(KXVectorGraphics* graphics)
{
    // The old model is released from its owner before the new one is attached; in this order,
    // setting the same model again still ends with the owner set.
    if (vg_) vg_->setOwner(nullptr);
    vg_ = graphics;
    if (vg_) vg_->setOwner(this);
}

KXVectorGraphicsLineEnding* KXVectorGraphicsObjectData::headEnding()
{
    if (!headEnding_) setHeadEnding(plat::make<KXVectorGraphicsLineEnding>().get());
    return headEnding_.get();
}

void KXVectorGraphicsObjectData::setHeadEnding(KXVectorGraphicsLineEnding* ending)
{
    if (headEnding_) headEnding_->setOwner(nullptr);
    headEnding_ = ending;
    if (headEnding_) headEnding_->setOwner(this);
}

KXVectorGraphicsLineEnding* KXVectorGraphicsObjectData::tailEnding()
{
    if (!tailEnding_) setTailEnding(plat::make<KXVectorGraphicsLineEnding>().get());
    return tailEnding_.get();
}

void KXVectorGraphicsObjectData::setTailEnding(KXVectorGraphicsLineEnding* ending)
{
    if (tailEnding_) tailEnding_->setOwner(nullptr);
    tailEnding_ = ending;
    if (tailEnding_) tailEnding_->setOwner(this);
}

void KXVectorGraphicsObjectData::setBackgroundGraphics(KXGraphics* graphics)
{
    // Unlike the path and endings, the fill is never made on demand, so null is a valid state and
    // clears it.
    if (graphics == backgroundGraphics_.get()) return;
    if (backgroundGraphics_) backgroundGraphics_->setQuorOwner(nullptr);
    backgroundGraphics_ = graphics;
    if (backgroundGraphics_) backgroundGraphics_->setQuorOwner(this);
}

void KXVectorGraphicsObjectData::quorVisualAttributesChanged(KXGraphics* graphics)
{
    // With no owning object the cast gives null and the change is dropped.
    if (auto* delegate = dynamic_cast<KXGraphicsDelegate*>(KXOwningObjectOfNodeData(this)))
        delegate->quorVisualAttributesChanged(graphics);
}

plat::UndoManager* KXVectorGraphicsObjectData::undoManagerForGraphics(KXGraphics*)
{
    KXNode* object = KXOwningObjectOfNodeData(this);
    return object ? object->undoManager() : nullptr;
}

KXNode* KXVectorGraphicsObjectData::quorObjectForVectorGraphics(KXVectorGraphics*)
{
    return KXOwningObjectOfNodeData(this);
}

KXNode* KXVectorGraphicsObjectData::quorObjectForLineEnding(KXVectorGraphicsLineEnding*)
{
    return KXOwningObjectOfNodeData(this);
}

std::vector<std::string> KXVectorGraphicsObjectData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    // Asking for the shape may create the path model, since vg() makes a missing one.
    const bool shape = const_cast<KXVectorGraphicsObjectData*>(this)->vg()->isQuorShape();
    // The kind's background key is "backgroundGraphics" too: a shape names it once, in front.
    if (!EXIsObjectStyleCoding(context)) {
        keys.push_back("objectKindName");
        if (shape) keys.push_back("backgroundGraphics");
    }
    keys.insert(keys.end(), { "vg", "opacity" });
    if (!shape) keys.insert(keys.end(), { "headEnding", "tailEnding" });
    // Adds the fill in every case but the one handled above. A stored shape gives objectKindName,
    // backgroundGraphics, vg, opacity after the base keys; a style copy of an open path gives vg,
    // opacity, headEnding, tailEnding, backgroundGraphics.
    if (!(shape && !EXIsObjectStyleCoding(context))) keys.push_back("backgroundGraphics");
    return keys;
}
