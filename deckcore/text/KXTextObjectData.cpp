/*
 * Holds a text object's store and builds it on the first read from styled text, plain text or
 * nothing. While held here, the store has this data as its parent, so its change reports and undo
 * requests arrive here and go on to the owning node, which is looked up anew for each call. The
 * class table lets keyed coding reach the same state by name.
 */
#include "deckcore/text/KXTextObjectData.h"

#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/node/KXNode.h"

QUOR_DEFINE_CLASS(KXTextObjectData, "KXTextObjectData", [](plat::Class& c) {
    using D = KXTextObjectData;
    // Reading this key can create the store, hence the const_cast; writing null leaves the present
    // store in place.
    c.key<D>(
        "text", [](const D& d) { return plat::Ref<KXCoreText>(const_cast<D&>(d).text()); },
        [](D& d, const plat::Ref<KXCoreText>& text) {
            if (text) d.setText(text.get());
        });
    c.property("widthSetByUser", &D::widthSetByUser, &D::setWidthSetByUser);
    c.property("heightSetByUser", &D::heightSetByUser, &D::setHeightSetByUser);
    KXAddOpacityKey(c);
    c.property("textBlockVerticalAlignment", &D::textBlockVerticalAlignment, &D::setTextBlockVerticalAlignment);
})

KXTextObjectData::~KXTextObjectData()
{
    // Other references can keep the store alive after this data is gone, so its link back must be
    // cut here.
    if (text_) text_->setParent(nullptr);
}

KXCoreText* KXTextObjectData::text()
{
    if (!text_) {
        // The dummy flag wins over both deserialized texts: with the flag set and "Title" as plain
        // text, the new store is still empty. The temporary reference lasts until setText returns,
        // by which time text_ holds its own.
        if (containsDummyString_ || (!deserializedText_ && !deserializedAttributedText_))
            setText(plat::make<KXCoreText>().get());
        else if (deserializedAttributedText_)
            setText(KXCoreText::createWithAttributedString(*deserializedAttributedText_).get());
        else
            setText(KXCoreText::createWithStringAttributes(*deserializedText_, {}).get());
    }
    return text_.get();
}

void KXTextObjectData::setText(KXCoreText* text)
{
    // Detaching comes before attaching, so passing the store already held still ends with this
    // data as its parent. Null is accepted, and the next text() then builds a store again.
    if (text_) text_->setParent(nullptr);
    text_ = text;
    if (text_) text_->setParent(this);
}

KXCoreTextParent* KXTextObjectData::owningParent()
{
    // Null when no node uses this data or when that node is not a text parent, so each report
    // checks before forwarding.
    return dynamic_cast<KXCoreTextParent*>(KXOwningObjectOfNodeData(this));
}

plat::UndoManager* KXTextObjectData::undoManager()
{
    // Any owning node will do here, since the undo manager comes from the node itself and not
    // through owningParent().
    KXNode* object = KXOwningObjectOfNodeData(this);
    return object ? object->undoManager() : nullptr;
}

void KXTextObjectData::textDidChangeTextWithUndoActionName(KXCoreText* text, const std::string& actionName)
{
    if (KXCoreTextParent* parent = owningParent()) parent->textDidChangeTextWithUndoActionName(text, actionName);
}

void KXTextObjectData::textDidChangeAttributeAffectingSizeWithUndoActionName(
    KXCoreText* text, const std::string& attribute, bool affectingSize, const std::string& actionName)
{
    if (KXCoreTextParent* parent = owningParent())
        parent->textDidChangeAttributeAffectingSizeWithUndoActionName(text, attribute, affectingSize, actionName);
}

void KXTextObjectData::textDidChangeTextBlockAttributeWithUndoActionName(
    KXCoreText* text, const std::string& attribute, const std::string& actionName)
{
    if (KXCoreTextParent* parent = owningParent())
        parent->textDidChangeTextBlockAttributeWithUndoActionName(text, attribute, actionName);
}

std::vector<std::string> KXTextObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    if (!EXIsObjectStyleCoding(context)) keys.insert(keys.end(), { "text", "widthSetByUser", "heightSetByUser" });
    keys.insert(keys.end(), { "opacity", "textBlockVerticalAlignment" });
    return keys;
}
