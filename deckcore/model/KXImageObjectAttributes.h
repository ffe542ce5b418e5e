// What others ask of the picture objects: whether the picture their media names was found (a card
// after reading them), and the picture as the object shows it with its place in the object (the
// drawing of the object's current look, KXCurrentImageDrawing). The image kinds answer it when
// they come; until then the stand-in image object does.
#pragma once

#include "deckcore/node/KXAttribute.h"
#include "platform/runtime/Geometry.h"

namespace plat {
class PlatformImage;
}

class KXImageObjectAttributes : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // False when the object names a picture that could not be found.
    virtual bool hasQuorImage() = 0;
    // The cached picture (border and transparent colour applied) while the image cache is
    // enabled, else the current picture; null without one.
    virtual plat::PlatformImage* image() { return nullptr; }
    virtual bool isEnabledCacheImage() { return false; }
    // The picture's rectangle relative to the object's bounds (the unit rectangle: all of it).
    virtual plat::Rect relativeImageRect() { return { 0, 0, 1, 1 }; }
};
