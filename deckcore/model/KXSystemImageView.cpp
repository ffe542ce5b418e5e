/*
 * Registers the image well's class with its factory and media protocols, and names
 * KXSystemImageViewData as its node data class.
 */
#include "deckcore/model/KXSystemImageView.h"

#include "deckcore/model/KXSystemObjectData.h"

QUOR_DEFINE_CLASS(KXSystemImageView, "KXSystemImageView", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemImageView(); });
    c.adopt(KXSystemImageViewAttributes::protocol());
    c.adopt(KXMediaObject::protocol());
    c.adopt(KXMediaAttributes::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
})

const plat::Class& KXSystemImageView::nodeDataClass() const { return KXSystemImageViewData::classObject(); }

KXSystemImageViewData* KXSystemImageView::imageViewData()
{
    return plat::objectCast<KXSystemImageViewData>(nodeData());
}

// False when there is no media, before setMedia is called. The error argument is never filled, so
// callers must go by the result.
bool KXSystemImageView::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    if (!media) return false;
    setMedia(media);
    return true;
}
