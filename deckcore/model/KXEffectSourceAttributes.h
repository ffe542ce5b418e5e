// What an effect object (and a card object with an effect of its own) tells the rendering and the
// pictures, whatever the effect's kind: its effect's name and the area the effect takes its
// source from. The accessors of the effects themselves are in deckcore/effects/KXEffectAttributes.h.
#pragma once

#include "deckcore/model/KXCardObjectAttributes.h"
#include "platform/graphics/Path.h"

// The area the effect takes its source from.
class KXEffectSourceAreaAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXEffectAttributes : public virtual KXAttributes,
                           public virtual KXEffectNameAttribute,
                           public virtual KXEffectSourceAreaAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // In the object's coordinates: for an effect object the rectangle of its bounds (the empty
    // rectangle without geometry); null for objects that are not effect objects.
    virtual plat::Ref<plat::Path> effectSourceAreaBoundingPath() = 0;
};
