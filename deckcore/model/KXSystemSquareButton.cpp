/*
 * Registers the square button's class, adding media protocols to the square-button attributes, and
 * names KXSystemSquareButtonData as its node data class.
 */
#include "deckcore/model/KXSystemSquareButton.h"

#include "deckcore/model/KXSystemObjectData.h"

QUOR_DEFINE_CLASS(KXSystemSquareButton, "KXSystemSquareButton", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemSquareButton(); });
    c.adopt(KXSystemSquareButtonAttributes::protocol());
    c.adopt(KXMediaObject::protocol());
    c.adopt(KXMediaAttributes::protocol());
})

const plat::Class& KXSystemSquareButton::nodeDataClass() const { return KXSystemSquareButtonData::classObject(); }

KXSystemSquareButtonData* KXSystemSquareButton::squareButtonData()
{
    return plat::objectCast<KXSystemSquareButtonData>(nodeData());
}

// Without media it returns false before setMedia is called. The error is never filled, so only the
// result tells of failure.
bool KXSystemSquareButton::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    if (!media) return false;
    setMedia(media);
    return true;
}
